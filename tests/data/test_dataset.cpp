/*
 * Drives TADODataSet and its fields, data source and links over small in-memory recordsets,
 * checking what a form's controls would see. The fixture chains data set, source and counting link
 * before it loads the broker rows, then clears the counters, so a test starts on the first record
 * with nothing counted. Tests act on the data set and read the result back through the current
 * record's L_ID, the link's counters or the underlying Recordset, which has a filter and a cursor
 * of its own that must agree with the data set. The lifetime test builds its own objects, because
 * it destroys them in a chosen order.
 */
#include "TestRows.h"

#include "runtime/data/ADODataSet.h"
#include "runtime/data/Fields.h"

#include <gtest/gtest.h>

#include <memory>

using namespace kxrt;
using kxtest::field;

namespace {

// The rows are picked for their near misses: code 600030 is in sets 1 and 2, "Ab" and "ab" differ
// only in letter case, and the rate is 0 in record 11 but Null in 13 and 14. The decimals have
// scale 6, so 1500000 is 1.5. Ids and positions are written into the expectations below, so a
// changed or reordered row breaks many of them.
RecordsetPtr brokers()
{
    return kxtest::makeRecordset(
        {field("L_ID", FieldType::Integer), field("l_ztbh", FieldType::Integer),
         field("vc_qsdm", FieldType::WideString), field("vc_qsmc", FieldType::WideString),
         field("en_rate", FieldType::BCD, 6), field("hid", FieldType::Integer, 0, true)},
        {
            {10, 1, "600030", "中信证券", Decimal{1500000, 6}, 1},
            {11, 1, "600837", "海通证券", Decimal{0, 6}, 2},
            {12, 2, "600030", "中信证券 二", Decimal{1, 6}, 3},
            {13, 2, "Ab", "alpha", Variant::null(), 4},
            {14, 1, "ab", "ALPHA", Variant::null(), 5},
        });
}

// Counts what a control would be told.
struct CountingLink : TDataLink
{
    // The counters only grow, so an expectation counts from the last reset, in SetUp or in the
    // test itself.
    int active = 0, changed = 0, scrolled = 0;
    void ActiveChanged() override { ++active; }
    void DataSetChanged() override { ++changed; }
    void DataSetScrolled(int) override { ++scrolled; }
};

// The members are destroyed in reverse order: the link, then the source, then the data set, so
// observers go before what they observe.
struct Fixture : ::testing::Test
{
    TADODataSet ds;
    TDataSource src;
    CountingLink link;
    void SetUp() override
    {
        // The name is the prefix of the data set's error messages; the test of a missing field
        // expects it.
        ds.SetName(QStringLiteral("ADODataSet1"));
        src.SetDataSet(&ds);
        link.SetDataSource(&src);
        // The link is already attached here, so whatever it hears about the opening is wiped by
        // the reset that follows.
        ds.SetRecordset(brokers());
        link.active = link.changed = link.scrolled = 0;
    }
    // Tells where the cursor stands by content, not by position. Inside a TActiveRecordScope it
    // reads the scope's record.
    int id() const { return ds.FieldByName(QStringLiteral("L_ID"))->AsInteger(); }
};

} // namespace

