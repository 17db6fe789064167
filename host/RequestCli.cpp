/*
 * Runs one named server request from the command line and prints its result, error text and answer
 * to standard output. Arguments are checked as raw bytes before Qt decodes them, then parsed and
 * validated, and any usage error ends the run before a request is sent. The request goes either to
 * a RequestServer created in this process on a database path, or over a ServiceClient that signs
 * in first and signs out afterwards. Both routes meet in runOnTransport, which installs the
 * transport process-wide for the length of the call, so the object behind it has to outlive that
 * call.
 */
#include "host/RequestCli.h"

#include "runtime/rtl/PrivateFiles.h"

#include "host/HostCommandLine.h"
#include "host/ServiceClient.h"
#include "hostlib/Dllinterface.h"
#include "server/RequestServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QStringDecoder>

#include <cstdio>
#include <cstring>

namespace kxhost {

namespace {

constexpr int ExitUsage = 2;

void writeOut(const QByteArray &bytes)
{
    // Written by length, so zero bytes inside an answer do not cut it short.
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

// Message and help go to stderr, which keeps stdout free for request output; callers return the
// status directly.
int usageError(const QCommandLineParser &parser, const QString &message)
{
    const QByteArray text =
        (QStringLiteral("kxhost: ") + message + QLatin1Char('\n') + parser.helpText()).toUtf8();
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    return ExitUsage;
}

// Parameters that are not UTF-8 would reach the server with replacement characters in
// them and be stored so; they are refused here instead.
bool readStandardInput(QString &text)
{
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return false;
    QStringDecoder utf8(QStringDecoder::Utf8);
    // The decoder works lazily: assigning to a QString performs the conversion, so hasError()
    // means something only after this line. Empty input is accepted and gives empty text.
    text = utf8(in.readAll());
    return !utf8.hasError();
}

// Installed and called exactly as the host window does, so that what this tool shows is
// what the module gets.
int runOnTransport(kxlib::RequestTransport transport, const QString &name, const QString &params,
                   QByteArray &answer, QString &error)
{
    const kxlib::RequestTransport previous = kxlib::SetRequestTransport(std::move(transport));
    const int result = kxlib::CurrentRequestTransport()(name, params, answer, error);
    // The previous transport goes back before the caller's client or server is destroyed.
    // ServiceClient's transport captures its client's pointer, which would dangle if it stayed
    // installed.
    kxlib::SetRequestTransport(previous);
    return result;
}

// A failed sign-in returns its negative code with error filled in, and the request is not sent.
// Otherwise the request's own result is returned; signing out changes neither answer nor error.
int runOnService(const ServiceEndpoint &endpoint, const QString &user, const QString &password,
                 const QString &name, const QString &params, QByteArray &answer, QString &error)
{
    ServiceClient client(endpoint);
    const int signedIn = client.signIn(user, password, error);
    if (signedIn < 0)
        return signedIn;
    const int result = runOnTransport(client.transport(), name, params, answer, error);
    client.signOut();
    return result;
}

// Never from the command line, where every user of the machine can read it.
bool readPassword(const QString &file, QString &password, QString &error)
{
    // An absent option and an empty file name both fall back to the environment; a named file
    // takes precedence over it.
    if (file.isEmpty()) {
        password = qEnvironmentVariable("KXHOST_PASSWORD");
        if (password.isEmpty()) {
            error = QStringLiteral("--server needs --password-file or KXHOST_PASSWORD");
            return false;
        }
        return true;
    }
    const std::optional<QString> read =
        kxrt::ReadSecretFile(file, QStringLiteral("password file"), error);
    if (!read)
        return false;
    password = *read;
    return true;
}

} // namespace

// Groups as (!databaseGiven || demo), so only a named database without --demo gets the plain
// options.
kxserver::ServerOptions serverOptions(bool databaseGiven, bool demo)
{
    // The user's own default database is the demo; a named one is a real database that
    // kxadmin made, unless demo data are asked for.
    return !databaseGiven || demo ? kxserver::ServerOptions::demo() : kxserver::ServerOptions{};
}

bool isRequestCommand(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        // The 10 is the length of "--request=", so "--request=X" matches while "--requests" does
        // not.
        if (std::strcmp(argv[i], "--request") == 0 || std::strncmp(argv[i], "--request=", 10) == 0)
            return true;
    }
    return false;
}

int runRequestCommand(int argc, char **argv)
{
    // Qt would turn bytes that are not UTF-8 into replacement characters, and the server
    // would store those; arguments are checked as standard input is.
    for (int i = 1; i < argc; ++i) {
        // A fresh decoder for each argument, so no state carries over from the one before. The
        // QString below forces the decoding that hasError() reports on.
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString decoded = utf8(QByteArrayView(argv[i]));
        if (utf8.hasError()) {
            std::fprintf(stderr, "kxhost: argument %d is not UTF-8\n", i);
            return ExitUsage;
        }
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kxhost"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Runs one server request and prints its "
                                                    "result, error text and answer."));
    const QCommandLineOption request = requestOption();
    const QCommandLineOption params = paramsOption();
    const QCommandLineOption db = databaseOption();
    const QCommandLineOption demo = demoOption();
    const QCommandLineOption user = userOption();
    const QCommandLineOption server(QStringLiteral("server"),
                                    QStringLiteral("Send the request to kxserver at URL "
                                                   "(https://host:port) instead of a file."),
                                    QStringLiteral("URL"));
    const QCommandLineOption passwordFile = passwordFileOption();
    const QCommandLineOption caFile = caFileOption();
    parser.addOptions({request, params, db, user, server, passwordFile, caFile, demo});
    parser.addHelpOption();

