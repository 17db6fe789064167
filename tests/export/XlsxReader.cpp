/*
 * Runs unzip once for each needed part of an .xlsx and parses the XML with pugixml into the
 * members of XlsxBook. Open reads shared strings and styles before the cells, because a cell holds
 * only indexes into them. Only a missing or unparsable first sheet is reported as an error; other
 * unreadable parts leave their members at the defaults. Open adds to the maps and the merged
 * ranges without clearing them, so it expects a fresh book. Cell lookups afterwards go by
 * reference, such as B2.
 */
#include "tests/export/XlsxReader.h"

#include <QProcess>

#include <pugixml.hpp>

#include <vector>

namespace {

// The parse result converts to false on any error, including empty input. load_buffer works on its
// own copy, so the bytes may be temporary.
bool load(pugi::xml_document &doc, const QByteArray &xml)
{
    return doc.load_buffer(xml.constData(), std::size_t(xml.size()));
}

QString str(const char *s)
{
    return QString::fromUtf8(s);
}

// The text of a string item, plain (<t>) or rich (<r><t>).
QString itemText(const pugi::xml_node &si)
{
    // A plain item is returned at once. For a rich one the runs are joined without their
    // formatting, so runs "ab" and "cd" give "abcd".
    if (pugi::xml_node t = si.child("t"))
        return str(t.text().get());
    QString out;
    for (pugi::xml_node r : si.children("r"))
        out += str(r.child("t").text().get());
    return out;
}

// Built-in formats have an id but no code in the file. Ids not spelled out here come back as, for
// instance, "builtin:9", which shows the id in a failed comparison.
QString builtinFormat(int id)
{
    switch (id) {
    case 0:
        return QStringLiteral("General");
    case 1:
        return QStringLiteral("0");
    case 2:
        return QStringLiteral("0.00");
    case 14:
        return QStringLiteral("m/d/yyyy");
    default:
        return QStringLiteral("builtin:%1").arg(id);
    }
}

// One entry of cellXfs. Its position in the list is the number a cell refers to, so entries must
// keep the file's order.
struct Style
{
    QString numFmt;
    bool bold = false;
};

std::vector<Style> readStyles(const QByteArray &xml)
{
    std::vector<Style> styles;
    pugi::xml_document doc;
    if (!load(doc, xml))
        return styles;
    pugi::xml_node sheet = doc.child("styleSheet");
    std::map<int, QString> codes;
    for (pugi::xml_node f : sheet.child("numFmts").children("numFmt"))
        codes[f.attribute("numFmtId").as_int()] = str(f.attribute("formatCode").value());
    std::vector<bool> boldFonts;
    // Fonts are referred to by position, so one flag is stored per font, in file order. The
    // presence of a <b> element counts as bold.
    for (pugi::xml_node f : sheet.child("fonts").children("font"))
        boldFonts.push_back(bool(f.child("b")));
    for (pugi::xml_node xf : sheet.child("cellXfs").children("xf")) {
        Style s;
        const int id = xf.attribute("numFmtId").as_int();
        // Codes defined in the file come first; an id without one is taken as built-in.
        s.numFmt = codes.count(id) ? codes[id] : builtinFormat(id);
        const std::size_t font = xf.attribute("fontId").as_uint();
        s.bold = font < boldFonts.size() && boldFonts[font];
        styles.push_back(s);
    }
    return styles;
}

} // namespace

QByteArray XlsxBook::Unzip(const QString &path, const QString &entry, bool *ok)
{
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), path, entry});
    // False when unzip did not start or did not end within 60 seconds. Together with the exit code
    // this tells a missing entry from an empty one.
    const bool done = unzip.waitForFinished(60000);
    const QByteArray out = unzip.readAllStandardOutput();
    if (ok)
        *ok = done && unzip.exitStatus() == QProcess::NormalExit && unzip.exitCode() == 0;
    return out;
}