TEST_F(Fixture, FieldClassesFollowTheKindsAndEnableBCD)
{
    // The flag decides only for the BCD column: an integer stays TIntegerField with it on, and a
    // text stays TWideStringField with it off.
    const struct
    {
        bool bcd;
        const char *name;
        const QMetaObject *cls;
    } cases[] = {
        {true, "en_rate", &TBCDField::staticMetaObject},
        {false, "en_rate", &TFloatField::staticMetaObject},
        {true, "L_ID", &TIntegerField::staticMetaObject},
        {false, "vc_qsmc", &TWideStringField::staticMetaObject},
    };
    for (const auto &c : cases) {
        ds.SetEnableBCD(c.bcd);
        // Looked up after the switch, because the class of the field depends on the flag just set.
        TField *f = ds.FieldByName(QString::fromLatin1(c.name));
        EXPECT_STREQ(f->metaObject()->className(), c.cls->className()) << c.name;
    }
    ds.SetEnableBCD(false);
    EXPECT_DOUBLE_EQ(ds.FieldByName(QStringLiteral("en_rate"))->Value().toDouble(), 1.5);
    ds.SetEnableBCD(true);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("en_rate"))->AsString(), QStringLiteral("1.5"));
    EXPECT_TRUE(dynamic_cast<TNumericField *>(ds.FieldByName(QStringLiteral("l_ztbh"))));

    // A hidden column has a definition that says so, and no field.
    const TFieldDef *hid = ds.FieldDefs().Find(QStringLiteral("HID"));
    ASSERT_TRUE(hid);
    EXPECT_TRUE(hid->Attributes & faHiddenCol);
    EXPECT_EQ(ds.FindField(QStringLiteral("hid")), nullptr);
    // Six columns less the hidden one.
    EXPECT_EQ(ds.FieldCount(), 5);
}

TEST_F(Fixture, FieldsByNameIgnoreCaseAndAMissingOneIsNamed)
{
    // Compares pointers: both spellings must lead to the same field object.
    EXPECT_EQ(ds.FieldByName(QStringLiteral("l_id")), ds.FindField(QStringLiteral("L_ID")));
    EXPECT_EQ(ds.FindField(QStringLiteral("nope")), nullptr);
    // Caught by hand because the message is checked too; FAIL() ends the test if nothing is
    // thrown.
    try {
        ds.FieldByName(QStringLiteral("vc_none"));
        FAIL();
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("ADODataSet1: Field 'vc_none' not found"));
    }
    EXPECT_EQ(ds.FieldByName(QStringLiteral("vc_qsmc"))->DisplayText(), QStringLiteral("中信证券"));
    EXPECT_TRUE(ds.FieldByName(QStringLiteral("vc_qsmc"))->DataSet() == &ds);
}

TEST_F(Fixture, LocateWithSeveralKeysLetterCaseAndPartialKeys)
{
    // With {600030, 2} record 10 fails on its set and 12 is found; with 3 no record fits both
    // keys. "AB" has no exact match, but without regard to case it finds 13 ("Ab"), which stands
    // before 14 ("ab"). A Null key finds 13 and not 11, whose rate is 0. The key "x" for an
    // integer column is a plain miss, not an error.
    const struct
    {
        const char *fields;
        // One field takes a plain value, several take an array with one value for each field in
        // the list.
        Variant values;
        TLocateOptions opts;
        int id; // 0: not found
    } cases[] = {
        {"L_ID", 12, 0, 12},
        {"l_id", QStringLiteral("13"), 0, 13},
        {"vc_qsdm;l_ztbh", VarArrayOf({QStringLiteral("600030"), 2}), 0, 12},
        {"vc_qsdm; L_ZTBH", VarArrayOf({QStringLiteral("600030"), 3}), 0, 0},
        {"vc_qsdm", QStringLiteral("ab"), 0, 14},
        {"vc_qsdm", QStringLiteral("AB"), 0, 0},
        {"vc_qsdm", QStringLiteral("AB"), loCaseInsensitive, 13},
        {"vc_qsmc", QStringLiteral("中信"), loPartialKey, 10},
        {"vc_qsmc;l_ztbh", VarArrayOf({QStringLiteral("中信"), 2}), loPartialKey, 12},
        {"vc_qsmc", QStringLiteral("alp"), loPartialKey | loCaseInsensitive, 13},
        {"en_rate", Variant::null(), 0, 13},
        {"L_ID", QStringLiteral("x"), 0, 0},
    };
    for (const auto &c : cases) {
        // Record 2 is id 11, which no case looks for, so a hit must move the cursor and a miss
        // shows as 11. The case that finds 10 also shows that the search does not start at the
        // cursor.
        ds.SetRecNo(2);
        const bool found = ds.Locate(QString::fromLatin1(c.fields), c.values, c.opts);
        EXPECT_EQ(found, c.id != 0) << c.fields;
        EXPECT_EQ(id(), c.id ? c.id : 11) << c.fields; // not found: the cursor stays
    }
    // An unknown field, or a single value for two fields, is an error and not a miss.
    EXPECT_THROW(ds.Locate(QStringLiteral("L_ID;nope"), VarArrayOf({1, 2})), EDatabaseError);
    EXPECT_THROW(ds.Locate(QStringLiteral("L_ID;l_ztbh"), 1), EDatabaseError);

    // The index follows the rows: after a delete and under a new order.
    ASSERT_TRUE(ds.Locate(QStringLiteral("L_ID"), 12));
    ds.Delete();
    EXPECT_FALSE(ds.Locate(QStringLiteral("L_ID"), 12));
    ds.SetSort(QStringLiteral("L_ID DESC"));
    ASSERT_TRUE(ds.Locate(QStringLiteral("L_ID"), 10));
    // With 12 deleted the descending order is 14, 13, 11, 10, so id 10 is fourth.
    EXPECT_EQ(ds.RecNo(), 4);
}

