#include "host/RequestCli.h"

#include "server/RequestServer.h"
#include "hostlib/Dllinterface.h"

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
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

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
    text = utf8(in.readAll());
    return !utf8.hasError();
}

} // namespace

bool isRequestCommand(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--request") == 0 || std::strncmp(argv[i], "--request=", 10) == 0)
            return true;
    }
    return false;
}

int runRequestCommand(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kxhost"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Runs one server request and prints its "
                                                    "result, error text and answer."));
    const QCommandLineOption request(QStringLiteral("request"), QStringLiteral("Request name."),
                                     QStringLiteral("NAME"));
    const QCommandLineOption params(QStringLiteral("params"),
                                    QStringLiteral("Parameter XML; - reads standard input."),
                                    QStringLiteral("XML"));
    const QCommandLineOption db(QStringLiteral("db"),
                                QStringLiteral("SQLite file (created with demo data if missing)."),
                                QStringLiteral("FILE"));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("User name (admin)."),
                                  QStringLiteral("NAME"), QStringLiteral("admin"));
    parser.addOptions({request, params, db, user});
    parser.addHelpOption();

    if (!parser.parse(QCoreApplication::arguments()))
        return usageError(parser, parser.errorText());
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
    if (!parser.isSet(params))
        return usageError(parser, QStringLiteral("--params is required"));
    QString paramText = parser.value(params);
    if (paramText == QLatin1String("-") && !readStandardInput(paramText))
        return usageError(parser, QStringLiteral("standard input holds no UTF-8 parameters"));
    const QString userName = parser.value(user);
    if (userName.isEmpty())
        return usageError(parser, QStringLiteral("--user needs a user name"));
    const QString path =
        parser.isSet(db) ? parser.value(db) : kxserver::RequestServer::defaultDatabasePath();

    // Installed and called exactly as the host window does, so that what this tool shows
    // is what the module gets.
    kxserver::RequestServer server(path, userName);
    const kxlib::RequestTransport previous = kxlib::SetRequestTransport(server.transport());
    QByteArray answer;
    QString error;
    const int result = kxlib::CurrentRequestTransport()(name, paramText, answer, error);
    kxlib::SetRequestTransport(previous);

    // Error texts are one line in the output, whatever the server put in them.
    error.replace(QLatin1Char('\n'), QLatin1Char(' '));
    writeOut(QStringLiteral("result: %1\nerror: %2\n\n").arg(result).arg(error).toUtf8());
    writeOut(answer);
    std::fflush(stdout);
    return result >= 0 ? 0 : 1;
}

} // namespace kxhost
