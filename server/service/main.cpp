// kxserver: the request service of a shared deployment, and its administration commands.
//
//   kxserver serve --db FILE [--listen HOST] [--port N] [--cert FILE --key FILE] ...
//   kxserver serve --config FILE [options that override the file's]
//   kxserver passwd --db FILE --user NAME [--password-file FILE]
//   kxserver disable-user|enable-user --db FILE --user NAME

#include "runtime/rtl/PrivateFiles.h"
#include "server/Database.h"
#include "server/RequestServer.h"
#include "server/service/Accounts.h"
#include "server/service/ConfigFile.h"
#include "server/service/LogFile.h"
#include "server/service/PasswordInput.h"
#include "server/service/Passwords.h"
#include "server/service/Service.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <limits>
#include <pthread.h>
#include <thread>

namespace {

// Exit status for a command line or settings file that cannot be used. Other failures return 1,
// and success returns 0.
constexpr int ExitUsage = 2;

// The line is encoded as UTF-8 whatever the locale, and written by length rather than as a printf
// format, so a percent sign in a path or a login is printed as it stands.
void printErr(const QString &text)
{
    const QByteArray bytes = (QStringLiteral("kxserver: ") + text + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

// Returns the exit status so that a caller can end with "return usage(...)". The message comes
// before the help, and both go to stderr, which leaves stdout empty for a script that reads it.
int usage(const QCommandLineParser &parser, const QString &message)
{
    printErr(message);
    std::fputs(qPrintable(parser.helpText()), stderr);
    return ExitUsage;
}

// One object per option, used both to register it with the parser and to look its value up, so a
// name is spelled once. Defaults are texts and pass through the same parsing and range checks as a
// user's values. An option added here must also join the list in main(), or the parser will not
// know it.
struct Options
{
    QCommandLineOption db{QStringLiteral("db"), QStringLiteral("The database file."),
                          QStringLiteral("FILE")};
    QCommandLineOption user{QStringLiteral("user"), QStringLiteral("The user's login."),
                            QStringLiteral("NAME")};
    QCommandLineOption passwordFile{QStringLiteral("password-file"),
                                    QStringLiteral("Read the password from the file's first "
                                                   "line (else it is asked on the terminal)."),
                                    QStringLiteral("FILE")};
    QCommandLineOption listen{QStringLiteral("listen"),
                              QStringLiteral("Address to listen on (127.0.0.1)."),
                              QStringLiteral("HOST"), QStringLiteral("127.0.0.1")};
    // With 0 the real port is known only after listen(); serve() prints the one the service
    // reports.
    QCommandLineOption port{QStringLiteral("port"), QStringLiteral("TCP port; 0 picks a free one."),
                            QStringLiteral("N"), QStringLiteral("0")};
    QCommandLineOption cert{QStringLiteral("cert"),
                            QStringLiteral("PEM certificate chain: serve TLS only."),
                            QStringLiteral("FILE")};
    QCommandLineOption key{QStringLiteral("key"), QStringLiteral("PEM private key."),
                           QStringLiteral("FILE")};
    QCommandLineOption maxBody{QStringLiteral("max-body"),
                               QStringLiteral("Largest request body in bytes (1048576)."),
                               QStringLiteral("BYTES"), QStringLiteral("1048576")};
    QCommandLineOption maxConnections{QStringLiteral("max-connections"),
                                      QStringLiteral("Requests run at once (32)."),
                                      QStringLiteral("N"), QStringLiteral("32")};
    QCommandLineOption timeout{QStringLiteral("timeout"),
                               QStringLiteral("Seconds to receive a whole request, and for "
                                              "each step of sending an answer (10)."),
                               QStringLiteral("S"), QStringLiteral("10")};
    QCommandLineOption idle{QStringLiteral("idle-timeout"),
                            QStringLiteral("Seconds without a request that end a session (1800)."),
                            QStringLiteral("S"), QStringLiteral("1800")};
    QCommandLineOption lifetime{QStringLiteral("session-lifetime"),
                                QStringLiteral("Seconds after sign-in that end a session (43200)."),
                                QStringLiteral("S"), QStringLiteral("43200")};
    QCommandLineOption timeLimit{QStringLiteral("time-limit"),
                                 QStringLiteral("Seconds (fractions allowed) a request may "
                                                "run before it is cancelled and rolled back "
                                                "(30)."),
                                 QStringLiteral("S"), QStringLiteral("30")};
    QCommandLineOption failedDelay{
        QStringLiteral("failed-signin-delay"),
        QStringLiteral("Milliseconds every failed sign-in waits (1000)."), QStringLiteral("MS"),
        QStringLiteral("1000")};
    QCommandLineOption dbPasswordFile{
        QStringLiteral("db-password-file"),
        QStringLiteral("Read PostgreSQL's password from the file's first line (the file must "
                       "be 0600; else PGPASSWORD or ~/.pgpass). Never put it in the URI."),
        QStringLiteral("FILE")};
    QCommandLineOption accessLog{QStringLiteral("access-log"),
                                 QStringLiteral("Append the access log to FILE (else stderr); "
                                                "SIGHUP opens it again after a rotation."),
                                 QStringLiteral("FILE")};
    QCommandLineOption metricsListen{
        QStringLiteral("metrics-listen"),
        QStringLiteral("Serve Prometheus metrics (GET /kx/v1/metrics, plain HTTP) on HOST:PORT, "
                       "an address other than the service's; off without it."),
        QStringLiteral("HOST:PORT")};
    QCommandLineOption trustedProxy{
        QStringLiteral("trusted-proxy"),
        QStringLiteral("Balancers in front of the service (addresses or ADDRESS/BITS, "
                       "comma-separated) whose X-Forwarded-For names the client for the log, "
                       "the audit and the sign-in limits; nobody's is believed without it."),
        QStringLiteral("LIST")};
    // It has no value name, so the parser treats it as a flag: only isSet() is asked. serve()
    // refuses it when --trusted-proxy names nobody.
    QCommandLineOption proxyProtocol{
        QStringLiteral("proxy-protocol"),
        QStringLiteral("The trusted proxies (--trusted-proxy) open each connection with a PROXY "
                       "protocol header (v2 or v1, HAProxy's send-proxy-v2) that names the "
                       "client, read before TLS; their connections without one are closed.")};
    QCommandLineOption config{QStringLiteral("config"),
                              QStringLiteral("Read options from FILE, \"key = value\" lines; "
                                             "the command line overrides them."),
                              QStringLiteral("FILE")};
};

// Options that belong to one run of an administration command, never to the service's file.
const QStringList CommandLineOnly{QStringLiteral("config"), QStringLiteral("user"),
                                  QStringLiteral("password-file")};

// A whole number option within its range; else false with a text that names where the value
// came from (the settings file's line or the command line).
bool numberOption(const QCommandLineParser &parser, const kxservice::ConfigFile &config,
                  const QCommandLineOption &option, qint64 minimum, qint64 maximum, qint64 &value,
                  QString &error)
{
    // toLongLong also clears ok for a number too large for 64 bits, so an overflow is refused like
    // any other bad text. With --max-connections 2000 the parse succeeds, 2000 is above the
    // maximum of 1024, and the error says "from 1 to 1024".
    bool ok = false;
    value = parser.value(option).toLongLong(&ok);
    if (ok && value >= minimum && value <= maximum)
        return true;
    // A maximum equal to the type's own limit means "no upper bound": the text then gives the
    // minimum alone instead of a 19-digit number.
    error = maximum == std::numeric_limits<qint64>::max()
                ? QStringLiteral("%1: not a whole number of at least %2")
                      .arg(config.describe(parser, option))
                      .arg(minimum)
                : QStringLiteral("%1: not a whole number from %2 to %3")
                      .arg(config.describe(parser, option))
                      .arg(minimum)
                      .arg(maximum);
    return false;
}

// PostgreSQL's password from --db-password-file: empty without the option, nullopt after
// printing why the file is refused.
std::optional<QString> databasePassword(const QCommandLineParser &parser, const Options &o)
{
    // An empty string and nullopt mean different things to the callers: the first goes on without
    // a password from here, the second ends the command.
    if (!parser.isSet(o.dbPasswordFile))
        return QString();
    QString error;
    const std::optional<QString> password = kxrt::ReadSecretFile(
        parser.value(o.dbPasswordFile), QStringLiteral("database password file"), error);
    // The reason is printed here, so both callers just return 1 and must not print it again.
    if (!password)
        printErr(error);
    return password;
}

// Runs the service until it is stopped. Options are checked first, then the log is opened, signals
// are blocked, the port is bound and the signal thread started, and only then does run() take over
// this thread. An error before the thread starts can simply return; after that point the thread
// must be joined on every path.
int serve(const QCommandLineParser &parser, const Options &o, const kxservice::ConfigFile &config)
{
    kxservice::ServiceOptions options;
    options.database = parser.value(o.db);
    const std::optional<QString> dbPassword = databasePassword(parser, o);
    if (!dbPassword)
        return 1;
    options.databasePassword = *dbPassword;
    // The key's permissions are checked before anything listens: a key file that other users can
    // read stops the start instead of giving a warning.
    if (parser.isSet(o.key)) {
        QString error;
        if (kxrt::IsReadableByOthers(parser.value(o.key), QStringLiteral("TLS key"), error)) {
            printErr(error);
            return 1;
        }
    }
    options.host = parser.value(o.listen);
    options.certFile = parser.value(o.cert);
    options.keyFile = parser.value(o.key);
    // Values are read as 64-bit numbers so that the range check sees what the user typed: a port
    // of 65537 is refused as 65537.
    qint64 port = 0, body = 0, connections = 0, timeout = 0, idle = 0, lifetime = 0, delay = 0;
    constexpr qint64 Unbounded = std::numeric_limits<qint64>::max();
    // A session's limits are added to the database's clock in seconds, by the service and in
    // the database's own indexes: a century is past any use and keeps every sum in range.
    constexpr qint64 SessionLimitMax = 100LL * 366 * 24 * 3600;
    QString numberError;
    // The chain stops at the first option refused, so numberError describes that one and later
    // options are not looked at. Zero is accepted for two of them: a port of 0 asks for a free
    // one, and a sign-in delay of 0 means no wait.
    if (!numberOption(parser, config, o.port, 0, 65535, port, numberError) ||
        !numberOption(parser, config, o.maxBody, 1, Unbounded, body, numberError) ||
        !numberOption(parser, config, o.maxConnections, 1, 1024, connections, numberError) ||
        !numberOption(parser, config, o.timeout, 1, Unbounded, timeout, numberError) ||
        !numberOption(parser, config, o.idle, 1, SessionLimitMax, idle, numberError) ||
        !numberOption(parser, config, o.lifetime, 1, SessionLimitMax, lifetime, numberError) ||
        !numberOption(parser, config, o.failedDelay, 0, 60000, delay, numberError))
        return usage(parser, numberError);
    options.port = int(port);
    options.maxBodyBytes = std::size_t(body);
    options.maxConnections = int(connections);
    options.ioTimeoutSeconds = int(timeout);
    // Unlike the values around them, the session limits are not cast to int: their maximum, 100 *
    // 366 * 24 * 3600 = 3162240000 seconds, is more than a 32-bit int holds.
    options.sessions.idleTimeoutSeconds = idle;
    options.sessions.lifetimeSeconds = lifetime;
    options.failedSignInDelayMs = int(delay);
    bool limitOk = false;
    const double limit = parser.value(o.timeLimit).toDouble(&limitOk);
    if (!limitOk || limit < 0.001 || limit > 3600)
        return usage(parser, QStringLiteral("%1: not a number of seconds from 0.001 to 3600")
                                 .arg(config.describe(parser, o.timeLimit)));
    // The fraction of a millisecond is cut off: 2.5 seconds give 2500, and 0.0019 gives 1. The
    // lower bound of 0.001 keeps a small limit from becoming 0, and the upper one gives 3600000,
    // which fits an int.
    options.requestTimeLimitMs = int(limit * 1000);
    // Spaces around a comma and a comma at the end do no harm: "a, b," gives the two entries "a"
    // and "b".
    for (const QString &proxy :
         parser.value(o.trustedProxy).split(QLatin1Char(','), Qt::SkipEmptyParts))
        options.trustedProxies << proxy.trimmed();
    options.proxyProtocol = parser.isSet(o.proxyProtocol);
    // Checked on the merged options, so the flag may stand in the settings file and the list on
    // the command line, or the other way round.
    if (options.proxyProtocol && options.trustedProxies.isEmpty())
        return usage(parser, QStringLiteral("--proxy-protocol: name the proxies that send it "
                                            "with --trusted-proxy"));
    if (parser.isSet(o.metricsListen)) {
        // HOST:PORT, the host in brackets for IPv6 ("[::1]:9464").
        const QString value = parser.value(o.metricsListen);
        // The last colon is the one before the port, since an IPv6 host has colons of its own. For
        // "[::1]:9464" it is at index 5: the host is "[::1]", then "::1" without its brackets, and
        // the port is 9464.
        const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
        QString host = value.left(colon);
        if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
            host = host.mid(1, host.size() - 2);
        // Without any colon the index is -1, and both left(-1) and mid(0) give the whole text; the
        // test of colon <= 0 below refuses that case. A missing port ("host:") fails in toInt, and
        // "[]" leaves an empty host.
        bool portOk = false;
        const int metricsPort = value.mid(colon + 1).toInt(&portOk);
        if (colon <= 0 || host.isEmpty() || !portOk || metricsPort < 0 || metricsPort > 65535)
            return usage(parser, QStringLiteral("%1: not HOST:PORT with a port from 0 to 65535")
                                     .arg(config.describe(parser, o.metricsListen)));
        options.metricsHost = host;
        options.metricsPort = metricsPort;
    }

    // Declared before the service, and so destroyed after it: the service's log callback holds a
    // reference to this object.
    kxservice::LogFile log;
    QString logError;
    // An empty name stands for stderr. A log that cannot be opened ends the start before the port
    // is taken.
    if (!log.open(parser.isSet(o.accessLog) ? parser.value(o.accessLog) : QString(), logError)) {
        printErr(logError);
        return 1;
    }
    kxservice::Service service(options, [&log](const QByteArray &line) { log.write(line); });

    // SIGTERM and SIGINT (stop) and SIGHUP (reopen the log) are taken by one thread with
    // sigwait, blocked everywhere else, so that they run as ordinary code and not in a
    // signal handler; a SIGHUP therefore never ends the service as its default would.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    // A new thread inherits the mask of the one that makes it, so this must stay ahead of
    // listen(), the stopper and run(). A thread started earlier would leave these signals
    // unblocked, and one delivered there would take its default action and end the process.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QString error;
    // Bound before the stopper exists, so that a failure can return at once: destroying a
    // std::thread that is still joinable terminates the program.
    if (!service.listen(error)) {
        printErr(error);
        return 1;
    }
    // The references to the service and the log stay valid because serve() joins this thread
    // before either goes out of scope.
    std::thread stopper([&service, &log, stopSignals] {
        int signal = 0;
        // SIGHUP keeps the loop going, and a log that cannot be reopened is only reported.
        // SIGTERM, SIGINT or a failed sigwait leaves the loop and stops the service.
        while (sigwait(&stopSignals, &signal) == 0 && signal == SIGHUP) {
            QString reopenError;
            if (!log.reopen(reopenError))
                printErr(reopenError);
        }
        service.stop();
    });
    // Printed only once the port is bound, with the number the service reports, so --port 0 shows
    // the port really in use.
    std::printf("kxserver: listening on %s://%s:%d\n", service.isTls() ? "https" : "http",
                qPrintable(options.host), service.port());
    // A negative port means that no metrics are served. An IPv6 host gets back the brackets that
    // were taken off when the option was read, as a URL needs them.
    if (service.metricsPort() >= 0)
        std::printf("kxserver: metrics on http://%s:%d/kx/v1/metrics\n",
                    qPrintable(options.metricsHost.contains(QLatin1Char(':'))
                                   ? QLatin1Char('[') + options.metricsHost + QLatin1Char(']')
                                   : options.metricsHost),
                    service.metricsPort());
    // Stdout is fully buffered when it goes to a pipe or a file, and run() blocks: without the
    // flush, a script waiting for the address would not see it until the end.
    std::fflush(stdout);
    const bool served = service.run();
    // Ended by something else than a signal: wake the stopper so that it can be joined.
    pthread_kill(stopper.native_handle(), SIGTERM);
    // The join comes after pthread_kill because a thread's id is valid only until it is joined,
    // even if the thread has already finished. When that SIGTERM is what wakes the stopper, it
    // calls stop() on a service whose run() has already returned, so stop() has to allow for that.
    stopper.join();
    std::printf("kxserver: stopped\n");
    std::fflush(stdout);
    // The status is worked out only after the join, so a run that failed goes through the same
    // shutdown as one ended by a signal.
    return served ? 0 : 1;
}

// The administration commands work on the file directly, as its owner on the server
// machine, not through the service.
int administer(const QString &command, const QCommandLineParser &parser, const Options &o)
{
    const QString path = parser.value(o.db);
    const QString login = parser.value(o.user);
    if (login.isEmpty())
        return usage(parser, QStringLiteral("%1 needs --user").arg(command));
    // libsodium has to be initialised before its other functions are used, here by the password
    // hashing. It is done for all three commands, before the database is opened.
    if (!kxservice::initCrypto()) {
        printErr(QStringLiteral("libsodium cannot start"));
        return 1;
    }
    const std::optional<QString> dbPassword = databasePassword(parser, o);
    if (!dbPassword)
        return 1;
    kxserver::ServerOptions serverOptions;
    serverOptions.databasePassword = *dbPassword;
    // Opened for its database connection only; no request is run through it. It must outlive
    // accounts, which is built on a reference to that database.
    kxserver::RequestServer server(path, login, serverOptions);
    if (!server.isOpen()) {
        printErr(QStringLiteral("the database %1 cannot be opened: %2")
                     .arg(kxservice::shownTarget(path), server.openError()));
        return 1;
    }
    // A default policy: --idle-timeout and --session-lifetime are read by serve() alone and have
    // no effect on these commands.
    kxservice::Accounts accounts(*server.database(), kxservice::SessionPolicy{});
    QString error;
    if (command == QLatin1String("passwd")) {
        const std::optional<QString> password =
            parser.isSet(o.passwordFile)
                ? kxservice::readPasswordFile(parser.value(o.passwordFile), error)
                : kxservice::readPasswordFromTerminal(
                      QStringLiteral("New password for %1").arg(login), error);
        // The order matters: the password is dereferenced only when there is one. Whichever step
        // failed has filled in error, so one message serves a password that could not be read and
        // one that is not acceptable.
        if (!password || !kxservice::isAcceptablePassword(*password, error)) {
            printErr(error);
            return 1;
        }
        // The account is given the hash, not the password. Hashing comes before the database is
        // touched, so running out of memory leaves the old password in force.
        const std::optional<QByteArray> hash = kxservice::hashPassword(*password);
        if (!hash) {
            printErr(QStringLiteral("the password cannot be hashed (out of memory)"));
            return 1;
        }
        if (!accounts.setPassword(login, *hash, error)) {
            printErr(error);
            return 1;
        }
        std::printf("kxserver: password of %s set; the user's sessions have ended\n",
                    qPrintable(login));
        return 0;
    }
    // main() lets only three commands through and passwd has returned above, so anything that is
    // not disable-user is enable-user here. A new command needs a branch of its own before this
    // line, or it would enable the user.
    const bool disable = command == QLatin1String("disable-user");
    if (!accounts.setDisabled(login, disable, error)) {
        printErr(error);
        return 1;
    }
    std::printf(disable ? "kxserver: %s disabled; the user's sessions have ended\n"
                        : "kxserver: %s enabled\n",
                qPrintable(login));
    return 0;
}

} // namespace

// Options are parsed up to twice: once to find --config, then again with the file's options merged
// in. Help, the command count, --db and the file's existence are checked in that order before a
// command runs, so the commands can rely on a --db value being there.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kxserver"));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The request service of a shared deployment.\n"
                       "Commands: serve, passwd, disable-user, enable-user."));
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("serve | passwd | disable-user | enable-user"));
    const Options o;
    // The same list goes to the parser and to the settings file's reader, so both work from one
    // set of names; CommandLineOnly tells the reader which of them are not for a file.
    const QList<QCommandLineOption> options{o.db,
                                            o.user,
                                            o.passwordFile,
                                            o.listen,
                                            o.port,
                                            o.cert,
                                            o.key,
                                            o.maxBody,
                                            o.maxConnections,
                                            o.timeout,
                                            o.idle,
                                            o.lifetime,
                                            o.timeLimit,
                                            o.failedDelay,
                                            o.accessLog,
                                            o.dbPasswordFile,
                                            o.metricsListen,
                                            o.trustedProxy,
                                            o.proxyProtocol,
                                            o.config};
    parser.addOptions(options);
    parser.addHelpOption();
    // parse() and not process(), which would print and exit by itself: errors here go through
    // usage() and its exit status, and --help waits until the settings file has been dealt with.
    if (!parser.parse(QCoreApplication::arguments()))
        return usage(parser, parser.errorText());
    // The settings file's options go before the command line's and the whole is parsed
    // again: the parser keeps an option's last value, so the command line overrides.
    kxservice::ConfigFile config;
    // A request for help skips the settings file, so it still works when that file is missing or
    // broken.
    if (parser.isSet(o.config) && !parser.isSet(QStringLiteral("help"))) {
        QString error;
        if (!config.read(parser.value(o.config), options, CommandLineOnly, error)) {
            printErr(error);
            return ExitUsage;
        }
        // With "port = 8443" in the file and --port 9000 on the command line, the parser holds
        // 8443 and then 9000, and value() answers 9000.
        if (!parser.parse(config.mergedWith(QCoreApplication::arguments())))
            return usage(parser, parser.errorText());
    }
    // Help that was asked for goes to stdout with status 0, unlike the help usage() prints after
    // an error. It comes before the checks below, so it needs neither a command nor --db.
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    const QStringList args = parser.positionalArguments();
    // Refuses several commands as well as none, so "passwd disable-user" does not quietly run the
    // first.
    if (args.size() != 1)
        return usage(parser, QStringLiteral("give one command"));
    const QString command = args.first();
    if (!parser.isSet(o.db))
        return usage(parser, QStringLiteral("--db is required"));
    // A missing file would be created with the demo data: never for a service. A missing
    // PostgreSQL database is never created; opening it says so.
    if (!kxserver::isPostgresTarget(parser.value(o.db)) && !QFileInfo::exists(parser.value(o.db))) {
        printErr(QStringLiteral("the database %1 does not exist").arg(parser.value(o.db)));
        return 1;
    }
    // The settings file is passed along so that a number out of range can be reported with the
    // place it came from.
    if (command == QLatin1String("serve"))
        return serve(parser, o, config);
    if (command == QLatin1String("passwd") || command == QLatin1String("disable-user") ||
        command == QLatin1String("enable-user"))
        return administer(command, parser, o);
    // The command's name is checked last: with an unknown command and no --db, the missing option
    // is what gets reported.
    return usage(parser, QStringLiteral("unknown command %1").arg(command));
}