TEST_F(Fixture, RecNoBookmarksAndEnds)
{
    EXPECT_EQ(ds.RecNo(), 1);
    EXPECT_TRUE(ds.Bof());
    ds.Next();
    EXPECT_FALSE(ds.Bof());
    // From record 2 only three records follow, so the move is cut short, returns 3 and leaves the
    // cursor on record 5 with Eof set.
    EXPECT_EQ(ds.MoveBy(10), 3);
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(ds.RecNo(), 5);
    ds.SetRecNo(3);
    EXPECT_EQ(id(), 12);
    // A number past the end goes to the last record instead of failing.
    ds.SetRecNo(99);
    EXPECT_EQ(ds.RecNo(), 5);

    ds.SetRecNo(2);
    TBookmark b = ds.GetBookmark();
    ds.First();
    EXPECT_TRUE(ds.BookmarkValid(b));
    ds.GotoBookmark(b);
    EXPECT_EQ(id(), 11);
    // Leaves 12 and 13. The bookmark belongs to 11, which still exists but is out of view, and
    // that is enough to make it invalid.
    ds.SetFilter(QStringLiteral("l_ztbh = 2"));
    ds.SetFiltered(true);
    EXPECT_EQ(ds.RecordCount(), 2);
    EXPECT_FALSE(ds.BookmarkValid(b));
    EXPECT_THROW(ds.GotoBookmark(b), EDatabaseError);
    ds.FreeBookmark(b);
    EXPECT_TRUE(b.isNull());

    // A criterion that does not parse leaves the filter and the rows as they were.
    EXPECT_THROW(ds.SetFilter(QStringLiteral("vc_qsmc like 'a%b'")), ECriteriaError);
    EXPECT_EQ(ds.Filter(), QStringLiteral("l_ztbh = 2"));
    EXPECT_EQ(ds.RecordCount(), 2);
    // The data set and the recordset each report a filter, so both are asked.
    EXPECT_EQ(ds.Recordset()->Filter(), QStringLiteral("l_ztbh = 2"));
}

