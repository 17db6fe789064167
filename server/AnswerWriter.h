#pragma once

// Turns query results into the ADO XML answer, row by row as the store steps, without a
// copy of the rows in between. A stored value that the answer cannot carry as declared
// (a text in an integer column, bytes that are not UTF-8, characters XML forbids) fails
// the answer with ErrorCause::BadData naming the column: a hand-edited database is
// reported, never answered as 0 or with replacement characters.

#include "runtime/data/AdoXmlWriter.h"

#include <QByteArray>

#include <optional>
#include <vector>

namespace kxserver {

class Database;
class Statement;

using AnswerColumns = std::vector<kxrt::AdoXmlWriter::Column>;

// Writes every row of the statement, the statement's column i into columns[i] (by the
// column's type). nullopt when a step fails or a value is refused; db has the error.
std::optional<QByteArray> rowsetAnswer(Database &db, Statement &st, AnswerColumns columns);

// A rowset of one row with one integer column.
QByteArray integerAnswer(const kxrt::AdoXmlWriter::Column &column, qint64 value);

kxrt::AdoXmlWriter::Column integerColumn(const char *name, bool nullable = true);
// 64-bit ids: declared as such, so that ids past 2^31 - 1 still read.
kxrt::AdoXmlWriter::Column idColumn(const char *name, bool nullable = false);
kxrt::AdoXmlWriter::Column textColumn(const char *name, int maxLength, bool nullable = true);

} // namespace kxserver
