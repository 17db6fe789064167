// The window host as a department runs it: kxhost --server against a real kxserver, signed in
// through its dialog with the keyboard, as a person does.

#include "tests/gui/GuiFixture.h"

#include <QFile>
#include <QProcess>

using namespace kxgui;

namespace {

const QString SignInTitle = QStringLiteral("登录服务器");
const QByteArray ClerkPassword = "clerk-window-1";

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST_F(RealWindow, TheWindowHostSignsInToTheServiceAndWorksAsTheSignedInUser)
{
    // The database, the clerk's password, and the service on a free port.
    int status = -1;
    runToEnd(QStringLiteral(KXHOST_PATH),
             {"--request", "SYS_DBDate", "--params", "<p/>", "--db", database, "--demo"},
             {QStringLiteral("QT_QPA_PLATFORM=offscreen")}, status);
    ASSERT_EQ(status, 0);
    const QString passwordFile = dir.filePath("clerk.pw");
    {
        QFile f(passwordFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ClerkPassword + '\n');
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner); // refused when others can read
    }
    runToEnd(QStringLiteral(KXSERVER_PATH),
             {"passwd", "--db", database, "--user", "clerk", "--password-file", passwordFile}, {},
             status);
    ASSERT_EQ(status, 0);
    const QString accessLog = dir.filePath("access.log");
    QProcess service;
    service.start(QStringLiteral(KXSERVER_PATH),
                  {"serve", "--db", database, "--port", "0", "--access-log", accessLog});
    ASSERT_TRUE(service.waitForStarted());
    ASSERT_TRUE(service.waitForReadyRead(20000));
    const QByteArray line = service.readLine().trimmed();
    ASSERT_TRUE(line.startsWith("kxserver: listening on ")) << line.toStdString();
    const QString url = QString::fromUtf8(line.mid(23));

    ASSERT_TRUE(LaunchHost({"--server", url}, SignInTitle));
    x.waitActive(SignInTitle, 5000);
    Shot("sign-in");
    // The server is filled in from the command line; the user name has the focus.
    x.type("clerk");
    x.key("Tab");
    x.type(QString::fromUtf8(ClerkPassword));
    x.key("Return");
    const std::optional<WindowInfo> w = x.waitWindow(MainTitle, 20000);
    ASSERT_TRUE(w) << "the main window after sign-in";
    main = *w;
    x.waitActive(MainTitle, 5000);
    x.settle();
    Shot("signed-in");
    x.key("alt+F4");
    EXPECT_TRUE(HostEndsCleanly());

    service.terminate();
    ASSERT_TRUE(service.waitForFinished(20000));
    EXPECT_EQ(service.exitCode(), 0);
    const QByteArray log = readFile(accessLog);
    EXPECT_TRUE(log.contains("user=clerk request=signin status=200")) << log.toStdString();
    EXPECT_TRUE(log.contains("user=clerk request=ETFQSXXSZ_List status=200 result=0"))
        << "the list was read as the clerk: " << log.toStdString();
    const QByteArray ini = readFile(home + "/.config/kxhost/kxhost.ini");
    EXPECT_TRUE(ini.contains("User=clerk")) << ini.toStdString();
    EXPECT_TRUE(ini.contains(url.toUtf8())) << ini.toStdString();
    EXPECT_FALSE(ini.contains(ClerkPassword)) << "never the password";
}