TEST_F(Fixture, LinksAreSilentWhileControlsAreDisabledAndToldOnceAfter)
{
    ds.Next();
    EXPECT_EQ(link.scrolled, 1);
    // Disabling nests: the first EnableControls below takes back one of the two calls and the link
    // must still hear nothing.
    ds.DisableControls();
    ds.DisableControls();
    EXPECT_TRUE(ds.ControlsDisabled());
    ds.Last();
    ds.Delete();
    ds.SetFilter(QStringLiteral("l_ztbh = 1"));
    ds.SetFiltered(true);
    ds.EnableControls();
    EXPECT_TRUE(ds.ControlsDisabled());
    // This 1 is the scroll from before the controls were disabled.
    EXPECT_EQ(link.scrolled + link.changed + link.active, 1);
    ds.EnableControls();
    EXPECT_FALSE(ds.ControlsDisabled());
    // The move, the deletion and the filter arrive together as one DataSetChanged, with no further
    // scroll.
    EXPECT_EQ(link.changed, 1);
    EXPECT_EQ(link.scrolled, 1);
    ds.EnableControls(); // unbalanced: nothing happens
    EXPECT_EQ(link.changed, 1);

    // A source switched off tells nothing; a closed data set is told as such.
    src.SetEnabled(false);
    ds.First();
    EXPECT_EQ(link.scrolled, 1);
    src.SetEnabled(true);
    ds.Close();
    // Only a lower bound, since switching the source off and on may be reported as a change of
    // activity as well as the closing.
    EXPECT_GE(link.active, 2);
    EXPECT_FALSE(link.Active());
}

TEST_F(Fixture, ThePaintScopeMakesARowActiveWithoutMovingOrTelling)
{
    ds.SetRecNo(2);
    link.scrolled = link.changed = 0;
    // Fetched before the scope opens: the same field object must read whichever record is active.
    TField *name = ds.FieldByName(QStringLiteral("vc_qsdm"));
    {
        TActiveRecordScope paint(&ds, 4);
        EXPECT_EQ(ds.RecNo(), 4);
        EXPECT_EQ(name->AsString(), QStringLiteral("Ab"));
        {
            // Scopes nest, and leaving the inner one returns to record 4, not to the cursor's
            // record 2.
            TActiveRecordScope inner(&ds, 1);
            EXPECT_EQ(id(), 10);
        }
        EXPECT_EQ(id(), 13);
        // The recordset's own cursor stays on 2 while RecNo says 4, so nothing has to be moved
        // back afterwards.
        EXPECT_EQ(ds.Recordset()->AbsolutePosition(), 2);
    }
    EXPECT_EQ(ds.RecNo(), 2);
    EXPECT_EQ(id(), 11);
    EXPECT_EQ(link.scrolled + link.changed, 0);
}

TEST_F(Fixture, DeletingWhileWalkingBackwardsVisitsEveryRecord)
{
    // The list filter's scan: from the last record, keep or delete, until Bof.
    auto rs = std::vector<std::vector<Variant>>();
    // The second column is 0 for the multiples of 3, from 3 to 198, which are the 66 records that
    // stay.
    for (int i = 1; i <= 200; ++i)
        rs.push_back({i, i % 3});
    ds.SetRecordset(kxtest::makeRecordset(
        {field("id", FieldType::Integer), field("m", FieldType::Integer)}, rs));
    RecordsetPtr other = ds.Recordset()->Clone();
    int tests = 0;
    ds.DisableControls();
    ds.Last();
    while (!ds.Bof()) {
        ++tests;
        // Delete itself leaves the cursor on a neighbour, so Prior is called only for a kept
        // record. After 200, the last record, is deleted, one more Prior could pass over 199
        // untested.
        if (ds.FieldByName(QStringLiteral("m"))->AsInteger() != 0)
            ds.Delete();
        else
            ds.Prior();
    }
    ds.EnableControls();
    EXPECT_EQ(ds.RecordCount(), 66);
    EXPECT_LE(tests, 2 * 200);           // a kept neighbour of a deleted record is tested again
    EXPECT_EQ(other->RecordCount(), 66); // the clone shares the deletions
    ds.First();
    while (!ds.Eof()) {
        EXPECT_EQ(ds.FieldByName(QStringLiteral("id"))->AsInteger() % 3, 0);
        ds.Next();
    }
}

