#pragma once

// Reads back what the export wrote: the first sheet's cells with their types, shown texts,
// number formats and boldness, the column widths, the frozen pane, the merged ranges, the
// sheet's name and the workbook's title. The parts come out of the zip with `unzip -p`.

#include <QByteArray>
#include <QString>

#include <map>

struct XlsxCell
{
    QString type;   // the cell's t attribute: "s", "inlineStr", "b", "str" or "" (a number)
    QString text;   // the value: a shared string resolved, an inline text, a number's <v>
    QString numFmt; // the format code of its style, "General" without one
    bool bold = false;
};

struct XlsxBook
{
    // Empty when it could be read; else what failed.
    QString Open(const QString &path);

    const XlsxCell *Cell(const QString &ref) const;
    bool IsText(const QString &ref) const;   // shared or inline string
    bool IsNumber(const QString &ref) const; // a number cell

    std::map<QString, XlsxCell> cells; // by reference, "A1"
    std::map<int, double> widths;      // by 1-based column
    QString paneTopLeft;               // "A2" for a frozen first row
    int ySplit = 0;
    int xSplit = 0;
    QString mergedRanges; // space-separated refs
    QString sheetName;
    QString title;
    bool sharedStrings = false; // the book has a shared-strings part

    static QByteArray Unzip(const QString &path, const QString &entry, bool *ok);
};
