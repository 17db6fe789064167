#include "host/GuiHost.h"

#include "host/ExitSignals.h"
#include "host/GuiHostModule.h"
#include "server/RequestServer.h"
#include "hostlib/Dllinterface.h"
#include "hostlib/Kxwinutils.h"
#include "runtime/ui/Forms.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QPointer>

#include <cstdio>

namespace kxhost {

namespace {

const QString HostCaption = QStringLiteral("kxhost");

int startFailure(const QString &text)
{
    kxlib::kxMsgBox(text, HostCaption, 16);
    return 1;
}

// Puts the transport that was installed before back on every path.
class TransportScope
{
public:
    explicit TransportScope(kxlib::RequestTransport transport)
        : m_previous(kxlib::SetRequestTransport(std::move(transport)))
    {}
    ~TransportScope() { kxlib::SetRequestTransport(m_previous); }
    TransportScope(const TransportScope &) = delete;
    TransportScope &operator=(const TransportScope &) = delete;

private:
    kxlib::RequestTransport m_previous;
};

} // namespace

int runHostWindow(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(HostCaption);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The fund-accounting host with the ETF "
                                                    "broker settings module."));
    const QCommandLineOption db(QStringLiteral("db"),
                                QStringLiteral("SQLite file (created with demo data if missing)."),
                                QStringLiteral("FILE"));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("User name (admin)."),
                                  QStringLiteral("NAME"), QStringLiteral("admin"));
    parser.addOptions({db, user});
    parser.addHelpOption();
    if (!parser.parse(QCoreApplication::arguments()) || !parser.positionalArguments().isEmpty() ||
        parser.value(user).isEmpty()) {
        const QString reason = parser.errorText().isEmpty() ? QStringLiteral("unexpected arguments")
                                                            : parser.errorText();
        std::fprintf(stderr, "kxhost: %s\n%s", qPrintable(reason), qPrintable(parser.helpText()));
        return 2;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }

    const QString path =
        parser.isSet(db) ? parser.value(db) : kxserver::RequestServer::defaultDatabasePath();
    kxserver::RequestServer server(path, parser.value(user));
    if (!server.isOpen())
        return startFailure(
            QStringLiteral("The database %1 cannot be opened: %2").arg(path, server.openError()));
    const TransportScope transport(server.transport());

    // Declared in this order so that they go in reverse: the window before the module
    // whose code it runs, the module before the block it reads.
    ExitSignals exitSignals; // SIGTERM, SIGINT: the way out of a closed window
    HostColorBlock colors;
    ModuleLibrary module;
    QString error;
    if (!colors.createForApplication(kxlib::THostColors{}, error))
        return startFailure(
            QStringLiteral("The host's colour block cannot be created: %1").arg(error));
    exitSignals.removeOnSignal(colors.name());
    if (!module.load(ModuleLibrary::defaultPath(), error))
        return startFailure(error);

    QPointer<kxrt::TCustomForm> window = module.showMainWindow();
    if (!window)
        return startFailure(QStringLiteral("The module made no window."));
    window->SetCaption(QStringLiteral("ETF券商信息设置"));
    kxrt::Application->SetMainForm(window);
    window->Show();
    const int status = app.exec();
    kxrt::Application->SetMainForm(nullptr);
    delete window.data(); // owned by the application object, freed before the module goes
    return status;
}

} // namespace kxhost
