/*
 * Asks the server for dictionary entries and for the database date along one shared path: a named
 * request with XML parameters, the answer bytes, a recordset, then typed values. The two reading
 * functions show nothing and return the reason in `error`; FillDictionaryLists is the one that
 * puts it in front of the user. Columns are found by name, so their order in the answer does not
 * matter.
 */
#include "host/kxCommon/HostData.h"

#include "hostlib/Dllinterface.h"
#include "hostlib/Kxwinutils.h"
#include "hostlib/Kxxmloperate.h"
#include "runtime/data/Recordset.h"
#include "runtime/rtl/Strings.h"

namespace kxcommon {

namespace {

// Runs a reading request and converts its answer; null with the reason on any failure.
kxrt::RecordsetPtr readRows(const QString &request, const QString &params, QString &error)
{
    error.clear();
    kxrt::Variant answer;
    const int result = kxlib::BussinessMethod(request, params, answer, error);
    // FillDictionaryLists shows `error` as its whole message, so a failure that came without a
    // text gets one here, with the request name and the result code.
    if (result < 0) {
        if (error.isEmpty())
            error = QStringLiteral("请求“%1”失败（%2）").arg(request).arg(result);
        return nullptr;
    }
    kxrt::RecordsetPtr rs;
    if (!kxlib::XmlToRecordSet(answer.toBytes(), rs) || !rs) {
        error = QStringLiteral("请求“%1”的应答无法识别：%2")
                    .arg(request, kxlib::LastXmlToRecordSetError());
        return nullptr;
    }
    return rs;
}

} // namespace

std::optional<DictionaryEntries> ReadDictionary(const QString &kind, QString &error)
{
    kxlib::TXMLOperator params(QStringLiteral("<param/>"));
    params.SetElement(QString(), QStringLiteral("Kind"), kind);
    kxrt::RecordsetPtr rs = readRows(QStringLiteral("SYS_Dictionary"), params.xml(), error);
    if (!rs)
        return std::nullopt;
    const int code = rs->fieldIndex(u"code"), name = rs->fieldIndex(u"name");
    // A missing column gives a negative index. This is settled once, before the loop uses both
    // indexes on every row.
    if (code < 0 || name < 0) {
        error = QStringLiteral("数据字典“%1”的应答缺少代码或名称").arg(kind);
        return std::nullopt;
    }
    DictionaryEntries entries;
    entries.reserve(size_t(rs->RecordCount()));
    for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext())
        entries.emplace_back(kxrt::VarToStr(rs->value(code)), kxrt::VarToStr(rs->value(name)));
    return entries;
}

int FillDictionaryLists(const QString &kind, kxrt::TStrings *keys, kxrt::TStrings *captions)
{
    QString error;
    std::optional<DictionaryEntries> entries = ReadDictionary(kind, error);
    if (!entries) {
        kxlib::kxMsgBox(error, QStringLiteral("数据字典"), kxlib::MB_ICONERROR);
        return 0;
    }
    if (entries->empty())
        return 0;
    // Everything is read before either list is touched, so a failed read leaves both as
    // they were.
    if (keys)
        keys->Clear();
    if (captions)
        captions->Clear();
    // Code and name are added in the same pass to lists that were just cleared, so index i means
    // the same entry in both.
    for (const auto &[code, name] : *entries) {
        if (keys)
            keys->Add(code);
        if (captions)
            captions->Add(name);
    }
    return int(entries->size());
}

std::optional<kxrt::TDateTime> ReadDatabaseDate(QString &error)
{
    kxrt::RecordsetPtr rs =
        readRows(QStringLiteral("SYS_DBDate"), QStringLiteral("<param/>"), error);
    if (!rs)
        return std::nullopt;
    const int date = rs->fieldIndex(u"date");
    // The order of the tests matters: the column must exist and a row must be current before
    // isNull looks at the value.
    if (date < 0 || rs->Eof() || rs->isNull(date)) {
        error = QStringLiteral("数据库日期的应答没有日期");
        return std::nullopt;
    }
    bool ok = false;
    const kxrt::TDateTime value = rs->value(date).toDate(&ok);
    if (!ok) {
        error = QStringLiteral("数据库日期的应答不是日期");
        return std::nullopt;
    }
    return value;
}

} // namespace kxcommon
