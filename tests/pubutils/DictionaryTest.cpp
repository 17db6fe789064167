// FillDictionary through the real kxCommon and the real server.

#include "module/kxPubUtils.h"
#include "runtime/rtl/Strings.h"
#include "tests/pubutils/HostLibraries.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

using kxmod::FillDictionary;

namespace {

// One dictionary request and what both lists must hold after it.
struct DictCase
{
    const char *name;
    QString kind;
    // Three states: without a value the call leaves the flag out and so tests the default of the
    // kind; true or false is passed on.
    std::optional<bool> showCodes;
    int count;
    QStringList codes;
    QStringList names;
};

// googletest finds this overload through the type's namespace and prints the case name in its
// messages, instead of the bytes of the struct.
void PrintTo(const DictCase &c, std::ostream *os)
{
    *os << c.name;
}

class FillDictionaryTest : public kxtest::HostLibrariesTest,
                           public ::testing::WithParamInterface<DictCase>
{
};
// A separate fixture without a parameter: googletest does not allow TEST_F on a class that has
// WithParamInterface.
class DictionaryServiceTest : public kxtest::HostLibrariesTest
{
};

const QStringList memberCodes = {"1", "2", "3", "4"};
const QStringList memberNames = {"上交所会员", "深交所会员", "沪深两所会员", "非会员"};

} // namespace

TEST_P(FillDictionaryTest, NamesCarryTheirCodesWhereTheKindOrTheFlagSays)
{
    const DictCase &c = GetParam();
    session.login("clerk");
    kxrt::TStringList codes, names;
    // The planted entries show which way it went: a filled dictionary must replace them, an empty
    // one must leave them standing.
    codes.Add("old");
    names.Add("旧");
    const int n = c.showCodes ? FillDictionary(c.kind, &codes, &names, *c.showCodes)
                              : FillDictionary(c.kind, &codes, &names);
    EXPECT_EQ(n, c.count);
    EXPECT_EQ(codes.ToStringList(), c.codes);
    EXPECT_EQ(names.ToStringList(), c.names);
    EXPECT_EQ(codes.UpdateCount(), 0) << "every update is ended";
    EXPECT_EQ(names.UpdateCount(), 0);
    EXPECT_TRUE(messages.empty());
}

// A shown code is put before the name with an underscore: code 1 and 上交所会员 become 1_上交所会员. The
// codes list itself stays bare either way.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FillDictionaryTest,
    ::testing::Values(
        // The clerk sees fund sets 1 to 3; account-set dictionaries show codes by default.
        DictCase{"fund_sets_default",
                 "基金账套",
                 std::nullopt,
                 3,
                 {"1", "2", "3"},
                 {"1_沪深300ETF", "2_中证500ETF", "3_创业板ETF"}},
        DictCase{"user_sets_default",
                 "用户账套",
                 std::nullopt,
                 3,
                 {"1", "2", "3"},
                 {"1_沪深300ETF", "2_中证500ETF", "3_创业板ETF"}},
        DictCase{"user_sets_without",
                 "用户账套",
                 false,
                 3,
                 {"1", "2", "3"},
                 {"沪深300ETF", "中证500ETF", "创业板ETF"}},
        DictCase{"member_types_default", "券商会员类型", std::nullopt, 4, memberCodes, memberNames},
        DictCase{"member_types_with",
                 "券商会员类型",
                 true,
                 4,
                 memberCodes,
                 {"1_上交所会员", "2_深交所会员", "3_沪深两所会员", "4_非会员"}},
        // No entries: the lists are left as they were and nothing is renamed.
        DictCase{"empty_dictionary", "无此字典", true, 0, {"old"}, {"旧"}},
        DictCase{"management_sets_unseen", "管理账套", std::nullopt, 0, {"old"}, {"旧"}}),
    [](const auto &p) { return std::string(p.param.name); });

TEST_F(DictionaryServiceTest, EitherListMayBeMissing)
{
    session.login("admin");
    kxrt::TStringList names;
    // The flag asks for codes, yet the names come back bare: the prefix is taken from the codes
    // list, and here there is none.
    EXPECT_EQ(FillDictionary("券商会员类型", nullptr, &names, true), 4);
    EXPECT_EQ(names.ToStringList(), memberNames) << "no codes to put in front";
    kxrt::TStringList codes;
    // The admin sees one management set, number 6, while the clerk in the table above gets none
    // for the same kind.
    EXPECT_EQ(FillDictionary("管理账套", &codes, nullptr), 1);
    EXPECT_EQ(codes.ToStringList(), QStringList{"6"});
}

TEST_F(DictionaryServiceTest, ARefusingServerIsShownAndChangesNothing)
{
    session.login("admin");
    // Logging out after the login leaves a server that can be reached but refuses the request,
    // unlike the test below where the library itself is hidden.
    session.logout();
    kxrt::TStringList codes, names;
    codes.Add("old");
    EXPECT_EQ(FillDictionary("券商会员类型", &codes, &names), 0);
    EXPECT_EQ(codes.ToStringList(), QStringList{"old"});
    // An assertion that ends the test, because the next lines read messages[0].
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].flags, kxlib::MB_ICONERROR);
    EXPECT_FALSE(messages[0].text.isEmpty());
}

TEST_F(DictionaryServiceTest, UpdatesAreEndedAlsoWhenTheHostFunctionThrows)
{
    session.logout();
    // The refusal's message box fails: the error leaves through FillDictionary.
    const kxlib::MsgBoxHook previous =
        kxlib::SetMsgBoxHook([](const QString &, const QString &, int) -> int {
            throw std::runtime_error("no screen");
        });
    kxrt::TStringList codes, names;
    // EXPECT_THROW and not ASSERT_THROW: the test must go on after a failure, or the throwing hook
    // would stay installed for later tests.
    EXPECT_THROW(FillDictionary("券商会员类型", &codes, &names), std::runtime_error);
    kxlib::SetMsgBoxHook(previous);
    // A count above 0 would mean that the exception had skipped the end of an update, leaving the
    // list in its updating state.
    EXPECT_EQ(codes.UpdateCount(), 0);
    EXPECT_EQ(names.UpdateCount(), 0);
}

TEST_F(DictionaryServiceTest, WithoutTheHostLibraryNothingHappensAndNothingIsShown)
{
    session.login("admin");
    hideHostLibraries();
    kxrt::TStringList codes, names;
    codes.Add("old");
    names.Add("旧");
    // The result is 0 as with a refusal, but without a message: a missing library is passed over
    // in silence.
    EXPECT_EQ(FillDictionary("基金账套", &codes, &names), 0);
    EXPECT_EQ(codes.ToStringList(), QStringList{"old"});
    EXPECT_EQ(names.ToStringList(), QStringList{"旧"});
    EXPECT_TRUE(messages.empty());

    // Looked up on every call: the library found again serves again.
    kxlib::SetLibrarySearchPath({});
    // The admin's five sets, against the three the clerk sees in the table above.
    EXPECT_EQ(FillDictionary("基金账套", &codes, &names), 5) << "four ETF sets and one fund";
}
