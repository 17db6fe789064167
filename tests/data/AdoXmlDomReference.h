#pragma once

#include "runtime/data/AdoXmlReader.h"

#include <QByteArray>
#include <QString>

namespace kxtest {

// The answer reader as it was before it had a tokenizer of its own: pugixml's tree of the
// whole document, walked into the columns with the reader's own schema and value code. The
// tests and the fuzz target compare the two readers with it.
struct DomReadResult
{
    bool compared = false; // false: an input this reference does not read (see below)
    kxrt::RecordsetPtr rs;
    QString description;
};

// Reads answers that are valid UTF-8 without a NUL byte and declare no coding but UTF-8; the
// rest (GBK, Latin-1, UTF-16) is left to the reader's own tests.
DomReadResult readAdoXmlWithDom(const QByteArray &bytes);

// The same fields, rows and values, bit for bit; otherwise false and where they differ.
bool sameRows(const kxrt::RecordsetData &a, const kxrt::RecordsetData &b, QString *why);

} // namespace kxtest
