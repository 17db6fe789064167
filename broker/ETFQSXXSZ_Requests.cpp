/*
 * Turns the broker list's and dialogs' operations into named server requests. An operation builds
 * a small XML parameter document, passes it through send and gets an Outcome with the result code,
 * the answer and the error text. A negative code means failure and is reported to the user from
 * here, so callers need only look at the returned code or flag. Answers that carry rows are parsed
 * by answerRecordset, and ReadBroker copies a recordset's current row into a TBrokerRecord.
 * Nothing is kept between calls.
 */
#include "broker/ETFQSXXSZ_Requests.h"

#include "hostlib/Dllinterface.h"
#include "hostlib/Kxwinutils.h"
#include "hostlib/Kxxmloperate.h"

#include <pugixml.hpp>

#include <sstream>
#include <vector>

namespace kxmod {

namespace {

// Captions of the failure messages, per request.
const char16_t *const CaptionList = u"获取数据错误";
const char16_t *const CaptionItem = u"获取ETF券商信息设置";
const char16_t *const CaptionAdd = u"新建ETF券商信息设置记录";
const char16_t *const CaptionEdit = u"修改ETF券商信息设置记录";
const char16_t *const CaptionDel = u"删除ETF券商信息设置";
const char16_t *const CaptionCopy = u"复制ETF券商信息设置记录";
const char16_t *const CaptionImport = u"导入ETF券商信息设置";

constexpr int FlagsError = 16;
constexpr int FlagsWarning = 48;

// What one request came back with. The code starts at -1, so an Outcome that was never filled
// counts as failed; zero and positive codes are success.
struct Outcome
{
    int result = -1;
    kxrt::Variant answer;
    QString error;
    bool failed() const { return result < 0; }
};

Outcome send(const char *name, const QString &params)
{
    Outcome o;
    o.result = kxlib::BussinessMethod(QString::fromLatin1(name), params, o.answer, o.error);
    return o;
}

// Shows a failure; a silent failure (no error text) stays silent unless `always`.
void showFailure(const Outcome &o, const char16_t *caption, int flags, bool always = false)
{
    // Does nothing on success, which is why SaveBroker and DeleteBrokers can call this without
    // testing the outcome first.
    if (o.failed() && (always || !o.error.isEmpty()))
        kxlib::kxMsgBox(o.error, QString::fromUtf16(caption), flags);
}

// The answer is handed to the reader, which parses it where it lies.
kxrt::RecordsetPtr answerRecordset(Outcome &o)
{
    // Stays null when the answer is empty, so a caller must allow for a null recordset even after
    // a successful request.
    kxrt::RecordsetPtr rs;
    if (!o.answer.isEmpty())
        kxlib::XmlToRecordSet(o.answer.takeBytes(), rs);
    return rs;
}

using Attributes = std::vector<std::pair<const char *, QString>>;

QString buildAttributes(const char *templateText, const Attributes &attributes)
{
    kxlib::TXMLOperator xml(QString::fromLatin1(templateText));
    for (const auto &[name, value] : attributes)
        xml.SetElement(QString(), QString::fromLatin1(name), value);
    return xml.xml();
}

// The value as it stands between the double quotes of an attribute, escaped by pugixml.
QString attributeText(const QString &value)
{
    pugi::xml_document doc;
    doc.append_child("a").append_attribute("v").set_value(value.toUtf8().constData());
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    const std::string text = out.str(); // <a v="..."/>
    // Quotes inside the value are written as &quot;, so the first and last quote in the text are
    // the delimiters. For A&B the text is <a v="A&amp;B"/>: begin is 6, end is 13, and the 7
    // characters A&amp;B come back. An empty value gives begin equal to end.
    const std::size_t begin = text.find('"') + 1;
    const std::size_t end = text.rfind('"');
    return QString::fromUtf8(text.data() + begin, qsizetype(end - begin));
}

QString quoted(const QString &id)
{
    return QLatin1Char('\'') + id + QLatin1Char('\'');
}

} // namespace

QString BuildFundParams(const QString &fundId, const QString &fundName)
{
    // The root name differs between requests (param here, Params for one item and for deletion,
    // Param for saving). XML names are case-sensitive, so keep each as it is.
    return buildAttributes("<param/>", {{"FundID", fundId}, {"FundName", fundName}});
}

QString BuildItemParams(const QString &id)
{
    return buildAttributes("<Params/>", {{"id", id}});
}

QString BuildSaveParams(const TBrokerRecord &r)
{
    // Adding and editing share this document; SaveNewBroker clears L_ID first, so a new record
    // goes out with no id of its own.
    Attributes attributes = {{"id", r.L_ID},        {"FundID", r.l_ztbh}, {"qsdm", r.vc_qsdm},
                             {"qsmc", r.vc_qsmc},   {"xwhy", r.vc_xwhy},  {"bfjzh", r.vc_bfjzh},
                             {"qshylx", r.l_qshylx}};
    // After the record's own, so that a server that does not know it still reads the rest.
    if (!r.row_version.isEmpty())
        attributes.emplace_back("version", r.row_version);
    return buildAttributes("<Param />", attributes);
}

QString BuildDelParams(const QString &idList)
{
    return buildAttributes("<Params/>", {{"id", idList}});
}

QString BuildCopyParams(const QString &fromFundId, const QString &toFundId, const QString &idList)
{
    // This document is put together as text, so each value is escaped first. One arg call with all
    // three values replaces the markers in a single pass; chained calls would take a %2 inside an
    // id for a marker.
    return QStringLiteral("<param FromFundID=\"%1\" ToFundID=\"%2\" l_id=\"%3\" />")
        .arg(attributeText(fromFundId), attributeText(toFundId), attributeText(idList));
}

// All or nothing: the first id that is not an integer ends the work, goes to badId and leaves the
// list untouched. Ids 12 and 7 give '12','7'; no ids give an empty list and true.
bool BuildIntegerIdList(const kxrt::VariantArray &ids, QString &list, QString *badId)
{
    QStringList parts;
    parts.reserve(qsizetype(ids.size()));
    for (const kxrt::Variant &id : ids) {
        bool ok = !id.isNull() && !id.isEmpty() && !id.isArray();
        const std::int64_t n = ok ? id.toInt64(&ok) : 0;
        if (!ok) {
            if (badId)
                *badId = kxrt::VarToStr(id);
            return false;
        }
        // Written back from the parsed number, so the list holds digits and sign rather than the
        // variant's own text.
        parts << quoted(QString::number(n));
    }
    list = parts.join(QLatin1Char(','));
    return true;
}

// Takes each id as text and refuses none, unlike BuildIntegerIdList.
QString BuildTextIdList(const kxrt::VariantArray &ids)
{
    QStringList parts;
    parts.reserve(qsizetype(ids.size()));
    for (const kxrt::Variant &id : ids)
        parts << quoted(kxrt::VarToStr(id));
    return parts.join(QLatin1Char(','));
}

kxrt::RecordsetPtr ListBrokers(const QString &fundParams, bool &ok, int *result,
                               const std::function<void()> &beforeRows)
{
    Outcome o = send(ReqList, fundParams);
    ok = !o.failed();
    if (result)
        *result = o.result;
    if (!ok) {
        showFailure(o, CaptionList, FlagsError, /*always=*/true);
        return nullptr;
    }
    // Runs before the answer is parsed, so the caller can release its old rows first. A failure
    // has returned above, leaving the decision about those rows to the caller.
    if (beforeRows)
        beforeRows();
    return answerRecordset(o);
}

// DoRefresh clears the list for these codes; after another failure, such as -4, it keeps the rows
// already read for the same set.
bool ListFailureDropsTheSet(int result)
{
    // The server's codes: invalid parameters (the set unknown or of another kind), no right,
    // no such record, unknown user.
    return result == -1 || result == -2 || result == -3 || result == -7;
}

kxrt::RecordsetPtr LoadBroker(const QString &id, bool &ok)
{
    Outcome o = send(ReqItem, BuildItemParams(id));
    ok = !o.failed();
    if (!ok) {
        // Unlike the list request, a failure without text shows nothing here, so the caller has to
        // check ok.
        showFailure(o, CaptionItem, FlagsWarning);
        return nullptr;
    }
    return answerRecordset(o);
}

int SaveNewBroker(const TBrokerRecord &record, QString *newId)
{
    TBrokerRecord fresh = record;
    fresh.L_ID.clear();
    Outcome o = send(ReqAdd, BuildSaveParams(fresh));
    // Emptied before the failure check, so the caller never reads an id left from an earlier save.
    if (newId)
        newId->clear();
    if (o.failed()) {
        showFailure(o, CaptionAdd, FlagsWarning);
        return o.result;
    }
    // The server answers the new record's id; an answer without one leaves the id empty and
    // the list stays where it was.
    TBrokerRecord stored;
    // Without newId the answer is not parsed at all.
    if (newId && ReadBroker(answerRecordset(o), stored))
        *newId = stored.L_ID;
    return o.result;
}

int SaveBroker(const TBrokerRecord &record)
{
    const Outcome o = send(ReqEdit, BuildSaveParams(record));
    showFailure(o, CaptionEdit, FlagsWarning);
    return o.result;
}

int DeleteBrokers(const kxrt::VariantArray &ids)
{
    QString list, bad;
    // One invalid id stops the whole deletion before anything is sent; the -1 makes DoDelNode
    // report that nothing was deleted.
    if (!BuildIntegerIdList(ids, list, &bad)) {
        kxlib::kxMsgBox(QStringLiteral("记录编号“%1”无效，未删除任何记录。").arg(bad),
                        QString::fromUtf16(CaptionDel), FlagsWarning);
        return -1;
    }
    const Outcome o = send(ReqDel, BuildDelParams(list));
    showFailure(o, CaptionDel, FlagsWarning);
    return o.result;
}

int CopyBrokers(const QString &fromFundId, const QStringList &targets,
                const kxrt::VariantArray &ids, QStringList *copiedTo)
{
    const QString source = fromFundId.trimmed();
    const QString idList = BuildTextIdList(ids);
    // Stays -1 when no request is sent, as when the targets are all blank or the source itself.
    int result = -1;
    for (const QString &entry : targets) {
        const QString target = entry.trimmed();
        if (target.isEmpty() || target == source)
            continue;
        const Outcome o = send(ReqCopy, BuildCopyParams(source, target, idList));
        result = o.result;
        if (!o.failed() && copiedTo)
            copiedTo->append(target);
        // The sets copied before this failure keep their records and stand in copiedTo, from which
        // CopyToAccountSets works out what is still to do.
        if (o.failed() && !o.error.isEmpty()) {
            showFailure(o, CaptionCopy, FlagsWarning);
            break;
        }
    }
    return result;
}

// Reads the current row without moving the cursor. With no recordset, no current row or a deleted
// one it returns false and leaves the record as it was.
bool ReadBroker(const kxrt::RecordsetPtr &recordset, TBrokerRecord &record)
{
    if (!recordset || recordset->Bof() || recordset->Eof() || recordset->currentDeleted())
        return false;
    const auto text = [&recordset](const char16_t *name) {
        const int col = recordset->fieldIndex(QStringView(name));
        // A missing column reads as empty text: without row_version the version is empty, and
        // BuildSaveParams then leaves it out.
        return col < 0 ? QString() : kxrt::VarToStr(recordset->value(col));
    };
    record.L_ID = text(u"L_ID");
    record.l_ztbh = text(u"l_ztbh");
    record.vc_qsdm = text(u"vc_qsdm");
    record.vc_qsmc = text(u"vc_qsmc");
    record.vc_xwhy = text(u"vc_xwhy");
    record.vc_bfjzh = text(u"vc_bfjzh");
    record.l_qshylx = text(u"l_qshylx");
    record.row_version = text(u"row_version");
    return true;
}

int ImportBrokerRows(const QString &params, TImportCounts &counts)
{
    // Zeroed first, so a failure or an answer without rows leaves no counts from an earlier
    // import.
    counts = {};
    Outcome o = send(ReqImport, params);
    if (o.failed()) {
        showFailure(o, CaptionImport, FlagsWarning);
        return o.result;
    }
    const kxrt::RecordsetPtr rs = answerRecordset(o);
    if (rs && !rs->Bof() && !rs->Eof()) {
        const auto number = [&rs](const char16_t *name) {
            const int col = rs->fieldIndex(QStringView(name));
            // A missing column or text that is not a number counts as 0.
            return col < 0 ? 0 : kxrt::VarToStr(rs->value(col)).toInt();
        };
        counts.added = number(u"added");
        counts.changed = number(u"changed");
        counts.skipped = number(u"skipped");
    }
    return o.result;
}

} // namespace kxmod
