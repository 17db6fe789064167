#include "TestRows.h"

#include "runtime/rtl/Collation.h"
#include "tests/support/GuardedPage.h"

#include <gtest/gtest.h>

#include <random>

#include <cstring>

using namespace kxrt;
using kxtest::column;
using kxtest::field;

namespace {

// ids 1..n, a text with repeats and a few Nulls.
RecordsetPtr numbered(int n)
{
    // The text is Null for multiples of 7 and otherwise "t0", "t1" or "t2" by i % 3. The number is
    // n - i, so sorting by num ascending reverses the ids.
    std::vector<std::vector<Variant>> rows;
    for (int i = 1; i <= n; ++i)
        rows.push_back({i, i % 7 == 0 ? Variant::null() : Variant(QStringLiteral("t%1").arg(i % 3)),
                        double(n - i)});
    return kxtest::makeRecordset({field("id", FieldType::Integer),
                                  field("txt", FieldType::WideString),
                                  field("num", FieldType::Float)},
                                 rows);
}

} // namespace

TEST(Recordset, MovesReportPositionsAndEnds)
{
    RecordsetPtr rs = numbered(3);
    // A new recordset with rows starts on the first of them, not before it.
    EXPECT_FALSE(rs->Bof());
    EXPECT_EQ(rs->AbsolutePosition(), 1);
    rs->MoveLast();
    EXPECT_EQ(rs->value(0).toInt(), 3);
    rs->MoveNext();
    EXPECT_TRUE(rs->Eof());
    EXPECT_EQ(rs->AbsolutePosition(), adPosEOF);
    // Stepping onto Eof is allowed, but a further step or a read there throws. MovePrevious leads
    // back to the last row.
    EXPECT_THROW(rs->MoveNext(), ERecordsetError);
    EXPECT_THROW(rs->value(0), ERecordsetError);
    rs->MovePrevious();
    EXPECT_EQ(rs->AbsolutePosition(), 3);
    // A move that overshoots the start stops at Bof without an error; only the next step back
    // throws.
    rs->Move(-5);
    EXPECT_TRUE(rs->Bof());
    EXPECT_THROW(rs->MovePrevious(), ERecordsetError);
    rs->setAbsolutePosition(2);
    EXPECT_EQ(rs->value(QStringLiteral("ID")).toInt(), 2);
    EXPECT_THROW(rs->setAbsolutePosition(4), ERecordsetError);
    EXPECT_THROW(rs->value(QStringLiteral("nope")), ERecordsetError);

    RecordsetPtr empty = numbered(0);
    EXPECT_TRUE(empty->Bof());
    EXPECT_TRUE(empty->Eof());
    EXPECT_EQ(empty->RecordCount(), 0);
}

TEST(Recordset, ClonesShareRowsButKeepTheirOwnCursorFilterAndSort)
{
    RecordsetPtr rs = numbered(10);
    rs->setAbsolutePosition(4);
    RecordsetPtr clone = rs->Clone(LockType::ReadOnly);
    // A clone starts at its first record and does not take over the original's position 4.
    EXPECT_EQ(clone->AbsolutePosition(), 1);
    clone->setFilter(QStringLiteral("id > 5"));
    clone->setSort(QStringLiteral("id DESC"));
    EXPECT_EQ(column(*clone, 0), (std::vector<qint64>{10, 9, 8, 7, 6}));
    EXPECT_EQ(rs->RecordCount(), 10);
    EXPECT_EQ(rs->AbsolutePosition(), 4);
    EXPECT_TRUE(rs->Filter().isEmpty());

    // A delete through the original is seen by the clone; the read-only clone refuses one.
    rs->setAbsolutePosition(9);
    rs->Delete();
    // The original keeps standing on the deleted row until it is moved.
    EXPECT_TRUE(rs->currentDeleted());
    EXPECT_EQ(clone->RecordCount(), 4);
    EXPECT_EQ(column(*clone, 0), (std::vector<qint64>{10, 8, 7, 6}));
    clone->MoveFirst();
    EXPECT_THROW(clone->Delete(), ERecordsetError);

    // And a delete through a writable clone under a filter is seen by the original.
    RecordsetPtr writable = rs->Clone();
    writable->setFilter(QStringLiteral("id <= 3"));
    writable->MoveLast();
    writable->Delete();
    // Deleting the last of the three filtered rows leaves nothing after it, so the next move
    // reaches Eof.
    writable->MoveNext();
    EXPECT_TRUE(writable->Eof());
    EXPECT_EQ(writable->RecordCount(), 2);
    EXPECT_EQ(column(*rs, 0), (std::vector<qint64>{1, 2, 4, 5, 6, 7, 8, 10}));
    // The original stood on the row that went: the next move lands on its neighbour.
    rs->MoveNext();
    EXPECT_EQ(rs->value(0).toInt(), 10);
}