TEST_F(Fixture, OnFilterRecordAndEventsRunOnTheRightRecords)
{
    int afterScroll = 0, afterOpen = 0;
    ds.AfterScroll = TDataSetNotifyEvent(&ds, [&](TDataSet *) { ++afterScroll; });
    // The handler reads through the data set's fields, so the record being tested has to be the
    // active one while it runs. The criterion lets 10, 11 and 12 through and the handler drops 12,
    // which is in set 2.
    ds.OnFilterRecord = TFilterRecordEvent(&ds, [](TDataSet *d, bool &accept) {
        accept = d->FieldByName(QStringLiteral("l_ztbh"))->AsInteger() == 1;
    });
    ds.SetFilter(QStringLiteral("vc_qsdm like '6%'"));
    ds.SetFiltered(true);
    EXPECT_EQ(ds.RecordCount(), 2); // 10 and 11: both the criterion and the handler
    ds.Next();
    EXPECT_EQ(id(), 11);
    // Only Next counts: running the handler over the rows must not fire AfterScroll.
    EXPECT_EQ(afterScroll, 1);
    ds.AfterOpen = TDataSetNotifyEvent(&ds, [&](TDataSet *) { ++afterOpen; });
    ds.SetRecordset(brokers()); // a new answer keeps the filter
    EXPECT_EQ(afterOpen, 1);
    EXPECT_EQ(ds.RecordCount(), 2);
}

TEST(DataSetLifetime, SourcesLinksAndDataSetsMayGoInAnyOrder)
{
    auto ds = std::make_unique<TADODataSet>();
    auto src = std::make_unique<TDataSource>();
    auto link = std::make_unique<CountingLink>();
    src->SetDataSet(ds.get());
    link->SetDataSource(src.get());
    ds->SetRecordset(brokers());
    // The observed object goes first. The source must drop its pointer and the link turn inactive;
    // then the source goes and the link must forget it too.
    ds.reset();
    EXPECT_EQ(src->DataSet(), nullptr);
    EXPECT_FALSE(link->Active());
    src.reset();
    EXPECT_EQ(link->DataSource(), nullptr);
    link.reset();

    // Without a recordset, opening and moving throw, while the position and the emptiness can
    // still be asked.
    TADODataSet closed;
    EXPECT_THROW(closed.Open(), EDatabaseError);
    EXPECT_THROW(closed.Next(), EDatabaseError);
    EXPECT_EQ(closed.RecNo(), 0);
    EXPECT_TRUE(closed.IsEmpty());
}

TEST_F(Fixture, ARecordDeletedThroughACloneHandsOverToItsNeighbour)
{
    ds.SetRecNo(3);
    RecordsetPtr clone = ds.Recordset()->Clone();
    clone->setAbsolutePosition(3);
    clone->Delete();
    EXPECT_EQ(ds.RecordCount(), 4);
    // Record 13 has moved up into the place of 12, so the position is the same while the id is
    // not.
    EXPECT_EQ(ds.RecNo(), 3);
    EXPECT_EQ(id(), 13);
    ds.Next();
    EXPECT_EQ(id(), 14);
    clone->MoveLast();
    clone->Delete();
    EXPECT_EQ(ds.RecNo(), 3); // past the last record: the last stands in
    EXPECT_EQ(id(), 13);
    EXPECT_FALSE(ds.Locate(QStringLiteral("L_ID"), 14));
}

TEST_F(Fixture, AFilterHandlerThatThrowsLeavesTheRowsAsTheyWere)
{
    ds.SetFilter(QStringLiteral("l_ztbh = 1"));
    ds.SetFiltered(true);
    ASSERT_EQ(ds.RecordCount(), 3);
    // Set after the first filter is in force, so that the failure comes in the middle of the next
    // one. Filter text, rows and current record must then be those from before the call.
    ds.OnFilterRecord = TFilterRecordEvent(
        &ds, [](TDataSet *d, bool &) { d->FieldByName(QStringLiteral("no_such_field")); });
    EXPECT_THROW(ds.SetFilter(QStringLiteral("l_ztbh = 2")), EDatabaseError);
    EXPECT_EQ(ds.Filter(), QStringLiteral("l_ztbh = 1"));
    EXPECT_EQ(ds.Recordset()->Filter(), QStringLiteral("l_ztbh = 1"));
    EXPECT_EQ(ds.RecordCount(), 3);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("L_ID"))->AsInteger(), 10);
}

