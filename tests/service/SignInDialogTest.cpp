// The window host's sign-in: the dialog driven with real input, and the host's transport
// asking for the password again when a real kxserver ends the session.

#include "ServiceHarness.h"

#include "host/ServiceSignIn.h"
#include "host/SignInDialog.h"
#include "hostlib/Dllinterface.h"
#include "hostlib/Kxiniutils.h"
#include "server/service/ServiceProtocol.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

namespace {

using kxhost::ServiceSignIn;
using kxhost::SignInDialog;

class SignInDialogTest : public ::testing::Test
{
protected:
    // The remembered server and user land in a file in the harness's own folder, which iniText
    // reads back.
    void SetUp() override { kxlib::SetIniFilename(m_service.filePath("kxhost.ini")); }
    void TearDown() override
    {
        // Both settings are static and outlive the fixture. A hook left in place would hold
        // references to locals of a finished test body, so it is dropped here even when an
        // assertion ended the test early.
        kxlib::SetIniFilename(QString());
        ServiceSignIn::setDialogHook(nullptr);
    }
    QByteArray iniText() const
    {
        QFile f(m_service.filePath("kxhost.ini"));
        // A file that can't be opened reads as empty, so a check that some text is absent needs a
        // check beside it that other text is present.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    kxtest::ServiceHarness m_service;
};

// Types the password and presses Enter, as a person does.
void typePasswordAndEnter(SignInDialog &dialog, const QString &password)
{
    QTest::keyClicks(dialog.passwordEdit(), password);
    QTest::keyClick(dialog.passwordEdit(), Qt::Key_Return);
}

TEST_F(SignInDialogTest, AskedUntilTheServiceTakesThePasswordWhichIsNeverRemembered)
{
    int calls = 0;
    SignInDialog dialog(
        "https://kx.example:8443", "clerk", {},
        [&](const QString &server, const QString &user, const QString &password, QString &error) {
            // This callback stands for the service: 0 accepts the password, while -9 refuses it
            // and hands back the text the dialog must show.
            ++calls;
            EXPECT_EQ(server, "https://kx.example:8443");
            EXPECT_EQ(user, "clerk");
            if (password == "right-password")
                return 0;
            error = QStringLiteral("用户名或密码错误");
            return -9;
        });
    kxtest::ShowActive(&dialog);
    EXPECT_EQ(QApplication::focusWidget(), dialog.passwordEdit()) << "server and user are known";

    QTest::mouseClick(dialog.signInButton(), Qt::LeftButton);
    EXPECT_EQ(calls, 0) << "an empty password is not sent";
    EXPECT_EQ(dialog.messageLabel()->text(), QStringLiteral("请输入密码"));

    typePasswordAndEnter(dialog, "wrong");
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.messageLabel()->text(), QStringLiteral("用户名或密码错误"));
    EXPECT_TRUE(dialog.passwordEdit()->text().isEmpty()) << "cleared after each attempt";

    typePasswordAndEnter(dialog, "right-password");
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const QByteArray ini = iniText();
    EXPECT_TRUE(ini.contains("URL=https://kx.example:8443")) << ini.data();
    EXPECT_TRUE(ini.contains("User=clerk")) << ini.data();
    // An empty file would pass this check too; the two before it prove that the sign-in was
    // written.
    EXPECT_FALSE(ini.contains("right-password"));
}

TEST_F(SignInDialogTest, AnEndedSessionAsksForThePasswordAndTheRequestGoesThrough)
{
    ASSERT_TRUE(m_service.start({"--idle-timeout", "2", "--failed-signin-delay", "0"}))
        << m_service.startError().toStdString();
    // Stored before the host is built with an empty server and user, so signIn has to take both
    // from the ini file.
    kxhost::rememberSignIn(m_service.url(), "clerk");
    QStringList reasons;
    ServiceSignIn::setDialogHook([&](SignInDialog &dialog) {
        // Read before anything is typed, because an attempt can replace the label's text. The
        // first entry belongs to signIn, the second to the expired session.
        reasons << dialog.messageLabel()->text();
        kxtest::ShowActive(&dialog);
        typePasswordAndEnter(dialog, kxtest::ClerkPassword);
        return dialog.result();
    });
    ServiceSignIn host{QString(), QString()};
    ASSERT_TRUE(host.signIn(QString())) << "the remembered server and user serve";

    // The transport setting outlives this test's local host, so the previous one is kept and put
    // back before the ASSERT below, which could leave the function early.
    const kxlib::RequestTransport previous = kxlib::SetRequestTransport(host.transport());
    kxrt::Variant answer;
    QString error;
    EXPECT_EQ(kxlib::BussinessMethod("ETFQSXXSZ_List", "<param FundID=\"1\"/>", answer, error), 0)
        << error.toStdString();
    // 3.2 seconds without a request exceeds the 2-second idle limit, so the next call meets an
    // ended session. It must still return 0, with the new sign-in happening inside the call.
    QThread::msleep(3200);
    EXPECT_EQ(kxlib::BussinessMethod("ETFQSXXSZ_List", "<param FundID=\"1\"/>", answer, error), 0)
        << error.toStdString();
    kxlib::SetRequestTransport(previous);
    // One dialog for signIn and one after the pause. A third would mean that a request asked while
    // its session was still good; fewer than two would make the index below invalid.
    ASSERT_EQ(reasons.size(), 2);
    EXPECT_EQ(reasons[1], QStringLiteral("登录已过期，请重新登录"));
}

TEST_F(SignInDialogTest, CancellingTheDialogLeavesTheHostSignedOut)
{
    ASSERT_TRUE(m_service.start({"--failed-signin-delay", "0"}));
    ServiceSignIn::setDialogHook([](SignInDialog &dialog) {
        kxtest::ShowActive(&dialog);
        QTest::keyClick(dialog.passwordEdit(), Qt::Key_Escape);
        return dialog.result();
    });
    // The server is given but the user is not, and Escape closes the dialog before any password is
    // entered.
    ServiceSignIn host(m_service.url(), QString());
    EXPECT_FALSE(host.signIn(QString()));
    QByteArray answer;
    QString error;
    // The transport is called directly, without being installed. The hook is still set, so a
    // dialog opened by this call would be cancelled as well.
    EXPECT_EQ(host.transport()("ETFQSXXSZ_List", "<param FundID=\"1\"/>", answer, error),
              kxservice::protocol::ErrorSession);
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