TEST(Recordset, SortIsStableTypedNullFirstAndKeepsTheCurrentRecord)
{
    RecordsetPtr rs = numbered(14);
    rs->setAbsolutePosition(5);
    rs->setSort(QStringLiteral("txt ASC, num DESC"));
    EXPECT_EQ(rs->value(0).toInt(), 5);
    // Nulls (7, 14) first; then t0, t1, t2, each by num descending = id ascending.
    EXPECT_EQ(column(*rs, 0), (std::vector<qint64>{7, 14, 3, 6, 9, 12, 1, 4, 10, 13, 2, 5, 8, 11}));
    rs->setSort(QStringLiteral("[txt] desc"));
    EXPECT_EQ(column(*rs, 0), (std::vector<qint64>{2, 5, 8, 11, 1, 4, 10, 13, 3, 6, 9, 12, 7, 14}));
    EXPECT_THROW(rs->setSort(QStringLiteral("id, nosuch DESC")), ERecordsetError);
    EXPECT_EQ(rs->Sort(), QStringLiteral("[txt] desc"));
    rs->setSort(QString());
    EXPECT_EQ(column(*rs, 0).front(), 1);

    // Texts in the user's order: Chinese names by pinyin, not by code point (中 U+4E2D comes
    // before 兴 U+5174, 北 U+5317, 南 U+5357, 安 U+5B89, 海 U+6D77); Chinese before Latin, as
    // the Chinese order has it, and within one letter the small one first.
    const QStringList names = {QStringLiteral("中联"), QStringLiteral("兴业"),
                               QStringLiteral("北方"), QStringLiteral("南方"),
                               QStringLiteral("安和"), QStringLiteral("海岳"),
                               QStringLiteral("B"),    QStringLiteral("b")};
    std::vector<std::vector<Variant>> rows;
    for (int i = 0; i < names.size(); ++i)
        rows.push_back({i + 1, names[i]});
    RecordsetPtr t = kxtest::makeRecordset(
        {field("id", FieldType::Integer), field("s", FieldType::WideString)}, rows);
    t->setSort(QStringLiteral("s"));
    QStringList sorted;
    for (qint64 id : column(*t, 0))
        sorted << names[int(id) - 1];
    EXPECT_EQ(sorted, (QStringList{"安和", "北方", "海岳", "南方", "兴业", "中联", "b", "B"}));
    // The same order through a sort on two keys, the text one second.
    t->setSort(QStringLiteral("id DESC, s"));
    t->setSort(QStringLiteral("s, id"));
    sorted.clear();
    for (qint64 id : column(*t, 0))
        sorted << names[int(id) - 1];
    EXPECT_EQ(sorted, (QStringList{"安和", "北方", "海岳", "南方", "兴业", "中联", "b", "B"}));
}

