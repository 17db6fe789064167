/*
 * Checks a data set that holds its rows in memory: editing, inserting, posting and cancelling,
 * then filter, Locate, bookmarks and deletion. The fixture defines the fields, creates the data
 * set from them and only then appends rows; each test works on its own five.
 */
#include "runtime/data/Fields.h"
#include "runtime/data/MemDataSet.h"

#include <gtest/gtest.h>

using namespace kxrt;

namespace {

struct Mem : ::testing::Test
{
    TMemDataSet ds;
    void SetUp() override
    {
        ds.SetName(QStringLiteral("mem"));
        // The last argument makes id required, so Post refuses a record without it. Names hold at
        // most 10 characters.
        ds.FieldDefs().Add(QStringLiteral("id"), FieldType::Integer, 0, true);
        ds.FieldDefs().Add(QStringLiteral("name"), FieldType::WideString, 10);
        ds.FieldDefs().Add(QStringLiteral("amt"), FieldType::Float);
        ds.CreateDataSet();
        // The amounts run from 1.5 to 7.5.
        for (int i = 1; i <= 5; ++i)
            ds.AppendRecord({i, QStringLiteral("n%1").arg(i), i * 1.5});
    }
    TField *f(const char *name) { return ds.FieldByName(QString::fromLatin1(name)); }
};

} // namespace

TEST_F(Mem, AppendEditInsertPostAndCancel)
{
    EXPECT_EQ(ds.RecordCount(), 5);
    EXPECT_TRUE(dynamic_cast<TIntegerField *>(f("ID")));
    EXPECT_TRUE(dynamic_cast<TFloatField *>(f("amt")));

    ds.SetRecNo(2);
    ds.Edit();
    EXPECT_EQ(ds.State(), dsEdit);
    f("name")->SetAsString(QStringLiteral("changed"));
    EXPECT_EQ(f("name")->AsString(), QStringLiteral("changed"));
    ds.Cancel();
    EXPECT_EQ(f("name")->AsString(), QStringLiteral("n2"));

    ds.Edit();
    f("amt")->SetAsString(QStringLiteral("7.25"));
    ds.Next(); // a move posts
    ds.Prior();
    EXPECT_DOUBLE_EQ(f("amt")->AsFloat(), 7.25);

    ds.SetRecNo(3);
    ds.Insert();
    // An inserted record has no position until it is posted. It then takes position 3, and the old
    // id 3 moves to 4.
    EXPECT_EQ(ds.RecNo(), 0);
    f("id")->SetAsInteger(99);
    ds.Post();
    EXPECT_EQ(ds.RecNo(), 3);
    ds.Next();
    EXPECT_EQ(f("id")->AsInteger(), 3);

    // Bad values and missing required ones are refused; the record stays in edit.
    ds.Append();
    EXPECT_THROW(f("id")->SetAsString(QStringLiteral("abc")), EDatabaseError);
    EXPECT_THROW(f("name")->SetAsString(QStringLiteral("far too long a name")), EDatabaseError);
    // The refused "abc" left id empty, so the required check stops the post.
    EXPECT_THROW(ds.Post(), EDatabaseError);
    EXPECT_EQ(ds.State(), dsInsert);
    ds.Cancel();
    EXPECT_EQ(ds.RecordCount(), 6);
    EXPECT_THROW(f("id")->SetAsInteger(1), EDatabaseError); // not in edit mode
}

TEST_F(Mem, FilterLocateDeleteAndBookmarksOnRowsInMemory)
{
    ds.SetFilter(QStringLiteral("amt > 3 AND name <> 'N4'"));
    ds.SetFiltered(true);
    // Amounts above 3 belong to ids 3, 4 and 5. Texts compare without letter case, so 'N4'
    // excludes "n4".
    EXPECT_EQ(ds.RecordCount(), 2); // 3 and 5
    EXPECT_TRUE(ds.Locate(QStringLiteral("name"), QStringLiteral("N5"), loCaseInsensitive));
    EXPECT_EQ(ds.RecNo(), 2);
    const TBookmark b = ds.GetBookmark();
    ds.First();
    ds.Delete();
    EXPECT_EQ(ds.RecordCount(), 1);
    // The mark on id 5 outlives both the deletion before it and the filter's removal.
    EXPECT_TRUE(ds.BookmarkValid(b));
    ds.SetFiltered(false);
    EXPECT_EQ(ds.RecordCount(), 4);
    ds.GotoBookmark(b);
    EXPECT_EQ(f("id")->AsInteger(), 5);
    EXPECT_FALSE(ds.Locate(QStringLiteral("id"), 3));
    ds.EmptyDataSet();
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_THROW(ds.Delete(), EDatabaseError);
}
