#pragma once

#include "runtime/data/Recordset.h"

#include <QByteArray>
#include <QString>

namespace kxrt {

// The outcome of reading an answer, in the manner of pugixml's parse result: on failure a
// reason and the byte offset where it was found. For an answer declared as GBK the offset is
// into its UTF-8 form, which the description then says.
struct AdoXmlReadResult
{
    bool ok = false;
    QString description;
    qsizetype offset = -1;
    explicit operator bool() const { return ok; }
};

// Reads the ADO XML persistence format (rowset schema) into a recordset. Namespace prefixes
// are those the document declares, not fixed ones. Column types come from s:datatype
// (dt:type, rs:dbtype, rs:precision, rs:scale, dt:maxLength), the hidden-column attribute
// from rs:hidden; a row without an attribute for a column has Null there, and so has a
// non-text column whose value is the empty text. A number column without rs:scale is read
// as floating point. A document that is malformed anywhere gives no recordset at all.
class AdoXmlReader
{
public:
    // The bytes are parsed in place: pass them moved, or the call makes its one copy.
    static RecordsetPtr read(QByteArray bytes, AdoXmlReadResult *result = nullptr);
};

} // namespace kxrt
