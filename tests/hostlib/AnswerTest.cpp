/*
 * Checks how XML answers from the server become recordsets and what is then read from them: a
 * form's grant, a record located by key, a field's value. The two helpers write their answers with
 * AdoXmlWriter, so XmlToRecordSet is tested against what that writer produces. Only the grant test
 * sends requests, and a lambda held by a TransportScope answers them. The other tests parse an
 * answer directly and work on the recordset it gives.
 */
#include "hostlib/Dllinterface.h"
#include "hostlib/Rvadodb.h"

#include "runtime/data/AdoXmlWriter.h"
#include "runtime/rtl/Codecs.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TransportScope.h"

#include <QObject>

#include <gtest/gtest.h>

using namespace kxlib;
using kxrt::AdoXmlWriter;
using kxrt::FieldType;
using kxrt::Variant;

namespace {

using kxtest::TransportScope;

// Brokers as the server answers them: id, account set, code.
QByteArray brokerAnswer(const std::vector<std::tuple<int, int, QString>> &rows)
{
    // Values go in by position, so the add calls below must follow this column order. The names
    // mix upper and lower case, and the tests look them up in the other case too.
    AdoXmlWriter w({{"L_ID", FieldType::Integer},
                    {"l_ztbh", FieldType::Integer},
                    {"vc_qsdm", FieldType::WideString, 20}});
    for (const auto &[id, book, code] : rows) {
        w.beginRow();
        w.addInt(id);
        w.addInt(book);
        // Only a null QString() becomes a null field; an empty but non-null text would go through
        // addText.
        if (code.isNull())
            w.addNull();
        else
            w.addText(code);
        w.endRow();
    }
    return w.finish();
}

QByteArray grantAnswer(int grant)
{
    AdoXmlWriter w({{"grant", FieldType::Integer}});
    w.beginRow();
    w.addInt(grant);
    w.endRow();
    return w.finish();
}

// Q_OBJECT gives the class a meta-object name of its own; without it the class name would read
// "QObject" and the expected grant name would not match. Because the class is declared in a .cpp,
// the .moc include at the end is needed as well.
class TFrmGrantProbe : public QObject
{
    Q_OBJECT
};

} // namespace

TEST(XmlToRecordSet, ReadsRowsetsAndRefusesEverythingElse)
{
    kxrt::RecordsetPtr rs;
    ASSERT_TRUE(XmlToRecordSet(brokerAnswer({{12, 1, "1001"}, {15, 1, "1002"}}), rs))
        << LastXmlToRecordSetError().toStdString();
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->RecordCount(), 2);
    EXPECT_EQ(rs->value(u"l_id").toInt(), 12);
    EXPECT_TRUE(LastXmlToRecordSetError().isEmpty());

    // The last entry is a real rowset cut off after 200 bytes, so a good beginning is not enough
    // to be accepted.
    const QByteArray notRowsets[] = {"",
                                     "   ",
                                     "<result code=\"0\"/>",
                                     "<xml><a/></xml>",
                                     "not xml at all",
                                     brokerAnswer({{1, 1, "x"}}).left(200)};
    for (const QByteArray &answer : notRowsets) {
        // Filled anew before each call, so an empty pointer afterwards proves that the refusal
        // itself cleared it.
        rs = kxrt::Recordset::create(nullptr);
        EXPECT_FALSE(XmlToRecordSet(answer, rs)) << answer.toStdString();
        EXPECT_FALSE(rs) << answer.toStdString();
        EXPECT_FALSE(LastXmlToRecordSetError().isEmpty()) << answer.toStdString();
    }
    // An 8-bit answer from a host that writes GBK.
    QString text = QString::fromUtf8(brokerAnswer({{12, 1, "券商甲"}}));
    // The declaration has to name the encoding the bytes are about to be converted to, since the
    // reader goes by it.
    text.replace("encoding=\"UTF-8\"", "encoding=\"GBK\"");
    ASSERT_TRUE(XmlToRecordSet(kxrt::UnicodeToGbk(text), rs))
        << LastXmlToRecordSetError().toStdString();
    EXPECT_EQ(rs->value(u"vc_qsdm").toString(), QStringLiteral("券商甲"));

    EXPECT_FALSE(XmlToRecordSet(static_cast<const char *>(nullptr), rs));
    // A rowset without rows is still a valid answer: success with a count of 0, unlike the empty
    // string refused above.
    EXPECT_TRUE(XmlToRecordSet(brokerAnswer({}).constData(), rs));
    EXPECT_EQ(rs->RecordCount(), 0);
}

TEST(GetFormGrantFunc, AsksTheServerAboutTheFormClass)
{
    QString seenName, seenParams;
    int result = 0;
    QByteArray answer;
    // The lambda captures by reference, so the loop below changes the reply by assigning result
    // and answer. Those variables are declared before the scope and therefore outlive it.
    TransportScope scope(
        [&](const QString &name, const QString &params, QByteArray &a, QString &error) {
            seenName = name;
            seenParams = params;
            a = answer;
            if (result < 0)
                error = "无权限";
            return result;
        });
    TFrmGrantProbe window;
    EXPECT_EQ(FormGrantName(&window), "TFrmGrantProbe");

    struct Case
    {
        int result;
        QByteArray answer;
        int grant;
    };
    const Case cases[] = {
        {0, grantAnswer(3), 3},
        {0, grantAnswer(1), 1},
        {-2, grantAnswer(3), 0},             // a failed request grants nothing
        {0, "<not-a-rowset/>", 0},           // neither does an unreadable answer
        {0, brokerAnswer({{1, 1, "x"}}), 0}, // nor one without the field
    };
    for (const Case &c : cases) {
        result = c.result;
        answer = c.answer;
        EXPECT_EQ(GetFormGrantFunc(&window), c.grant);
        EXPECT_EQ(seenName, "SYS_FormGrant");
        EXPECT_EQ(seenParams, R"(<Params Form="TFrmGrantProbe"/>)");
    }
    // The loop left the last request name here. Once cleared, it stays empty only if a null window
    // sends no request at all.
    seenName.clear();
    EXPECT_EQ(GetFormGrantFunc(nullptr), 0);
    EXPECT_TRUE(seenName.isEmpty());
}

