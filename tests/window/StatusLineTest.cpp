// The status line under the list, in the main window on the demo database: the records shown
// and ticked as the user ticks and searches, a search that hides every row, and the signed-in
// user and server when the host works against a service.
#include "broker/ETFQSXXSZ.h"

#include "hostlib/Dllinterface.h"
#include "hostlib/HostSession.h"
#include "hostlib/Kxctrls.h"
#include "hostlib/Kxobjutils.h"
#include "hostlib/Kxwinutils.h"
#include "listframe/Base_ListFrame.h"
#include "runtime/ui/StdCtrls.h"
#include "tests/support/TestSupport.h"
#include "tests/window/WindowFixture.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

using namespace kxrt;
using namespace kxmod;

namespace {

class StatusLine : public kxtest::DemoWindow
{
protected:
    void SetUp() override
    {
        DemoWindow::SetUp();
        ASSERT_NO_FATAL_FAILURE(Open());
        ASSERT_TRUE(kxtest::WaitFor([this] {
            frame = window->SelectedFrame();
            return frame && frame->dsData->DataSet() && frame->dsData->DataSet()->RecordCount();
        }));
    }
    void TearDown() override
    {
        window.reset();
        kxlib::SetHostSession({});
        DemoWindow::TearDown();
    }
    // What the line shows after the idle pass that follows the user's input.
    QString Counts() const
    {
        Application->UpdateActions();
        return window->StatusLine->lblCount->Caption();
    }

    TBaseListFrame *frame = nullptr;
};

TEST_F(StatusLine, CountsWhatIsShownAndTickedAndSaysWhenTheSearchFindsNothing)
{
    // Under the list, across the window.
    EXPECT_EQ(window->StatusLine->Align(), alBottom);
    EXPECT_GE(window->StatusLine->geometry().top(), frame->geometry().bottom());

    const int all = frame->dsData->DataSet()->RecordCount();
    EXPECT_EQ(Counts(), QStringLiteral("共 %1 条，已选 0 条").arg(all));
    frame->Selection()->Add(frame->GetNodeID());
    frame->dsData->DataSet()->Next();
    frame->Selection()->Add(frame->GetNodeID());
    EXPECT_EQ(Counts(), QStringLiteral("共 %1 条，已选 2 条").arg(all));

    // A search narrows what is shown (and keeps only the ticks it shows); one that finds
    // nothing says so; clearing it shows every record again.
    auto search = [this](const QString &text) {
        window->cbbPosType->SetItemIndex(text.toInt() ? 0 : 1); // 券商代码 for numbers
        window->edtName->SetText(text);
    };
    search(QStringLiteral("102")); // 1020, 1021 and 1025 of the demo brokers
    EXPECT_EQ(Counts(), QStringLiteral("共 3 条，已选 0 条"));
    frame->Selection()->Add(frame->GetNodeID());
    EXPECT_EQ(Counts(), QStringLiteral("共 3 条，已选 1 条"));
    search(QStringLiteral("没有这样的券商"));
    EXPECT_EQ(Counts(), QStringLiteral("无匹配记录，已选 0 条"));
    search(QString());
    EXPECT_EQ(Counts(), QStringLiteral("共 %1 条，已选 0 条").arg(all));
    EXPECT_TRUE(window->StatusLine->lblSession->Caption().isEmpty()) << "one machine: no session";
}

TEST_F(StatusLine, ShowsWhoIsSignedInWhere)
{
    kxlib::SetHostSession({QStringLiteral("clerk"), QStringLiteral("https://kx.example:8443")});
    Counts();
    EXPECT_EQ(window->StatusLine->lblSession->Caption(),
              QStringLiteral("用户：clerk　服务器：https://kx.example:8443"));
}

} // namespace
