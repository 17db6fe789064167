#pragma once

// Comma- or tab-separated text as a sheet: UTF-8 with or without its byte-order mark, UTF-16
// with its mark (Excel's "Unicode text"), or GBK (what Excel writes on a Chinese Windows),
// told apart by the bytes. Items are split by the runtime's delimited-text rules; a quoted
// item may hold the delimiter, doubled quotes and line breaks.

#include "import/SheetTable.h"

#include <QByteArray>

namespace kximport {

enum class TextEncoding { Utf8, Utf8Bom, Utf16, Gbk };

struct TextFormat
{
    TextEncoding encoding = TextEncoding::Utf8;
    QChar delimiter = u',';
};

// Reads a whole file; the delimiter is the one of tab, comma and semicolon that the first
// line holds most of outside quotes.
bool ReadTextFile(const QString &path, SheetTable &out, ReadError &error,
                  const ReadLimits &limits = {}, const ReadProgress &progress = {},
                  TextFormat *format = nullptr);
bool ReadTextBytes(const QByteArray &bytes, SheetTable &out, ReadError &error,
                   const ReadLimits &limits = {}, const ReadProgress &progress = {},
                   TextFormat *format = nullptr);

} // namespace kximport