TEST(TrvADOData, LocatesOnACopyWithoutMovingTheOriginal)
{
    kxrt::RecordsetPtr rs;
    ASSERT_TRUE(XmlToRecordSet(
        brokerAnswer({{12, 1, "ab"}, {15, 2, "AB"}, {18, 2, "abc"}, {21, 3, QString()}}), rs));
    // Puts the original on the record with id 21, which none of the searches below looks for, so a
    // cursor moved by the copy would show.
    rs->MoveLast();

    TrvADOData copy;
    copy.SetRecordset(rs->Clone(kxrt::LockType::ReadOnly));
    copy.SetIndexFields("L_ID");
    EXPECT_EQ(copy.IndexFields(), QStringList{"L_ID"});

    struct Case
    {
        Variant key;
        TrvSearchType type;
        bool found;
        int book;
    };
    // The text "18" finds the integer 18, so keys are compared by value and not by type. A null
    // key finds nothing.
    const Case cases[] = {
        {15, rvstExact, true, 2},
        {"18", rvstExact, true, 2},
        {99, rvstExact, false, 0},
        {kxrt::Null, rvstExact, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key.toString().toStdString());
        EXPECT_EQ(copy.Locate(c.key, c.type), c.found);
        if (c.found) {
            EXPECT_EQ(copy.FieldValues("L_ZTBH").toInt(), c.book);
        }
    }
    EXPECT_EQ(rs->value(u"L_ID").toInt(), 21); // the original cursor stays on its record

    // Several index fields are separated by semicolons, with a space allowed, and the key is then
    // an array with one value per field in the same order. Ignoring case, {2, "ab"} gives id 15:
    // id 12 has the text "ab" but account set 1. The partial key {2, "abc"} passes over id 15, as
    // "AB" does not begin with it, and gives id 18.
    copy.SetIndexFields("l_ztbh; vc_qsdm");
    EXPECT_TRUE(copy.Locate(kxrt::VarArrayOf({2, "AB"})));
    EXPECT_EQ(copy.FieldValues("L_ID").toInt(), 15);
    EXPECT_TRUE(copy.Locate(kxrt::VarArrayOf({2, "ab"}), rvstCaseInsensitive));
    EXPECT_EQ(copy.FieldValues("L_ID").toInt(), 15);
    EXPECT_TRUE(copy.Locate(kxrt::VarArrayOf({2, "abc"}), rvstPartialKey));
    EXPECT_EQ(copy.FieldValues("L_ID").toInt(), 18);
    EXPECT_FALSE(copy.Locate(Variant(2))); // one value for two fields
    // An unknown field name makes the search fail without an exception.
    copy.SetIndexFields("nosuchfield");
    EXPECT_FALSE(copy.Locate(Variant(2)));

    TrvADOData closed;
    closed.SetIndexFields("L_ID");
    EXPECT_FALSE(closed.Locate(Variant(12)));
}

TEST(TrvADOData, FieldsByNameOrPositionAndTheirValues)
{
    kxrt::RecordsetPtr rs;
    ASSERT_TRUE(XmlToRecordSet(brokerAnswer({{12, 1, "1001"}, {15, 2, QString()}}), rs));
    struct Case
    {
        Variant index;
        QString name; // empty: unassigned
    };
    // Positions count from 0, so 3 is one past the last of the three columns. A name matches in
    // either case, but Name() gives the recordset's own spelling: "L_ZTBH" yields "l_ztbh".
    const Case cases[] = {{"vc_qsdm", "vc_qsdm"},
                          {"L_ZTBH", "l_ztbh"},
                          {0, "L_ID"},
                          {2, "vc_qsdm"},
                          {3, ""},
                          {-1, ""},
                          {"missing", ""},
                          {kxrt::Null, ""},
                          {Variant(), ""}};
    for (const Case &c : cases) {
        const TADOField f = TADOField::Of(rs, c.index);
        EXPECT_EQ(f.Assigned(), !c.name.isEmpty()) << c.index.toString().toStdString();
        EXPECT_EQ(f.Name(), c.name);
    }
    // Both fields are taken once and read again after each move: they follow the recordset's
    // cursor and do not keep the value of the first record.
    const TADOField code = TADOField::Of(rs, "vc_qsdm");
    const TADOField id = TADOField::Of(rs, "L_ID");
    EXPECT_EQ(TrvADOData::GetFieldValue(code).toString(), "1001");
    EXPECT_EQ(TrvADOData::GetFieldValue(id).type(), kxrt::varInteger);
    rs->MoveNext();
    EXPECT_TRUE(TrvADOData::GetFieldValue(code).isNull());
    EXPECT_EQ(TrvADOData::GetFieldValue(id).toInt(), 15);
    rs->MoveNext(); // past the last record
    EXPECT_TRUE(TrvADOData::GetFieldValue(id).isNull());
    EXPECT_TRUE(TrvADOData::GetFieldValue(TADOField()).isNull());
    EXPECT_TRUE(TrvADOData::GetFieldValue(TADOField::Of(nullptr, "L_ID")).isNull());
}

#include "AnswerTest.moc"