TEST(Recordset, BookmarksSurviveSortAndFailForGoneRows)
{
    RecordsetPtr rs = numbered(6);
    rs->setAbsolutePosition(3);
    const Recordset::Bookmark b = rs->bookmark();
    rs->setSort(QStringLiteral("num"));
    rs->MoveFirst();
    rs->setBookmark(b);
    EXPECT_EQ(rs->value(0).toInt(), 3);
    // By num the ids run 6, 5, 4, 3, 2, 1, so the bookmark leads to id 3 at position 4 instead of
    // its old position 3.
    EXPECT_EQ(rs->AbsolutePosition(), 4);
    rs->setFilter(QStringLiteral("id <> 3"));
    EXPECT_FALSE(rs->bookmarkValid(b));
    EXPECT_THROW(rs->setBookmark(b), ERecordsetError);
    // A number that marks no row is refused as well.
    EXPECT_THROW(rs->setBookmark(99), ERecordsetError);
}

// Random deletes through two cursors with different filters and orders, against a plain
// model: catches any drift of positions or counts in the shared deletion bookkeeping.
TEST(Recordset, RandomDeletesThroughClonesMatchAPlainModel)
{
    std::mt19937 rng(7);
    RecordsetPtr a = numbered(300);
    RecordsetPtr b = a->Clone();
    a->setFilter(QStringLiteral("id > 20"));
    b->setSort(QStringLiteral("num"));
    // One place more than there are rows, so ids index it directly.
    std::vector<bool> gone(301, false);
    for (int step = 0; step < 250; ++step) {
        // Even steps delete through the sorted recordset and odd ones through the filtered one, so
        // both have to follow deletions they did not make.
        RecordsetPtr &rs = step % 2 ? a : b;
        if (rs->RecordCount() == 0)
            break;
        const int pos = int(rng() % unsigned(rs->RecordCount())) + 1;
        rs->setAbsolutePosition(pos);
        gone[size_t(rs->value(0).toInt())] = true;
        rs->Delete();
        std::vector<qint64> wantA, wantB;
        for (int id = 1; id <= 300; ++id)
            if (!gone[size_t(id)]) {
                if (id > 20)
                    wantA.push_back(id);
                // Inserting at the front gives descending ids, which is ascending num.
                wantB.insert(wantB.begin(), id); // num = 300 - id ascending
            }
        ASSERT_EQ(column(*a, 0), wantA) << "step " << step;
        ASSERT_EQ(column(*b, 0), wantB) << "step " << step;
        // Physical rows count from 0, so id - 1 names the row, and the result is its zero-based
        // place in the order of b. Every 37th place is sampled.
        for (size_t i = 0; i < wantB.size(); i += 37)
            ASSERT_EQ(b->indexOfRow(int(wantB[i]) - 1), int(i));
        // Walking moves over the live rows only.
        b->MoveLast();
        int walked = 0;
        while (!b->Bof()) {
            ++walked;
            b->MovePrevious();
        }
        ASSERT_EQ(walked, int(wantB.size()));
    }
}

// Texts sharing long prefixes, duplicates, U+0000, surrogates and Nulls, sorted both ways,
// against a plain stable sort that asks ICU to compare each pair of texts.
TEST(Recordset, TextSortMatchesAPlainStableSortByCollation)
{
    // A short shared beginning and one whose sort key runs past several of the 16-byte steps
    // the sort compares by, cut at random places so that keys end inside every step.
    for (const QString &prefix :
         {QStringLiteral("prefix__"), QStringLiteral("国泰君安证券股份有限公司上海分公司")}) {
        SCOPED_TRACE(prefix.toStdString());
        std::mt19937 rng(11);
        const char16_t alphabet[] = {u'a', u'b', 0, 0x4E2D, 0xFF21, 0xD83D};
        std::vector<std::vector<Variant>> rows;
        std::vector<std::pair<bool, QString>> texts; // null?, text
        for (int i = 0; i < 600; ++i) {
            QString s = prefix;
            if (i % 3 == 0)
                s.truncate(int(rng() % (prefix.size() + 1)));
            const int extra = int(rng() % 5);
            for (int k = 0; k < extra; ++k) {
                const char16_t c = alphabet[rng() % 6];
                s += QChar(c);
                if (c == 0xD83D)
                    s += QChar(char16_t(0xDE00));
            }
            const bool null = i % 17 == 0;
            texts.emplace_back(null, s);
            rows.push_back({i, null ? Variant::null() : Variant(s)});
        }
        RecordsetPtr rs = kxtest::makeRecordset(
            {field("id", FieldType::Integer), field("s", FieldType::WideString)}, rows);
        for (bool desc : {false, true}) {
            std::vector<qint64> want(texts.size());
            for (size_t i = 0; i < want.size(); ++i)
                want[i] = qint64(i);
            std::stable_sort(want.begin(), want.end(), [&](qint64 a, qint64 b) {
                const auto &x = texts[size_t(a)], &y = texts[size_t(b)];
                int c = x.first || y.first ? (x.first == y.first ? 0
                                              : x.first          ? -1
                                                                 : 1)
                                           : TextCollator::user().compare(x.second, y.second);
                return desc ? c > 0 : c < 0;
            });
            rs->setSort(desc ? QStringLiteral("s DESC") : QStringLiteral("s"));
            EXPECT_EQ(column(*rs, 0), want) << (desc ? "desc" : "asc");
        }
    }
}

