#pragma once

// The XML of a workbook's parts through pugixml: elements by local name (some writers put a
// prefix on every element, "x:row"), relationships, string items, and the rows of a large
// part a batch at a time.

#include "import/SheetTable.h"

#include <QByteArray>
#include <QString>

#include <pugixml.hpp>

#include <vector>

namespace kximport {

// A part as one document; false with the parser's reason and offset.
bool parsePart(pugi::xml_document &doc, const QByteArray &xml, const QString &part,
               ReadError &error);

// The element's name without its prefix is `local`.
bool isElement(const pugi::xml_node &node, const char *local);
pugi::xml_node childElement(const pugi::xml_node &node, const char *local);
// The value of the attribute with that local name, whatever its prefix ("r:id").
const char *prefixedAttribute(const pugi::xml_node &node, const char *local);

struct Relationship
{
    QString id;
    QString type;
    QString target;
};
std::vector<Relationship> relationships(const pugi::xml_document &rels);
// "worksheets/sheet1.xml" of "xl/workbook.xml" is "xl/worksheets/sheet1.xml"; a target that
// starts with "/" is from the archive's root.
QString resolveTarget(const QString &fromPart, const QString &target);
// "xl/workbook.xml" -> "xl/_rels/workbook.xml.rels"
QString relationshipsPartOf(const QString &part);
// The r:id of a sheet entry.
QString relationshipId(const pugi::xml_node &sheet);

// The text of a string item (<si> or <is>): plain, or the runs of rich text; phonetic
// guides (<rPh>) are not part of it.
QString stringItemText(const pugi::xml_node &item);

// The elements `local` inside the first element `container` of a part, parsed a batch of
// about a mebibyte at a time into a document whose top-level nodes they are. A part that
// holds comments or CDATA sections is parsed in one batch: only outside those is an end tag
// an end tag.
class ElementBatches
{
public:
    ElementBatches(const QByteArray &xml, const char *container, const char *local);
    // False with the reason when the part is no XML; true with no batches when the
    // container is missing or empty.
    bool Start(ReadError &error, const QString &part);
    // The next batch into `doc`; false at the end or on a failure (error set then).
    bool Next(pugi::xml_document &doc, ReadError &error, const QString &part);
    // Share of the part parsed, 0..1.
    double Done() const;

private:
    const QByteArray &FXml;
    QByteArray FContainer;
    QByteArray FLocal;
    QByteArray FEndTag; // "</x:row>"
    qsizetype FPos = 0;
    qsizetype FEnd = 0;
    bool FWhole = false;
};

} // namespace kximport
