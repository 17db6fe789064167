// This executable runs without a QApplication, as `kxhost --request` does.
#include "hostlib/Kxwinutils.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

TEST(KxMsgBoxWithoutWidgets, AnswersAsEscapeWithoutShowing)
{
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    ASSERT_FALSE(kxlib::CurrentMsgBoxHook());
    EXPECT_EQ(kxlib::kxMsgBox("请确认是否删除当前所选的记录？", "确认删除", 289), kxlib::IDCANCEL);
    EXPECT_EQ(kxlib::kxMsgBox("券商代码重复", "新建ETF券商信息设置记录", 48), kxlib::IDOK);
    EXPECT_EQ(kxlib::kxMsgBox("x", "y", kxlib::MB_YESNO), kxlib::IDNO);
}
