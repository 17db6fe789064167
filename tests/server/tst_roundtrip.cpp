// Answers read back with the runtime's own ADO XML reader: the types the module's data sets
// will see, Nulls, and texts that need escaping.

#include "ServerFixture.h"

#include "runtime/data/AdoXmlReader.h"
#include "runtime/rtl/DateTime.h"

using namespace kxtest;
using kxrt::FieldType;

namespace {

kxrt::RecordsetPtr read(const Reply &r)
{
    EXPECT_GE(r.result, 0) << r.error.toStdString();
    kxrt::AdoXmlReadResult result;
    kxrt::RecordsetPtr rs = kxrt::AdoXmlReader::read(r.answer, &result);
    EXPECT_TRUE(rs) << result.description.toStdString() << " at " << result.offset;
    return rs;
}

TEST_F(ServerFixture, ListAnswerReadsBackWithTheBrokerFieldsAndTypes)
{
    kxrt::RecordsetPtr rs = read(admin("ETFQSXXSZ_List", "<param FundID=\"1\"/>"));
    ASSERT_TRUE(rs);
    ASSERT_EQ(rs->RecordCount(), 9);
    const struct
    {
        const char *name;
        FieldType type;
    } fields[] = {{"L_ID", FieldType::LargeInt},      {"l_ztbh", FieldType::LargeInt},
                  {"vc_qsdm", FieldType::WideString}, {"vc_qsmc", FieldType::WideString},
                  {"vc_xwhy", FieldType::WideString}, {"vc_bfjzh", FieldType::WideString},
                  {"l_qshylx", FieldType::Integer}};
    for (const auto &f : fields) {
        const int i = rs->fieldIndex(QString(f.name));
        ASSERT_GE(i, 0) << f.name;
        EXPECT_EQ(rs->field(i).type, f.type) << f.name;
    }
    EXPECT_EQ(rs->field(rs->fieldIndex(u"vc_qsmc")).maxLength, 100);

    // Row by row the same values as in the database, Null where it has NULL.
    std::string expected = query("SELECT L_ID || '|' || vc_qsdm || '|' || vc_qsmc || '|' || "
                                 "coalesce(CAST(l_qshylx AS TEXT), 'null') FROM broker "
                                 "WHERE l_ztbh = 1 ORDER BY vc_qsdm, L_ID");
    std::replace(expected.begin(), expected.end(), '\n', ';');
    if (!expected.empty())
        expected.pop_back();
    QStringList got;
    for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext()) {
        const kxrt::Variant type = rs->value(u"l_qshylx");
        got << QString("%1|%2|%3|%4")
                   .arg(rs->value(u"L_ID").toInt64())
                   .arg(rs->value(u"vc_qsdm").toString(), rs->value(u"vc_qsmc").toString(),
                        type.isNull() ? QString("null") : QString::number(type.toInt()));
    }
    EXPECT_EQ(got.join(';').toStdString(), expected);
}

TEST_F(ServerFixture, EscapedTextsAndTheNewIdReadBack)
{
    const QString name = "<z:row/> & \"引号\" 'x'); DROP TABLE broker;--";
    kxrt::RecordsetPtr added =
        read(admin("ETFQSXXSZ_Add", brokerParams("", "2", "9100", name, "1")));
    ASSERT_TRUE(added);
    ASSERT_EQ(added->RecordCount(), 1);
    const qint64 id = added->value(u"L_ID").toInt64();
    EXPECT_EQ(id, brokerId(2, "9100"));

    kxrt::RecordsetPtr item = read(admin("ETFQSXXSZ_Item", QString("<Params id=\"%1\"/>").arg(id)));
    ASSERT_TRUE(item);
    ASSERT_EQ(item->RecordCount(), 1);
    EXPECT_EQ(item->value(u"vc_qsmc").toString(), name);
    EXPECT_EQ(item->value(u"vc_bfjzh").toString(), QString());
    EXPECT_TRUE(item->value(u"l_qshylx").isNull());
}

TEST_F(ServerFixture, HostAnswersReadBackTyped)
{
    kxrt::RecordsetPtr date = read(admin("SYS_DBDate", "<Params/>"));
    ASSERT_TRUE(date);
    const int col = date->fieldIndex(u"date");
    ASSERT_GE(col, 0);
    EXPECT_EQ(date->field(col).type, FieldType::DateTime);
    const QDateTime answered = kxrt::ToQDateTime(date->value(col).toDouble());
    EXPECT_LT(std::llabs(answered.msecsTo(QDateTime::currentDateTime())), 60000);

    kxrt::RecordsetPtr books =
        read(call("clerk", "SYS_BookList", "<Params BookType=\"ETF基金\"/>"));
    ASSERT_TRUE(books);
    ASSERT_EQ(books->RecordCount(), 3);
    books->MoveFirst();
    EXPECT_EQ(books->value(u"name").toString(), QString("沪深300ETF"));
    EXPECT_EQ(books->value(u"grant").toInt(), 1);
}

} // namespace