    // parse() rather than process(), which would print and exit by itself; this way a bad option
    // returns ExitUsage like the other usage errors.
    if (!parser.parse(QCoreApplication::arguments()))
        return usageError(parser, parser.errorText());
    // Handled before the required options are checked, so --help works alone.
    if (parser.isSet(QStringLiteral("help"))) {
        writeOut(parser.helpText().toUtf8());
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return usageError(parser, QStringLiteral("unexpected argument %1")
                                      .arg(parser.positionalArguments().constFirst()));
    const QString name = parser.value(request);
    if (name.isEmpty())
        return usageError(parser, QStringLiteral("--request needs a request name"));
    // Tests presence, not content: an explicitly empty --params "" is passed on as empty text.
    if (!parser.isSet(params))
        return usageError(parser, QStringLiteral("--params is required"));
    QString paramText = parser.value(params);
    if (paramText == QLatin1String("-") && !readStandardInput(paramText))
        return usageError(parser, QStringLiteral("standard input holds no UTF-8 parameters"));
    const QString userName = parser.isSet(user) ? parser.value(user) : QStringLiteral("admin");
    if (userName.isEmpty())
        return usageError(parser, QStringLiteral("--user needs a user name"));

    QByteArray answer;
    QString error;
    int result = 0;
    if (parser.isSet(server)) {
        if (parser.isSet(db))
            return usageError(parser, QStringLiteral("--db and --server exclude each other"));
        // Keeps the "admin" default above for local databases; a service sign-in has to name its
        // user.
        if (!parser.isSet(user))
            return usageError(parser, QStringLiteral("--server needs --user"));
        QString password;
        if (!readPassword(parser.value(passwordFile), password, error))
            return usageError(parser, error);
        result = runOnService({parser.value(server), parser.value(caFile)}, userName, password,
                              name, paramText, answer, error);
    } else {
        if (parser.isSet(passwordFile) || parser.isSet(caFile))
            return usageError(parser,
                              QStringLiteral("--password-file and --ca-file need --server"));
        const QString path =
            parser.isSet(db) ? parser.value(db) : kxserver::RequestServer::defaultDatabasePath();
        kxserver::RequestServer local(path, userName,
                                      serverOptions(parser.isSet(db), parser.isSet(demo)));
        result = runOnTransport(local.transport(), name, paramText, answer, error);
    }

    // Error texts are one line in the output, whatever the server put in them.
    error.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // The error text is inserted by the last arg() call, so a "%1" inside it is printed as it
    // stands. The blank line marks where the answer's bytes begin.
    writeOut(QStringLiteral("result: %1\nerror: %2\n\n").arg(result).arg(error).toUtf8());
    writeOut(answer);
    std::fflush(stdout);
    // A result of 5 exits with 0 and one of -3 with 1; the exact code appears only in the printed
    // result line.
    return result >= 0 ? 0 : 1;
}

} // namespace kxhost