QString XlsxBook::Open(const QString &path)
{
    bool ok = false;
    const QByteArray sheetXml = Unzip(path, QStringLiteral("xl/worksheets/sheet1.xml"), &ok);
    if (!ok)
        return QStringLiteral("no sheet1.xml in ") + path;

    std::vector<QString> shared;
    bool hasShared = false;
    const QByteArray sst = Unzip(path, QStringLiteral("xl/sharedStrings.xml"), &hasShared);
    pugi::xml_document sstDoc;
    // Without the part, load is skipped and sstDoc stays empty, so the loop below adds nothing.
    sharedStrings = hasShared && load(sstDoc, sst);
    for (pugi::xml_node si : sstDoc.child("sst").children("si"))
        shared.push_back(itemText(si));

    // The flag in ok is not looked at here: without styles the list is empty and cells fall back
    // to General and not bold.
    const std::vector<Style> styles = readStyles(Unzip(path, QStringLiteral("xl/styles.xml"), &ok));

    pugi::xml_document doc;
    if (!load(doc, sheetXml))
        return QStringLiteral("sheet1.xml is not XML");
    pugi::xml_node ws = doc.child("worksheet");
    for (pugi::xml_node col : ws.child("cols").children("col")) {
        // One col element can cover a range: min 2 and max 4 set the same width for columns 2, 3
        // and 4.
        for (int c = col.attribute("min").as_int(); c <= col.attribute("max").as_int(); ++c)
            widths[c] = col.attribute("width").as_double();
    }
    pugi::xml_node pane = ws.child("sheetViews").child("sheetView").child("pane");
    paneTopLeft = str(pane.attribute("topLeftCell").value());
    ySplit = pane.attribute("ySplit").as_int();
    xSplit = pane.attribute("xSplit").as_int();
    for (pugi::xml_node m : ws.child("mergeCells").children("mergeCell"))
        mergedRanges += (mergedRanges.isEmpty() ? QString() : QStringLiteral(" ")) +
                        str(m.attribute("ref").value());

    for (pugi::xml_node row : ws.child("sheetData").children("row")) {
        for (pugi::xml_node c : row.children("c")) {
            XlsxCell cell;
            cell.type = str(c.attribute("t").value());
            if (cell.type == QLatin1String("s")) {
                const std::size_t i = std::size_t(c.child("v").text().as_uint());
                // An index past the end becomes a visible marker, so a text comparison fails
                // instead of reading out of bounds.
                cell.text = i < shared.size() ? shared[i] : QStringLiteral("<bad index>");
            } else if (cell.type == QLatin1String("inlineStr")) {
                cell.text = itemText(c.child("is"));
            } else {
                cell.text = str(c.child("v").text().get());
            }
            const std::size_t s = c.attribute("s").as_uint();
            // A cell without an s attribute reads as 0 and takes the first style.
            if (s < styles.size()) {
                cell.numFmt = styles[s].numFmt;
                cell.bold = styles[s].bold;
            } else {
                cell.numFmt = QStringLiteral("General");
            }
            // Each c element is stored, even one without a value, so a null result from Cell()
            // means the file has no such element.
            cells[str(c.attribute("r").value())] = cell;
        }
    }

    pugi::xml_document wb;
    if (load(wb, Unzip(path, QStringLiteral("xl/workbook.xml"), &ok)))
        sheetName =
            str(wb.child("workbook").child("sheets").child("sheet").attribute("name").value());
    pugi::xml_document core;
    if (load(core, Unzip(path, QStringLiteral("docProps/core.xml"), &ok)))
        title = str(core.child("cp:coreProperties").child("dc:title").text().get());
    return QString();
}

const XlsxCell *XlsxBook::Cell(const QString &ref) const
{
    const auto it = cells.find(ref);
    // The pointer leads into the map, so it is valid only while the book lives and the entry
    // stays.
    return it == cells.end() ? nullptr : &it->second;
}

bool XlsxBook::IsText(const QString &ref) const
{
    const XlsxCell *c = Cell(ref);
    return c && (c->type == QLatin1String("s") || c->type == QLatin1String("inlineStr"));
}

bool XlsxBook::IsNumber(const QString &ref) const
{
    const XlsxCell *c = Cell(ref);
    // A cell without a type is a number by default. A missing cell is neither text nor number.
    return c && (c->type.isEmpty() || c->type == QLatin1String("n"));
}
