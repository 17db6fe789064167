// The kept rights behind the edit and delete buttons: they must follow every change of the
// ticked records, of the rows and of the account sets' rights, and be decided again only then.
#include "broker/ETFQSXXSZ_Rights.h"

#include "hostlib/Kxobjutils.h"
#include "listframe/Base_ListFrame.h"
#include "runtime/data/ADODataSet.h"
#include "runtime/data/Recordset.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace kxrt;
using namespace kxmod;

namespace {

constexpr int kEdit = 1, kDelete = 2;

std::shared_ptr<RecordsetData> Rows(std::initializer_list<std::pair<int, int>> idAndSet,
                                    bool withSets = true)
{
    auto field = [](const char *name) {
        FieldInfo f;
        f.name = QString::fromUtf8(name);
        f.type = FieldType::Integer;
        return f;
    };
    std::vector<FieldInfo> fields{field("L_ID")};
    if (withSets)
        fields.push_back(field("L_ZTBH"));
    auto data = std::make_shared<RecordsetData>(std::move(fields));
    for (const auto &[id, set] : idAndSet) {
        data->appendInt(0, id);
        if (withSets)
            data->appendInt(1, set);
        data->endRow();
    }
    return data;
}

class TickedRights : public ::testing::Test
{
protected:
    void SetUp() override
    {
        frame.OnRefresh = TRefreshEvent(&frame, [this](TDataSet *&d) {
            ds.SetRecordset(Recordset::create(rows));
            d = &ds;
        });
        frame.SetLookField(QStringLiteral("L_ID"));
        Show(Rows({{11, 1}, {12, 2}, {13, 1}, {14, 2}}));
        frame.SetMultiSelect(true);
        frame.Selection()->Clear();
    }
    void TearDown() override
    {
        frame.OnRefresh = nullptr;
        frame.dsData->SetDataSet(nullptr);
    }
    void Show(std::shared_ptr<RecordsetData> r)
    {
        rows = std::move(r);
        frame.RefreshCurrent();
    }
    bool Delete() { return Ask(kDelete, false); }
    bool Edit() { return Ask(kEdit, true); }
    bool Ask(int bit, bool exactlyOne)
    {
        const std::optional<bool> r = rights.Allowed(&frame, bit, exactlyOne, [this] {
            ++fullChecks;
            return fullCheckAnswer;
        });
        EXPECT_TRUE(r.has_value());
        return r.value_or(false);
    }
    void Tick(int id) { frame.Selection()->Add(Variant(id)); }
    void Untick(int id) { frame.Selection()->Delete(frame.Selection()->IndexOf(Variant(id))); }

    // Set 1: edit only; set 2: edit and delete; any other set: nothing.
    std::map<QString, int> grants{{QStringLiteral("1"), kEdit},
                                  {QStringLiteral("2"), kEdit | kDelete}};
    quint64 grantState = 0;
    int fullChecks = 0;
    bool fullCheckAnswer = false;
    TTickedRights rights{[this](const QString &id) {
                             const auto it = grants.find(id);
                             return it == grants.end() ? 0 : it->second;
                         },
                         [this] { return grantState; }};
    std::shared_ptr<RecordsetData> rows;
    TADODataSet ds;
    TBaseListFrame frame;
};

} // namespace

TEST_F(TickedRights, FollowTheTickedRecordsAndAreKeptWhileTheyStay)
{
    EXPECT_FALSE(Delete());
    EXPECT_FALSE(Edit());

    Tick(11); // set 1
    EXPECT_TRUE(Edit());
    EXPECT_FALSE(Delete());
    const int decided = rights.Decisions();
    for (int pass = 0; pass < 3; ++pass) {
        EXPECT_TRUE(Edit());
        EXPECT_FALSE(Delete());
    }
    EXPECT_EQ(rights.Decisions(), decided) << "nothing changed: nothing decided again";

    Tick(12); // set 2
    EXPECT_FALSE(Edit()) << "two ticked";
    EXPECT_TRUE(Delete());
    Untick(12);
    EXPECT_FALSE(Delete());
    EXPECT_TRUE(Edit());

    Tick(99); // not among the rows
    EXPECT_FALSE(Delete());
    frame.Selection()->Clear();
    Tick(99);
    EXPECT_FALSE(Edit());
    frame.Selection()->Clear();
    Tick(14);
    Tick(13);
    EXPECT_TRUE(Delete()) << "one of several may go";
    EXPECT_EQ(fullChecks, 0);
}

TEST_F(TickedRights, FollowTheAccountSetsRights)
{
    Tick(13); // set 1
    EXPECT_FALSE(Delete());
    grants[QStringLiteral("1")] = kEdit | kDelete;
    EXPECT_FALSE(Delete()) << "the state did not say so yet";
    ++grantState;
    EXPECT_TRUE(Delete());
    grants[QStringLiteral("1")] = 0;
    ++grantState;
    EXPECT_FALSE(Delete());
    EXPECT_FALSE(Edit());
}

TEST_F(TickedRights, FollowTheRows)
{
    Tick(12); // set 2
    EXPECT_TRUE(Delete());

    // Deleted through the data set: no longer among the rows.
    ASSERT_TRUE(ds.Locate(QStringLiteral("L_ID"), 12));
    ds.Delete();
    EXPECT_FALSE(Delete());
    EXPECT_FALSE(Edit());

    // A refresh brings 12 back, now in set 1, then in set 2 again, and sorted: the same rows
    // in another order decide alike.
    frame.Selection()->Clear();
    Tick(12);
    Show(Rows({{12, 1}, {11, 2}}));
    ASSERT_EQ(frame.Selection()->Count(), 1);
    EXPECT_FALSE(Delete());
    EXPECT_TRUE(Edit());
    Show(Rows({{11, 1}, {12, 2}}));
    EXPECT_TRUE(Delete());
    ds.SetSort(QStringLiteral("L_ID DESC"));
    EXPECT_TRUE(Delete());

    // Rows without account sets are decided by the window's full check, and kept as well.
    Show(Rows({{12, 0}}, /*withSets=*/false));
    fullCheckAnswer = true;
    EXPECT_TRUE(Delete());
    EXPECT_TRUE(Delete());
    EXPECT_EQ(fullChecks, 1);
}

// A large selection is decided by the first ticked row that may go, and a small one by the
// keys gathered first: both give what a walk over every row gives.
TEST_F(TickedRights, LargeAndSmallSelectionsDecideAlike)
{
    std::shared_ptr<RecordsetData> many = Rows({});
    for (int i = 1; i <= 7000; ++i) {
        many->appendInt(0, i);
        many->appendInt(1, i == 6999 ? 2 : 1);
        many->endRow();
    }
    Show(many);
    frame.Selection()->Clear();
    for (int i = 1; i <= 7000; ++i)
        Tick(i);
    EXPECT_TRUE(Delete()) << "6999 is in set 2";
    Untick(6999);
    EXPECT_FALSE(Delete());
    frame.Selection()->Clear();
    Tick(5);
    Tick(6999);
    EXPECT_TRUE(Delete());
    Untick(6999);
    frame.Selection()->Add(Variant(QStringLiteral("6999"))); // a text that reads as the id
    EXPECT_TRUE(Delete());
}