// Locate's index on an ADO data set is kept by physical row: a new order, a filter and
// deletions do not make it again, and it still finds the first record in the order shown,
// also among equal keys.
TEST_F(Fixture, LocateKeepsItsIndexThroughSortsFiltersAndDeletes)
{
    // Gives 0 for a miss, which no record has as its L_ID.
    auto locateId = [this](const char *fields, const Variant &key) {
        return ds.Locate(QString::fromLatin1(fields), key) ? id() : 0;
    };
    EXPECT_EQ(locateId("l_ztbh", 2), 12); // 12 and 13 hold set 2
    ds.SetSort(QStringLiteral("L_ID DESC"));
    EXPECT_EQ(locateId("l_ztbh", 2), 13) << "the first in the order shown";
    EXPECT_EQ(locateId("l_ztbh", 1), 14);
    ds.SetFilter(QStringLiteral("L_ID < 14"));
    ds.SetFiltered(true);
    EXPECT_EQ(locateId("l_ztbh", 1), 11) << "14 is filtered out";
    EXPECT_EQ(locateId("L_ID", 14), 0);
    ds.SetFiltered(false);
    // Asserted, because the deletion takes whichever record the cursor is on.
    ASSERT_EQ(locateId("L_ID", 13), 13);
    ds.Delete();
    EXPECT_EQ(locateId("l_ztbh", 2), 12) << "13 is gone";
    EXPECT_EQ(locateId("L_ID", 13), 0);
    // An empty sort brings back the order of the rows, where 10 is the first of set 1 again.
    ds.SetSort(QString());
    EXPECT_EQ(locateId("l_ztbh", 1), 10);
    // Another recordset: its own rows.
    ds.SetRecordset(brokers());
    // This id was deleted from the previous recordset, so an index carried over would miss it.
    EXPECT_EQ(locateId("L_ID", 13), 13);
}

// A search on a sorted list is filtered along the kept order: the same records in the same
// order as sorting the filtered records, in one pass over the rows per change.
TEST_F(Fixture, FilteringASortedListKeepsItsOrderInOnePass)
{
    ds.SetSort(QStringLiteral("vc_qsmc DESC"));
    const RecordsetPtr rs = ds.Recordset();
    // The upper 32 bits are read as the count of views made. SetFilter and SetFiltered together
    // may add only one.
    const quint64 before = rs->version() >> 32;
    ds.SetFilter(QStringLiteral("vc_qsmc like '%证券%'"));
    ds.SetFiltered(true);
    EXPECT_EQ((rs->version() >> 32) - before, 1u) << "one view made for the filter";
    std::vector<int> got;
    for (ds.First(); !ds.Eof(); ds.Next())
        got.push_back(id());
    // In pinyin order, descending: zhong xin (the longer name first), then hai tong.
    EXPECT_EQ(got, (std::vector<int>{12, 10, 11}));

    // The reference applies the same criterion and order to fresh rows, but filters first and
    // sorts afterwards.
    RecordsetPtr plain = brokers();
    plain->setFilter(QStringLiteral("vc_qsmc like '%证券%'"));
    plain->setSort(QStringLiteral("vc_qsmc DESC"));
    EXPECT_EQ(kxtest::column(*plain, 0), (std::vector<qint64>{12, 10, 11}));

    ds.SetFilter(QStringLiteral("vc_qsmc like '%a%'"));
    got.clear();
    for (ds.First(); !ds.Eof(); ds.Next())
        got.push_back(id());
    EXPECT_EQ(got, (std::vector<int>{14, 13}))
        << "case-insensitive, in the user's order: alpha before ALPHA, so after it descending";
}