// Texts decode into the column as Qt decodes them, wherever they fall in the sixteen-byte
// blocks the decoder reads; a malformed sequence becomes U+FFFD whatever stands around it;
// and a text that ends right before a page nobody may read is decoded without touching it.
TEST(Recordset, TextFromUtf8DecodesTheSameAtEveryPlaceOfABlock)
{
    const QByteArray cases[] = {
        "plain ascii",
        "\xe7\xac\xac\x31\xe5\x8f\xb7\xe8\xaf\x81\xe5\x88\xb8", // 第1号证券
        "\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80!",                  // two and four bytes
        "",
        // Malformed: a lone continuation byte, sequences cut short, overlong forms, an
        // encoded surrogate, a byte no UTF-8 has.
        "\x80 lone continuation",
        "cut \xe5\x88",
        "\xe5\x88",
        "\xc0\x80 overlong \xe0\x80\x80",
        "\xed\xa0\x80 surrogate",
        "\xf5\x80\x80\x80 beyond",
        "\xe5\x88x then ascii \xff",
    };
    const auto decoded = [](const QByteArray &bytes, bool &malformed) {
        RecordsetData rows({FieldInfo{QStringLiteral("t"), FieldType::WideString}});
        malformed = false;
        EXPECT_TRUE(
            rows.appendTextUtf8(0, bytes.constData(), std::size_t(bytes.size()), &malformed));
        rows.endRow();
        return rows.textAt(0, 0).toString();
    };
    for (const QByteArray &c : cases) {
        bool alone = false;
        const QString text = decoded(c, alone);
        const bool valid = QByteArrayView(c).isValidUtf8();
        EXPECT_EQ(alone, !valid) << c.toHex().toStdString();
        if (valid)
            EXPECT_EQ(text, QString::fromUtf8(c));
        else
            EXPECT_TRUE(text.contains(QChar(0xFFFD))) << c.toHex().toStdString();
        for (const QByteArray &before : {QByteArray(), QByteArray("\xe4\xb8\xad")}) {
            for (int n = 0; n < 18; ++n) {
                const QByteArray head = before + QByteArray(n, 'x');
                const QByteArray tail(n % 3, 'y');
                bool malformed = false;
                EXPECT_EQ(decoded(head + c + tail, malformed),
                          QString::fromUtf8(head) + text + QString::fromUtf8(tail))
                    << (head + c + tail).toHex().toStdString();
                EXPECT_EQ(malformed, !valid);
            }
        }
    }

    const kxtest::GuardedPage guarded;
    ASSERT_TRUE(guarded.isValid());
    char *const guard = guarded.end();
    for (const QByteArray &c : cases) {
        for (int n = 0; n < 18; ++n) {
            const QByteArray bytes = QByteArray(n, 'x') + c;
            char *const at = guard - bytes.size();
            std::memcpy(at, bytes.constData(), size_t(bytes.size()));
            bool malformed = false;
            const QString text = decoded(QByteArray::fromRawData(at, bytes.size()), malformed);
            EXPECT_EQ(text, decoded(bytes, malformed)) << bytes.toHex().toStdString();
        }
    }
}
