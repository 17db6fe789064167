/*
 * Makes up broker records from the row number alone and delivers them as an ADO XML answer or as a
 * recordset. The number goes through a bit mix, and slices of the result pick the words, codes and
 * Nulls, so a row does not depend on the rows made before it. Both outputs take their columns from
 * one list and their values from the same row, except that a recordset can carry the longer names
 * instead.
 */
#include "bench/data/BrokerData.h"

#include "runtime/data/AdoXmlWriter.h"

namespace kxbench {

using kxrt::AdoXmlWriter;

namespace {

// The length of this and the other word tables is written out as a modulus where an entry is
// picked, 16 here. A shortened table would be read past its end, and an added entry would never be
// chosen.
const char16_t *const kHead[] = {u"中信",     u"海通", u"国泰君安", u"华泰", u"招商", u"广发",
                                 u"申万宏源", u"银河", u"东方",     u"兴业", u"光大", u"平安",
                                 u"长江",     u"国信", u"安信",     u"方正"};
const char16_t *const kTail[] = {u"证券",       u"证券股份", u"期货",     u"资本",
                                 u"证券营业部", u"投资",     u"证券资管", u"基金"};

// A small deterministic mix so that neighbouring rows differ in every column.
quint32 mix(quint32 x)
{
    // Each step can be undone modulo 2^32 (both factors are odd), so different inputs never give
    // the same result.
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// The beginnings that many real names share, 8 characters each, and what follows them.
const char16_t *const kCompany[] = {u"国泰君安证券股份有限公司", u"中国国际金融股份有限公司",
                                    u"华泰证券股份有限公司",     u"中信建投证券股份有限公司",
                                    u"申万宏源证券有限公司",     u"招商证券股份有限公司"};
const char16_t *const kCity[] = {u"北京", u"上海", u"深圳", u"广州", u"杭州", u"南京",
                                 u"成都", u"武汉", u"西安", u"重庆", u"天津", u"苏州"};
const char16_t *const kDistrict[] = {u"朝阳门", u"陆家嘴", u"福田", u"天河", u"西湖",
                                     u"鼓楼",   u"锦江",   u"江汉", u"雁塔", u"渝中"};

// The order is a contract: brokerAnswer adds its cells in this order, and brokerRecordset
// addresses the columns by position, 0 to 6.
std::vector<AdoXmlWriter::Column> brokerColumns()
{
    using kxrt::FieldType;
    return {
        {QStringLiteral("L_ID"), FieldType::Integer, 0, 0, 0, false, false},
        {QStringLiteral("l_ztbh"), FieldType::Integer},
        {QStringLiteral("vc_qsdm"), FieldType::WideString, 20},
        {QStringLiteral("vc_qsmc"), FieldType::WideString, 100},
        {QStringLiteral("vc_xwhy"), FieldType::WideString, 20},
        {QStringLiteral("vc_bfjzh"), FieldType::WideString, 20},
        {QStringLiteral("l_qshylx"), FieldType::Integer},
    };
}

} // namespace

BrokerRow brokerRow(int i)
{
    // mix(0) is 0, so without the + 1 row 0 would get the first entry of each table and the lowest
    // number of each range.
    const quint32 h = mix(quint32(i) + 1);
    BrokerRow r;
    r.id = i + 1;
    r.ztbh = 1 + h % 12;
    r.qsdm = QString::number(600000 + (h >> 8) % 400000);
    r.qsmc = QString::fromUtf16(kHead[h % 16]) + QString::fromUtf16(kTail[(h >> 4) % 8]) +
             QString::number(i % 97);
    r.xwhy = QString::number(10000 + (h >> 12) % 90000);
    // About one row in five has no account. The others are padded to 8 digits: a remainder of 123
    // gives "B00000123".
    r.bfjzh = (h >> 20) % 5 == 0
                  ? QString()
                  : QStringLiteral("B%1").arg(h % 100000000, 8, 10, QLatin1Char('0'));
    r.qshylx = (h >> 24) % 4 == 0 ? -1 : qint64((h >> 26) % 3);
    return r;
}

QString realisticBrokerName(int i)
{
    // The product wraps modulo 2^32, and its odd factor keeps h different for each row. Names can
    // still repeat, as the first form has only 1,000,000 numbers.
    const quint32 h = mix(quint32(i) * 2654435761U + 7);
    switch (h % 3) {
    case 0:
        return QStringLiteral("券商%1证券股份有限公司")
            .arg((h >> 4) % 1000000, 6, 10, QLatin1Char('0'));
    case 1:
        return QString::fromUtf16(kCompany[(h >> 4) % 6]) +
               QString::fromUtf16(kCity[(h >> 8) % 12]) +
               QStringLiteral("分公司第%1营业部").arg((h >> 12) % 5000);
    default:
        return QString::fromUtf16(kHead[(h >> 4) % 16]) + QStringLiteral("证券") +
               QString::fromUtf16(kCity[(h >> 8) % 12]) +
               QString::fromUtf16(kDistrict[(h >> 12) % 10]) +
               QStringLiteral("第%1营业部").arg((h >> 16) % 10000);
    }
}

QByteArray brokerAnswer(int rows)
{
    AdoXmlWriter w(brokerColumns());
    for (int i = 0; i < rows; ++i) {
        const BrokerRow r = brokerRow(i);
        w.beginRow();
        w.addInt(r.id);
        w.addInt(r.ztbh);
        w.addText(r.qsdm);
        w.addText(r.qsmc);
        w.addText(r.xwhy);
        // Cells go in by order, not by number, so a Null must still take its place.
        if (r.bfjzh.isEmpty())
            w.addNull();
        else
            w.addText(r.bfjzh);
        if (r.qshylx < 0)
            w.addNull();
        else
            w.addInt(r.qshylx);
        w.endRow();
    }
    return w.finish();
}

kxrt::RecordsetPtr brokerRecordset(int rows, BrokerNames names)
{
    std::vector<kxrt::FieldInfo> infos;
    for (const AdoXmlWriter::Column &c : brokerColumns()) {
        kxrt::FieldInfo f;
        f.name = c.name;
        f.type = c.type;
        f.maxLength = c.maxLength;
        f.nullable = c.nullable;
        infos.push_back(f);
    }
    auto data = std::make_shared<kxrt::RecordsetData>(std::move(infos));
    data->reserve(rows);
    for (int i = 0; i < rows; ++i) {
        const BrokerRow r = brokerRow(i);
        data->appendInt(0, r.id);
        data->appendInt(1, r.ztbh);
        data->appendText(2, r.qsdm);
        data->appendText(3, names == BrokerNames::Realistic ? realisticBrokerName(i) : r.qsmc);
        data->appendText(4, r.xwhy);
        // A Null is left out here, which shifts nothing because each value names its column.
        if (!r.bfjzh.isEmpty())
            data->appendText(5, r.bfjzh);
        if (r.qshylx >= 0)
            data->appendInt(6, r.qshylx);
        data->endRow();
    }
    return kxrt::Recordset::create(std::move(data));
}

} // namespace kxbench
