#include "host/GuiHost.h"

#include "host/ExitSignals.h"
#include "host/GuiHostModule.h"
#include "host/HostCommandLine.h"
#include "host/HostMemory.h"
#include "host/PaintReport.h"
#include "host/QtTexts.h"
#include "host/RequestCli.h"
#include "host/ServiceSignIn.h"
#include "hostlib/Dllinterface.h"
#include "hostlib/FileDialogs.h"
#include "hostlib/Kxwinutils.h"
#include "runtime/ui/Actions.h"
#include "runtime/ui/Forms.h"
#include "server/RequestServer.h"
#include "server/sqlite/OpenFileLocks.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLocale>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QTranslator>

#include <cstdio>
#include <memory>
#include <optional>

namespace kxhost {

namespace {

const QString HostCaption = QStringLiteral("kxhost");

int startFailure(const QString &text)
{
    kxlib::kxMsgBox(text, HostCaption, 16);
    return 1;
}

struct HostOptions
{
    QString database; // empty: the per-user demo database
    QString user;
    QString server; // set: a client of kxserver, signed in through a dialog
    QString caFile;
    bool demo = false;    // a new database gets the demo data
    int paintReports = 0; // --report-paint: lines to print on the list's paints, then end
};

// Reads the command line before any window system is touched, so that --help and usage
// errors work without a display. An exit status when the host is to end here.
std::optional<int> parseHostOptions(int argc, char **argv, HostOptions &options)
{
    QCoreApplication probe(argc, argv);
    QCoreApplication::setApplicationName(HostCaption);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The fund-accounting host with the ETF "
                                                    "broker settings module."));
    const QCommandLineOption db = databaseOption();
    const QCommandLineOption demo = demoOption();
    const QCommandLineOption user = userOption();
    const QCommandLineOption server(QStringLiteral("server"),
                                    QStringLiteral("Work on kxserver at URL (https://host:port): "
                                                   "the window signs in through a dialog; with "
                                                   "--request the request is sent there."),
                                    QStringLiteral("URL"));
    const QCommandLineOption caFile = caFileOption();
    // For the start-up benchmark and its test, not for users: PaintReport.h.
    QCommandLineOption reportPaint(QStringLiteral("report-paint"),
                                   QStringLiteral("Report N paints of the list, then end."),
                                   QStringLiteral("N"));
    reportPaint.setFlags(QCommandLineOption::HiddenFromHelp);
    // Listed so that --help shows the request tool as well; given without --request (which
    // the request tool takes before this parser sees anything) they are refused.
    const QCommandLineOption request = requestOption();
    const QCommandLineOption params = paramsOption();
    const QCommandLineOption passwordFile = passwordFileOption();
    parser.addOptions({db, user, server, caFile, demo, request, params, passwordFile, reportPaint});
    parser.addHelpOption();
    if (!parser.parse(QCoreApplication::arguments()) || !parser.positionalArguments().isEmpty() ||
        parser.isSet(params) || parser.isSet(passwordFile) || parser.value(user).isEmpty() ||
        (parser.isSet(server) && parser.isSet(db)) ||
        (parser.isSet(server) && parser.value(server).isEmpty()) ||
        (parser.isSet(reportPaint) && parser.value(reportPaint).toInt() < 1)) {
        const QString reason = !parser.errorText().isEmpty() ? parser.errorText()
                               : parser.isSet(params) || parser.isSet(passwordFile)
                                   ? QStringLiteral("--params and --password-file need --request")
                                   : QStringLiteral("unexpected arguments");
        std::fprintf(stderr, "kxhost: %s\n%s", qPrintable(reason), qPrintable(parser.helpText()));
        return 2;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    options.database = parser.value(db);
    options.user = parser.value(user);
    options.demo = parser.isSet(demo);
    options.server = parser.value(server);
    options.caFile = parser.value(caFile);
    options.paintReports = parser.isSet(reportPaint) ? parser.value(reportPaint).toInt() : 0;
    return std::nullopt;
}

// The module's window as designed, shrunk to the screen where that is smaller, centred, so
// that the whole window and its title bar are on the screen.
void placeMainWindow(QWidget *window)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // Room for the frame the window manager puts around it, title bar included.
    const QSize frame(16, 48);
    const QSize size = window->size().boundedTo(area.size() - frame);
    window->resize(size);
    window->move(area.left() + (area.width() - size.width() - frame.width()) / 2,
                 area.top() + (area.height() - size.height() - frame.height()) / 2);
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

// After a write whose outcome stays unknown, what the list shows may not be what is stored:
// it is read again, as 刷新 reads it, once no dialog is open any more (a failed edit keeps
// its dialog open for the user to decide).
void rereadListWhenIdle(QWidget *window)
{
    static bool pending = false;
    if (pending || !window)
        return;
    pending = true;
    QTimer::singleShot(200, window, [window] {
        pending = false;
        if (QApplication::activeModalWidget()) {
            rereadListWhenIdle(window);
            return;
        }
        const QList<kxrt::TBasicAction *> actions =
            window->findChildren<kxrt::TBasicAction *>(QStringLiteral("acRefresh"));
        if (!actions.isEmpty())
            actions.first()->Execute();
    });
}

} // namespace

