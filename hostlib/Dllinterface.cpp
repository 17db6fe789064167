/*
 * Carries requests from module code to the installed transport and turns the answers into
 * recordsets. BussinessMethod turns a missing or throwing transport into a negative result with a
 * text, and the XmlToRecordSet overloads all end in the one that takes the bytes over. The
 * transport and the last conversion error are each held once for the whole process.
 * GetFormGrantFunc uses both steps to ask for a form's rights.
 */
#include "hostlib/Dllinterface.h"

#include "hostlib/Kxxmloperate.h"
#include "runtime/data/AdoXmlReader.h"

#include <QMetaObject>
#include <QObject>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cstring>
#include <exception>

namespace kxlib {

namespace {

RequestTransport &transportSlot()
{
    // A static inside the function is made on first use, so a transport can be installed even
    // while other static objects are still being constructed.
    static RequestTransport transport;
    return transport;
}

QString &xmlErrorSlot()
{
    static QString error;
    return error;
}

} // namespace

RequestTransport SetRequestTransport(RequestTransport transport)
{
    RequestTransport previous = std::move(transportSlot());
    transportSlot() = std::move(transport);
    return previous;
}

const RequestTransport &CurrentRequestTransport()
{
    return transportSlot();
}

int BussinessMethod(const QString &name, const QString &params, kxrt::Variant &answer,
                    QString &error)
{
    // Both outputs are emptied first, so that no early return leaves the caller with values from
    // an earlier request.
    answer = kxrt::Variant();
    error.clear();
    // A copy, so that a transport that replaces itself while it runs stays alive.
    const RequestTransport transport = transportSlot();
    if (!transport) {
        error = QStringLiteral("未设置服务器请求通道，无法执行请求“%1”").arg(name);
        return -1;
    }
    QByteArray bytes;
    int result = -1;
    try {
        result = transport(name, params, bytes, error);
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
        if (error.isEmpty())
            error = QStringLiteral("请求“%1”执行失败").arg(name);
        return -1;
    } catch (...) {
        error = QStringLiteral("请求“%1”执行失败：未知错误").arg(name);
        return -1;
    }
    // The answer is passed on whatever the result code is, so a caller must test the result and
    // not the presence of an answer.
    if (!bytes.isEmpty())
        answer = kxrt::Variant::fromBytes(bytes);
    return result;
}

namespace {

// An answer past this size leaves, once read, more free memory behind than is worth keeping.
constexpr qsizetype LargeAnswer = 16 << 20;

// The answer and what reading it took are free again; malloc keeps freed memory inside its
// heap until asked, so a window that refreshes a large list would hold its peak for good.
void ReturnFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

// True for an empty text as well, because all_of holds over an empty range; XmlToRecordSet needs
// no separate test for it.
bool OnlyBlanks(const QByteArray &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    });
}

} // namespace

bool XmlToRecordSet(const QByteArray &answer, kxrt::RecordsetPtr &recordset)
{
    // A shared reference, not a copy: the reader reads the bytes where they lie.
    return XmlToRecordSet(QByteArray(answer), recordset);
}

bool XmlToRecordSet(QByteArray &&answer, kxrt::RecordsetPtr &recordset)
{
    recordset.reset();
    if (OnlyBlanks(answer)) {
        xmlErrorSlot() = QStringLiteral("the answer is empty");
        return false;
    }
    kxrt::AdoXmlReadResult result;
    // The size is taken now because the next statement moves the answer away.
    const qsizetype size = answer.size();
    recordset = kxrt::AdoXmlReader::read(std::move(answer), &result);
    if (size >= LargeAnswer)
        ReturnFreedMemory();
    if (!recordset) {
        // A negative offset means that the reader has no position to give, so the description then
        // stands alone.
        xmlErrorSlot() =
            result.offset >= 0
                ? QStringLiteral("offset %1: %2").arg(result.offset).arg(result.description)
                : result.description;
        return false;
    }
    xmlErrorSlot().clear();
    return true;
}

bool XmlToRecordSet(const char *answer, kxrt::RecordsetPtr &recordset)
{
    // A null pointer becomes an empty answer and is reported as such; strlen must not see it.
    return XmlToRecordSet(
        answer ? QByteArray(answer, qsizetype(std::strlen(answer))) : QByteArray(), recordset);
}

QString LastXmlToRecordSetError()
{
    return xmlErrorSlot();
}

QString FormGrantName(const QObject *window)
{
    if (!window)
        return QString();
    const QString name = QString::fromLatin1(window->metaObject()->className());
    const qsizetype colon = name.lastIndexOf(QLatin1String("::"));
    // Cuts after the last "::", so "a::b::TFrmX" and "TFrmX" both give "TFrmX".
    return colon < 0 ? name : name.mid(colon + 2);
}

// Every way of not getting a clear answer ends in 0, so a failure can take rights away but never
// grant them. The reason is dropped, and a caller cannot tell a failed request from a user without
// rights.
int GetFormGrantFunc(const QObject *window)
{
    const QString form = FormGrantName(window);
    if (form.isEmpty())
        return 0;
    TXMLOperator params(QStringLiteral("<Params/>"));
    params.SetElement(QString(), QStringLiteral("Form"), form);
    kxrt::Variant answer;
    QString error;
    if (BussinessMethod(QStringLiteral("SYS_FormGrant"), params.xml(), answer, error) < 0)
        return 0;
    kxrt::RecordsetPtr rs;
    if (!XmlToRecordSet(answer.toBytes(), rs) || rs->RecordCount() == 0)
        return 0;
    const int col = rs->fieldIndex(u"grant");
    if (col < 0)
        return 0;
    rs->MoveFirst();
    bool ok = false;
    // A null or unreadable value must not pass for a set of rights bits, so the conversion has to
    // report success.
    const int grant = rs->value(col).toInt(&ok);
    return ok ? grant : 0;
}

kxrt::Variant GetVarValue(const TVarRec &item)
{
    return item.value();
}

} // namespace kxlib
