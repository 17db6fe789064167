/*
 * Checks how BussinessMethod hands a named request to the current transport and brings back its
 * result code, answer and error text, including when there is no transport or it throws. The
 * transport is state shared by the whole process, so a test installs its own through a
 * TransportScope or puts the former one back by hand. A last test covers how GetVarValue wraps
 * plain values as variants.
 */
#include "hostlib/Dllinterface.h"

#include "tests/support/TestSupport.h"
#include "tests/support/TransportScope.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace kxlib;

namespace {

using kxtest::TransportScope;

} // namespace

TEST(BussinessMethod, WithoutTransportFailsAndSaysSo)
{
    TransportScope scope(nullptr);
    // Both outputs start with old content, so the checks show that a failed call empties the
    // answer and replaces the error.
    kxrt::Variant answer = "stale";
    QString error = "stale";
    EXPECT_LT(BussinessMethod("ETFQSXXSZ_List", "<param/>", answer, error), 0);
    EXPECT_TRUE(answer.isEmpty());
    EXPECT_TRUE(error.contains("ETFQSXXSZ_List")) << error.toStdString();
    EXPECT_NE(error, "stale");
}

TEST(BussinessMethod, PassesRequestAndAnswerThrough)
{
    QString seenName, seenParams;
    TransportScope scope(
        [&](const QString &name, const QString &params, QByteArray &answer, QString &error) {
            seenName = name;
            seenParams = params;
            answer = "<xml>账套</xml>";
            error = name == "bad" ? QStringLiteral("券商代码重复") : QString();
            // Neither code is a plain 0 or -1, so the checks notice if a result is reduced to
            // success or failure on the way.
            return name == "bad" ? -3 : 7;
        });
    kxrt::Variant answer;
    QString error;
    EXPECT_EQ(BussinessMethod("ETFQSXXSZ_Item", "<Params id=\"1\"/>", answer, error), 7);
    EXPECT_EQ(seenName, "ETFQSXXSZ_Item");
    EXPECT_EQ(seenParams, "<Params id=\"1\"/>");
    // The answer arrives as a byte string, with the UTF-8 bytes exactly as the transport wrote
    // them.
    EXPECT_EQ(answer.type(), kxrt::varString);
    EXPECT_EQ(answer.toBytes(), QByteArray("<xml>账套</xml>"));
    EXPECT_TRUE(error.isEmpty());

    EXPECT_EQ(BussinessMethod("bad", "", answer, error), -3);
    EXPECT_EQ(error, QStringLiteral("券商代码重复"));
}

TEST(BussinessMethod, ExceptionsFromTheTransportBecomeFailures)
{
    {
        // The return type must be spelled out: a body that only throws would be deduced as void,
        // which does not fit a transport returning int.
        TransportScope scope([](const QString &, const QString &, QByteArray &, QString &) -> int {
            throw std::runtime_error("数据库已锁定");
        });
        kxrt::Variant answer;
        QString error;
        EXPECT_LT(BussinessMethod("X", "", answer, error), 0);
        EXPECT_EQ(error, QStringLiteral("数据库已锁定"));
    }
    {
        // An int carries no message, so only some non-empty error text can be expected here.
        TransportScope scope(
            [](const QString &, const QString &, QByteArray &, QString &) -> int { throw 42; });
        kxrt::Variant answer;
        QString error;
        EXPECT_LT(BussinessMethod("X", "", answer, error), 0);
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(BussinessMethod, TransportCanBeReadAndRestored)
{
    auto mine = [](const QString &, const QString &, QByteArray &, QString &) { return 1; };
    const RequestTransport before = SetRequestTransport(mine);
    EXPECT_TRUE(bool(CurrentRequestTransport()));
    // Restored before the first ASSERT, so a failure there cannot leave the test's transport
    // installed for later tests.
    const RequestTransport replaced = SetRequestTransport(before);
    ASSERT_TRUE(bool(replaced));
    QByteArray a;
    QString e;
    // Calling the returned transport identifies it: only the lambda above answers 1.
    EXPECT_EQ(replaced("", "", a, e), 1);
    // Compared with the former state, as there may or may not have been a transport before the
    // test.
    EXPECT_EQ(bool(CurrentRequestTransport()), bool(before));
}

TEST(GetVarValue, ItemsBecomeTheirVariants)
{
    EXPECT_EQ(GetVarValue("vc_qsdm").toString(), "vc_qsdm");
    EXPECT_EQ(GetVarValue(QStringLiteral("l_ztbh")).type(), kxrt::varUString);
    EXPECT_EQ(GetVarValue(3).toInt(), 3);
    EXPECT_EQ(GetVarValue(2.5).toDouble(), 2.5);
    // A bool must keep its own type and not turn into the integer 1.
    EXPECT_EQ(GetVarValue(true).type(), kxrt::varBoolean);
    EXPECT_TRUE(GetVarValue(kxrt::Null).isNull());
}
