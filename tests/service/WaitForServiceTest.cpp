// The window host waiting for a kxserver that stopped answering (SIGSTOP): the request waits
// on its network thread behind the real wait window, and 取消 in it abandons the answer. A
// read says its rows were not shown; a write says it may or may not have been saved, and the
// host hears that the list must be read again.

#include "ServiceHarness.h"

#include "host/ServiceSignIn.h"
#include "host/SignInDialog.h"
#include "hostlib/Dllinterface.h"
#include "hostlib/Kxiniutils.h"
#include "hostlib/Kxwaitrequest.h"
#include "runtime/ui/Buttons.h"
#include "server/service/ServiceProtocol.h"
#include "tests/support/ProcessSignals.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using kxhost::ServiceSignIn;
using kxhost::SignInDialog;
using kxtest::signalAndWait;

class WaitForServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kxlib::SetIniFilename(m_service.filePath("kxhost.ini"));
        ASSERT_TRUE(m_service.start({"--failed-signin-delay", "0"}))
            << m_service.startError().toStdString();
        ServiceSignIn::setDialogHook([](SignInDialog &dialog) {
            kxtest::ShowActive(&dialog);
            QTest::keyClicks(dialog.userEdit(), "clerk");
            QTest::keyClicks(dialog.passwordEdit(), kxtest::ClerkPassword);
            QTest::keyClick(dialog.passwordEdit(), Qt::Key_Return);
            return dialog.result();
        });
    }
    void TearDown() override
    {
        ::kill(pid_t(m_service.pid()), SIGCONT);
        kxlib::SetIniFilename(QString());
        ServiceSignIn::setDialogHook(nullptr);
    }

    kxtest::ServiceHarness m_service;
};

// Presses 取消 in the wait window once it shows, as a person does; counts what it saw.
struct CancelWhenShown
{
    QTimer timer;
    int shown = 0;
    QString text;
    bool cancelInside = false; // 取消 whole inside the window, where a person can click it
    bool okShown = true;
    CancelWhenShown()
    {
        timer.setInterval(50);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            kxlib::TkxWaitRequestForm *form = kxlib::WaitRequestWindow();
            if (!form || !form->isVisible())
                return;
            ++shown;
            text = form->Text();
            const QRect cancelAt(form->BBtnCancel->mapTo(form, QPoint(0, 0)),
                                 form->BBtnCancel->size());
            cancelInside = form->BBtnCancel->isVisible() && form->rect().contains(cancelAt);
            okShown = form->BBtnOK->isVisible();
            timer.stop();
            QTest::mouseClick(form->BBtnCancel->ButtonWidget(), Qt::LeftButton);
        });
        timer.start();
    }
};

TEST_F(WaitForServiceTest, CancelAbandonsAReadOrAWriteOfAStoppedService)
{
    ServiceSignIn host(m_service.url(), QString());
    ASSERT_TRUE(host.signIn(QString()));
    int rereads = 0;
    host.onWriteInDoubt = [&rereads] { ++rereads; };
    const kxlib::RequestTransport previous = kxlib::SetRequestTransport(host.transport());

    struct Case
    {
        const char *request;
        const char *params;
        const char *says;
        int rereads; // what the host is told to read again
    };
    const Case cases[] = {
        {"ETFQSXXSZ_List", "<param FundID=\"1\"/>", "本次读取的数据未显示", 0},
        {"ETFQSXXSZ_Add",
         "<Param id=\"\" FundID=\"1\" qsdm=\"Q001\" qsmc=\"等待\" xwhy=\"X\" bfjzh=\"\" "
         "qshylx=\"\"/>",
         "不能确定是否已保存", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.request);
        rereads = 0;
        ASSERT_TRUE(signalAndWait(m_service.pid(), SIGSTOP));
        CancelWhenShown cancel;
        QElapsedTimer waited;
        waited.start();
        kxrt::Variant answer;
        QString error;
        const int result = kxlib::BussinessMethod(c.request, c.params, answer, error);
        EXPECT_EQ(cancel.shown, 1) << "the wait window did not show";
        EXPECT_TRUE(cancel.cancelInside) << "取消 is not where the window shows it";
        EXPECT_FALSE(cancel.okShown) << "nothing to confirm while waiting";
        EXPECT_TRUE(cancel.text.contains(m_service.url())) << cancel.text.toStdString();
        EXPECT_EQ(result, kxservice::protocol::ErrorService);
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.says))) << error.toStdString();
        EXPECT_TRUE(answer.isEmpty());
        EXPECT_EQ(rereads, c.rereads);
        // Far inside the client's own answer time (60 s): 取消 ended the wait.
        EXPECT_LT(waited.elapsed(), 30000);
        EXPECT_EQ(kxlib::WaitRequestWindow(), nullptr) << "the wait window stayed";
        ASSERT_TRUE(signalAndWait(m_service.pid(), SIGCONT));
        // The service goes on, and the next request is answered as always.
        EXPECT_EQ(kxlib::BussinessMethod("ETFQSXXSZ_List", "<param FundID=\"1\"/>", answer, error),
                  0)
            << error.toStdString();
    }
    kxlib::SetRequestTransport(previous);
}

} // namespace
