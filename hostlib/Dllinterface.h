#pragma once

// The host services that module code calls: server requests through the transport the host
// installs, the conversion of an answer into a recordset, form rights, and the values of a
// mixed-type argument list.

#include "runtime/data/Recordset.h"
#include "runtime/rtl/Variant.h"

#include <QByteArray>
#include <QChar>
#include <QString>

#include <cstdint>
#include <functional>

class QObject;

namespace kxlib {

// ---- Server requests ------------------------------------------------------------------------

// What runs a named request: the result code (>= 0 success, < 0 failure), the answer bytes
// (UTF-8 XML for reading requests) and an error text for the user. The host installs the
// embedded server at start; a deployment on a database server installs its own client.
using RequestTransport = std::function<int(const QString &name, const QString &params,
                                           QByteArray &answer, QString &error)>;

// Installs the transport that BussinessMethod hands requests to, and returns the one
// installed before, so that a test can put it back.
RequestTransport SetRequestTransport(RequestTransport transport);
const RequestTransport &CurrentRequestTransport();

// Runs one request. `answer` receives the answer bytes as an 8-bit text variant (Empty when
// the transport gave none) and `error` the transport's error text. Without a transport, or
// when the transport throws, the result is negative and `error` says why.
int BussinessMethod(const QString &name, const QString &params, kxrt::Variant &answer,
                    QString &error);

// ---- Answers --------------------------------------------------------------------------------

// Reads an answer in the ADO XML persistence format (UTF-8, or 8-bit text declared as GBK,
// GB2312 or GB18030) into a new recordset on its first row. An answer that is not a rowset
// document gives a null recordset and false; nothing is shown, and the reason is kept for a
// caller that wants it (LastXmlToRecordSetError).
bool XmlToRecordSet(const QByteArray &answer, kxrt::RecordsetPtr &recordset);
// The same for an answer the caller gives up: it is parsed where it lies, without a copy.
bool XmlToRecordSet(QByteArray &&answer, kxrt::RecordsetPtr &recordset);
bool XmlToRecordSet(const char *answer, kxrt::RecordsetPtr &recordset); // null-terminated
// Why the last XmlToRecordSet gave no recordset, with the byte offset; empty after success.
QString LastXmlToRecordSetError();

// ---- Rights ---------------------------------------------------------------------------------

inline constexpr int GrantEdit = 1;
inline constexpr int GrantDelete = 2;

// The user's rights bits on a form (1 edit, 2 delete), asked of the server with the host
// request "SYS_FormGrant" (attribute Form, answer one row with the field "grant").
// The form is named by its meta-object class name without namespace ("TFrmETFQSXXSZ"; the
// form class must declare Q_OBJECT), which is what the rights table keys on, so that every
// window of one kind shares its rights. A null
// window, a failed request or an answer without the field gives 0: no rights.
int GetFormGrantFunc(const QObject *window);
// The name GetFormGrantFunc asks the server about.
QString FormGrantName(const QObject *window);

// ---- Mixed-type argument lists --------------------------------------------------------------

// One item of a mixed-type argument list, such as the field names a dialog fills its
// controls from. Texts select fields by name, numbers by position.
class TVarRec
{
public:
    TVarRec(bool v)
        : m_value(v)
    {}
    TVarRec(int v)
        : m_value(v)
    {}
    TVarRec(std::int64_t v)
        : m_value(v)
    {}
    TVarRec(double v)
        : m_value(v)
    {}
    TVarRec(const char *utf8)
        : m_value(QString::fromUtf8(utf8))
    {}
    TVarRec(const QString &v)
        : m_value(v)
    {}
    TVarRec(QChar v)
        : m_value(QString(v))
    {}
    TVarRec(const kxrt::Variant &v)
        : m_value(v)
    {}

    const kxrt::Variant &value() const { return m_value; }

private:
    kxrt::Variant m_value;
};

// The item's value as a variant.
kxrt::Variant GetVarValue(const TVarRec &item);

} // namespace kxlib
