/*
 * Turns the parts of an .xlsx archive into a list of worksheets, a table of cell formats and, per
 * request, one filled SheetTable. Opening walks from the package relationships to the workbook
 * part, through that part's own relationships to the worksheets, and then to the styles. ReadSheet
 * depends on the sheet list built there, so Open has to come first. Shared strings and styles stay
 * in members for the sheet parser, which is handed this object. Failures travel as a false return
 * with the reason in the ReadError.
 */
#include "import/XlsxWorkbook.h"

#include "import/XlsxNumberFormat.h"
#include "import/XlsxSheetParser.h"
#include "import/XmlParts.h"

#include <QHash>

namespace kximport {

// FZip is built from the member FLimits, not from the parameter, so FLimits must stay declared
// before FZip in the class.
XlsxWorkbook::XlsxWorkbook(ReadLimits limits)
    : FLimits(limits)
    , FZip(FLimits)
{}

// Defined here because the header only forward-declares XlsxStyle, and destroying a vector of it
// needs the complete type.
XlsxWorkbook::~XlsxWorkbook() = default;

bool XlsxWorkbook::readPart(const QString &part, QByteArray &out, ReadError &error,
                            const ReadProgress &progress)
{
    if (!FZip.Read(part, out, error, progress))
        return false;
    // Counted only after a successful read, and again on every read: a sheet read twice adds its
    // size twice.
    FUnpacked += out.size();
    return true;
}

bool XlsxWorkbook::Open(const QString &path, ReadError &error)
{
    error = {};
    // The && chain stops at the first failure, so the error describes the step that failed.
    return FZip.Open(path, error) && readWorkbook(error) && readStyles(error);
}

QStringList XlsxWorkbook::SheetNames() const
{
    QStringList names;
    for (const Sheet &s : FSheets)
        names << s.name;
    return names;
}

bool XlsxWorkbook::SheetHidden(int index) const
{
    // An index outside the list gives false instead of an error.
    return index >= 0 && index < int(FSheets.size()) && FSheets[std::size_t(index)].hidden;
}

bool XlsxWorkbook::readWorkbook(ReadError &error)
{
    // The package's own relationships name the workbook part; nearly every writer calls it
    // xl/workbook.xml, which is what an archive without them gets.
    QString workbookPart = QStringLiteral("xl/workbook.xml");
    if (FZip.Has(QStringLiteral("_rels/.rels"))) {
        QByteArray xml;
        pugi::xml_document doc;
        if (!readPart(QStringLiteral("_rels/.rels"), xml, error) ||
            !parsePart(doc, xml, QStringLiteral("_rels/.rels"), error))
            return false;
        for (const Relationship &r : relationships(doc)) {
            // Only the tail of the type is compared, because transitional and strict OOXML use
            // different URI bases with the same last segment.
            if (r.type.endsWith(u"/officeDocument")) {
                // Package relationships are relative to the archive's root, hence the empty source
                // part: the target "xl/workbook.xml" stays as it is.
                workbookPart = resolveTarget(QString(), r.target);
                break;
            }
        }
    }
    QByteArray xml;
    pugi::xml_document doc;
    if (!readPart(workbookPart, xml, error) || !parsePart(doc, xml, workbookPart, error))
        return false;
    const pugi::xml_node root = doc.document_element();
    if (!isElement(root, "workbook")) {
        error.part = workbookPart;
        error.what = QStringLiteral("不是Excel工作簿");
        return false;
    }
    const pugi::xml_node pr = childElement(root, "workbookPr");
    const QString d1904 = QString::fromUtf8(pr.attribute("date1904").value());
    // A missing workbookPr or attribute yields an empty string, which leaves the 1900 date system
    // in force.
    FDate1904 = d1904 == u"1" || d1904 == u"true";

    const QString relsPart = relationshipsPartOf(workbookPart);
    QHash<QString, QString> targets; // relationship id -> part, worksheets only
    if (FZip.Has(relsPart)) {
        QByteArray relsXml;
        pugi::xml_document rels;
        if (!readPart(relsPart, relsXml, error) || !parsePart(rels, relsXml, relsPart, error))
            return false;
        for (const Relationship &r : relationships(rels)) {
            // Leaving other relationship types out of the map is what makes the lookup of a chart
            // sheet's id fail below.
            if (r.type.endsWith(u"/worksheet"))
                targets.insert(r.id, resolveTarget(workbookPart, r.target));
        }
    }
    for (pugi::xml_node s : childElement(root, "sheets").children()) {
        if (!isElement(s, "sheet"))
            continue;
        const QString id = relationshipId(s);
        const auto target = targets.constFind(id);
        if (target == targets.constEnd())
            continue; // a chart sheet or a dangling entry: nothing to import from
        Sheet sheet;
        sheet.name = QString::fromUtf8(s.attribute("name").value());
        sheet.part = *target;
        const QString state = QString::fromUtf8(s.attribute("state").value());
        sheet.hidden = state == u"hidden" || state == u"veryHidden";
        FSheets.push_back(sheet);
    }
    if (FSheets.empty()) {
        error.part = workbookPart;
        error.what = QStringLiteral("工作簿中没有工作表");
        return false;
    }
    return true;
}

bool XlsxWorkbook::readStyles(ReadError &error)
{
    const QString part = QStringLiteral("xl/styles.xml");
    if (!FZip.Has(part))
        return true; // every cell General
    QByteArray xml;
    pugi::xml_document doc;
    if (!readPart(part, xml, error) || !parsePart(doc, xml, part, error))
        return false;
    const pugi::xml_node root = doc.document_element();
    QHash<int, QString> codes;
    for (pugi::xml_node f : childElement(root, "numFmts").children()) {
        // An entry without a numFmtId goes under -1, apart from the real ids, which are not
        // negative.
        if (isElement(f, "numFmt"))
            codes.insert(f.attribute("numFmtId").as_int(-1),
                         QString::fromUtf8(f.attribute("formatCode").value()));
    }
    for (pugi::xml_node xf : childElement(root, "cellXfs").children()) {
        if (!isElement(xf, "xf"))
            continue;
        // Tested before the push, so 65536 formats are accepted and the next one fails.
        if (FStyles.size() >= 65536) {
            error.part = part;
            error.what = QStringLiteral("单元格格式太多");
            return false;
        }
        const int id = xf.attribute("numFmtId").as_int(0);
        // A format's position here is the index by which cells refer to it, so each xf is pushed,
        // in file order. An id without a numFmt entry, as built-in formats have, passes an empty
        // code and is resolved from the id alone.
        FStyles.push_back(StyleOfFormat(id, codes.value(id)));
    }
    return true;
}

bool XlsxWorkbook::readSharedStrings(ReadError &error)
{
    FStringsRead = true;
    QString part = QStringLiteral("xl/sharedStrings.xml");
    if (!FZip.Has(part))
        return true;
    QByteArray xml;
    if (!readPart(part, xml, error))
        return false;
    // Item by item in batches, as the rows of a sheet: a list of every name of a large
    // sheet is a large document.
    ElementBatches batches(xml, "sst", "si");
    if (!batches.Start(error, part))
        return false;
    pugi::xml_document doc;
    while (batches.Next(doc, error, part)) {
        for (pugi::xml_node si : doc.children()) {
            if (!isElement(si, "si"))
                continue;
            const QString text = stringItemText(si);
            // The length is in UTF-16 units, and a text of exactly maxCellChars still passes.
            if (text.size() > FLimits.maxCellChars) {
                error.part = part;
                error.what = QStringLiteral("共享字符串第%1项超过%2个字符")
                                 .arg(FStringRefs.size() + 1)
                                 .arg(FLimits.maxCellChars);
                return false;
            }
            // The offset is taken before the text is appended: "ab" then "cde" give (0, 2) and (2,
            // 3). Empty items get an entry too, since cells refer to strings by position and a
            // skipped one would shift all that follow.
            FStringRefs.emplace_back(std::uint32_t(FStrings.size()), std::uint32_t(text.size()));
            FStrings.append(reinterpret_cast<const char16_t *>(text.utf16()),
                            std::size_t(text.size()));
        }
    }
    // Next returns false both at the end and on a failure, so only the error tells them apart.
    // This needs an error that was clear on entry, as ReadSheet ensures.
    return !error.isError();
}

bool XlsxWorkbook::ReadSheet(int index, SheetTable &out, ReadError &error,
                             const ReadProgress &progress)
{
    error = {};
    // Cleared before any check, so a bad index leaves an empty table and not the previous sheet's
    // rows.
    out = SheetTable();
    if (index < 0 || index >= int(FSheets.size())) {
        error.what = QStringLiteral("工作表不存在");
        return false;
    }
    // Loaded by the first sheet read and not by Open, so listing the sheet names does not unpack
    // them.
    if (!FStringsRead && !readSharedStrings(error))
        return false;
    const Sheet &sheet = FSheets[std::size_t(index)];
    QByteArray xml;
    // Unpacking is the first tenth of the work, parsing the rest.
    const ReadProgress unpacking = [&](double done) { return !progress || progress(done * 0.1); };
    if (!readPart(sheet.part, xml, error, unpacking))
        return false;
    XlsxSheetParser parser(*this, FLimits, out);
    // Continues where unpacking ended: half parsed is reported as 0.1 + 0.45 = 0.55.
    const ReadProgress parsing = [&](double done) {
        return !progress || progress(0.1 + done * 0.9);
    };
    return parser.Parse(xml, sheet.part, error, parsing);
}

} // namespace kximport
