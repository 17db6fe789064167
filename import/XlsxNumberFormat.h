#pragma once

// What a cell's number format does to the number stored in it, as far as an import needs:
// dates, leading zeros and fixed decimals. The rest of Excel's format language (colours,
// conditions, thousands) changes nothing a broker record holds, and the number is shown
// plain.

#include <QString>

#include <cstdint>

namespace kximport {

struct XlsxStyle
{
    enum Kind : std::uint8_t { General, Date, DateTime, Time, Zeros, Fixed, Text };
    Kind kind = General;
    int digits = 0; // Zeros: the digits shown ("000000": 6); Fixed: the decimals
};

// The style of a number format, built in (by id) or written out (by code).
XlsxStyle StyleOfFormat(int numFmtId, const QString &code);

// The number as that style shows it; `padded` tells whether leading zeros were added.
// Dates count days from 1899-12-30 (or from 1904-01-01 in a 1904 workbook).
QString FormatNumber(double value, const XlsxStyle &style, bool date1904, bool *padded);

// A number as its shortest exact text: "1001", "0.5", "1.25E+20" for what needs an exponent.
QString PlainNumber(double value);

} // namespace kximport
