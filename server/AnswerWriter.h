#pragma once

// Turns query results into the ADO XML answer, row by row as SQLite steps, without a copy
// of the rows in between.

#include "runtime/data/AdoXmlWriter.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace kxserver {

class Statement;

using AnswerColumns = std::vector<kxrt::AdoXmlWriter::Column>;

// Writes every row of the statement, the statement's column i into columns[i] (by the
// column's type). nullopt when a step fails (the statement's database has the error) or
// when a value does not fit its column, which only a damaged file holds (`problem` says so:
// an answer the reader refuses would reach the user as an unreadable one).
std::optional<QByteArray> rowsetAnswer(Statement &st, AnswerColumns columns,
                                       QString *problem = nullptr);

kxrt::AdoXmlWriter::Column integerColumn(const char *name, bool nullable = true);
kxrt::AdoXmlWriter::Column textColumn(const char *name, int maxLength, bool nullable = true);

} // namespace kxserver
