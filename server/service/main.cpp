// kxserver: the request service of a shared deployment, and its administration commands.
//
//   kxserver serve --db FILE [--listen HOST] [--port N] [--cert FILE --key FILE] ...
//   kxserver passwd --db FILE --user NAME [--password-file FILE]
//   kxserver disable-user|enable-user --db FILE --user NAME

#include "runtime/rtl/PrivateFiles.h"
#include "server/Database.h"
#include "server/RequestServer.h"
#include "server/service/Accounts.h"
#include "server/service/PasswordInput.h"
#include "server/service/Passwords.h"
#include "server/service/Service.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace {

constexpr int ExitUsage = 2;

void printErr(const QString &text)
{
    const QByteArray bytes = (QStringLiteral("kxserver: ") + text + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

int usage(const QCommandLineParser &parser, const QString &message)
{
    printErr(message);
    std::fputs(qPrintable(parser.helpText()), stderr);
    return ExitUsage;
}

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
                                      QStringLiteral("Connections served at once (32)."),
                                      QStringLiteral("N"), QStringLiteral("32")};
    QCommandLineOption timeout{QStringLiteral("timeout"),
                               QStringLiteral("Seconds to receive a request or send an answer "
                                              "(10)."),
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
                                 QStringLiteral("Append the access log to FILE (else stderr)."),
                                 QStringLiteral("FILE")};
};

bool positiveNumber(const QCommandLineParser &parser, const QCommandLineOption &option,
                    qint64 &value, qint64 minimum = 1)
{
    bool ok = false;
    value = parser.value(option).toLongLong(&ok);
    return ok && value >= minimum;
}

// PostgreSQL's password from --db-password-file: empty without the option, nullopt after
// printing why the file is refused.
std::optional<QString> databasePassword(const QCommandLineParser &parser, const Options &o)
{
    if (!parser.isSet(o.dbPasswordFile))
        return QString();
    QString error;
    const std::optional<QString> password = kxrt::ReadSecretFile(
        parser.value(o.dbPasswordFile), QStringLiteral("database password file"), error);
    if (!password)
        printErr(error);
    return password;
}

int serve(const QCommandLineParser &parser, const Options &o)
{
    kxservice::ServiceOptions options;
    options.database = parser.value(o.db);
    const std::optional<QString> dbPassword = databasePassword(parser, o);
    if (!dbPassword)
        return 1;
    options.databasePassword = *dbPassword;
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
    qint64 port = 0, body = 0, connections = 0, timeout = 0, idle = 0, lifetime = 0, delay = 0;
    if (!positiveNumber(parser, o.port, port, 0) || port > 65535 ||
        !positiveNumber(parser, o.maxBody, body) ||
        !positiveNumber(parser, o.maxConnections, connections) || connections > 1024 ||
        !positiveNumber(parser, o.timeout, timeout) || !positiveNumber(parser, o.idle, idle) ||
        !positiveNumber(parser, o.lifetime, lifetime) ||
        !positiveNumber(parser, o.failedDelay, delay, 0) || delay > 60000)
        return usage(parser, QStringLiteral("a number option is out of range"));
    options.port = int(port);
    options.maxBodyBytes = std::size_t(body);
    options.maxConnections = int(connections);
    options.ioTimeoutSeconds = int(timeout);
    options.sessions.idleTimeoutSeconds = idle;
    options.sessions.lifetimeSeconds = lifetime;
    options.failedSignInDelayMs = int(delay);
    bool limitOk = false;
    const double limit = parser.value(o.timeLimit).toDouble(&limitOk);
    if (!limitOk || limit < 0.001 || limit > 3600)
        return usage(parser, QStringLiteral("--time-limit is out of range"));
    options.requestTimeLimitMs = int(limit * 1000);

    FILE *logFile = stderr;
    if (parser.isSet(o.accessLog)) {
        logFile = kxrt::OpenPrivateAppend(parser.value(o.accessLog));
        if (!logFile) {
            printErr(
                QStringLiteral("cannot open the access log %1").arg(parser.value(o.accessLog)));
            return 1;
        }
    }
    std::mutex logMutex;
    kxservice::Service service(options, [&](const QByteArray &line) {
        std::lock_guard lock(logMutex);
        std::fwrite(line.constData(), 1, size_t(line.size()), logFile);
        std::fputc('\n', logFile);
        std::fflush(logFile);
    });

    // SIGTERM and SIGINT are taken by one thread with sigwait, blocked everywhere else, so
    // that the stop runs as ordinary code and not in a signal handler.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QString error;
    if (!service.listen(error)) {
        printErr(error);
        return 1;
    }
    std::thread stopper([&service, stopSignals] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        service.stop();
    });
    std::printf("kxserver: listening on %s://%s:%d\n", service.isTls() ? "https" : "http",
                qPrintable(options.host), service.port());
    std::fflush(stdout);
    const bool served = service.run();
    // Ended by something else than a signal: wake the stopper so that it can be joined.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    std::printf("kxserver: stopped\n");
    std::fflush(stdout);
    if (logFile != stderr)
        std::fclose(logFile);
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
    if (!kxservice::initCrypto()) {
        printErr(QStringLiteral("libsodium cannot start"));
        return 1;
    }
    const std::optional<QString> dbPassword = databasePassword(parser, o);
    if (!dbPassword)
        return 1;
    kxserver::ServerOptions serverOptions;
    serverOptions.databasePassword = *dbPassword;
    kxserver::RequestServer server(path, login, serverOptions);
    if (!server.isOpen()) {
        printErr(QStringLiteral("the database %1 cannot be opened: %2")
                     .arg(kxservice::shownTarget(path), server.openError()));
        return 1;
    }
    kxservice::Accounts accounts(*server.database(), kxservice::SessionPolicy{});
    QString error;
    if (command == QLatin1String("passwd")) {
        const std::optional<QString> password =
            parser.isSet(o.passwordFile)
                ? kxservice::readPasswordFile(parser.value(o.passwordFile), error)
                : kxservice::readPasswordFromTerminal(
                      QStringLiteral("New password for %1").arg(login), error);
        if (!password || !kxservice::isAcceptablePassword(*password, error)) {
            printErr(error);
            return 1;
        }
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
    parser.addOptions({o.db, o.user, o.passwordFile, o.listen, o.port, o.cert, o.key, o.maxBody,
                       o.maxConnections, o.timeout, o.idle, o.lifetime, o.timeLimit, o.failedDelay,
                       o.accessLog, o.dbPasswordFile});
    parser.addHelpOption();
    if (!parser.parse(QCoreApplication::arguments()))
        return usage(parser, parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    const QStringList args = parser.positionalArguments();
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
    if (command == QLatin1String("serve"))
        return serve(parser, o);
    if (command == QLatin1String("passwd") || command == QLatin1String("disable-user") ||
        command == QLatin1String("enable-user"))
        return administer(command, parser, o);
    return usage(parser, QStringLiteral("unknown command %1").arg(command));
}