int runHostWindow(int argc, char **argv)
{
    TuneAllocator();
    HostOptions options;
    if (const std::optional<int> status = parseHostOptions(argc, argv, options))
        return *status;

    kxrt::TRuntimeApplication app(argc, argv);
    QApplication::setApplicationName(HostCaption);
    const QLocale locale = ProgramLocale(QLocale::system());
    QTranslator qtTexts;
    QtTextGaps qtTextGaps(locale);
    InstallQtTranslations(app, qtTexts, qtTextGaps, locale);
    // The database's files are opened by SQLite alone, and its locks are the open file's, so
    // that nothing else the process does can release them (FileDialogs.h, OpenFileLocks.h).
    const kxlib::FileDialogGuard fileDialogs(&app);
    kxserver::UseOpenFileDescriptionLocks();

    // One machine: the embedded server on a file. A department: kxserver, where the user is
    // the one who signs in.
    std::unique_ptr<kxserver::RequestServer> embedded;
    std::unique_ptr<ServiceSignIn> remote;
    kxlib::RequestTransport requests;
    if (!options.server.isEmpty()) {
        remote = std::make_unique<ServiceSignIn>(options.server, options.caFile);
        if (!remote->signIn(QString()))
            return 0; // the user chose not to sign in
        requests = remote->transport();
    } else {
        const QString path = options.database.isEmpty()
                                 ? kxserver::RequestServer::defaultDatabasePath()
                                 : options.database;
        embedded = std::make_unique<kxserver::RequestServer>(
            path, options.user, serverOptions(!options.database.isEmpty(), options.demo));
        if (!embedded->isOpen())
            return startFailure(QStringLiteral("The database %1 cannot be opened: %2")
                                    .arg(path, embedded->openError()));
        requests = embedded->transport();
    }
    const TransportScope transport(std::move(requests));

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
    if (remote) {
        QWidget *shown = window.data(); // the timer's context: nothing runs once it is gone
        remote->onWriteInDoubt = [shown] { rereadListWhenIdle(shown); };
    }
    placeMainWindow(window);
    // Closing the main form terminates the application: app.exec returns and everything
    // above is taken down in order, the database closed last.
    kxrt::Application->SetMainForm(window);
    std::optional<PaintReport> paintReport;
    if (options.paintReports > 0) {
        paintReport.emplace(window, options.paintReports);
        app.installEventFilter(&*paintReport);
    }
    window->Show();
    const int status = app.exec();
    kxrt::Application->SetMainForm(nullptr);
    delete window.data(); // owned by the application object, freed before the module goes
    return status;
}

} // namespace kxhost
