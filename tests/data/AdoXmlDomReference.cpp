/*
 * Parses an ADO XML answer into a pugixml tree and fills the same column store as the reader under
 * test, so that the two results can be compared. readAdoXmlWithDom filters the input by coding,
 * parses it, copies the schema into an XmlTree, lets readColumns build the columns from it and
 * then walks the rows. Row elements enter the XmlTree at most while their namespace is being
 * resolved. Errors on the way are thrown and end up as the description of the result. sameRows
 * then compares the two recordsets field by field and cell by cell.
 */
#include "tests/data/AdoXmlDomReference.h"

#include "runtime/data/AdoXmlSchema.h"

#include <pugixml.hpp>

#include <cstring>

namespace kxtest {

namespace {

using namespace kxrt::adoxml;
using kxrt::RecordsetData;

// parent is the index of the enclosing element in the XmlTree, -1 for the document element.
// Prefixes are resolved along these links.
XmlElement element(pugi::xml_node n, int parent)
{
    XmlElement e;
    e.name = n.name();
    e.at = n.name();
    e.parent = parent;
    for (pugi::xml_attribute a : n.attributes())
        e.attrs.push_back({a.name(), a.value(), a.value()});
    return e;
}

// The elements under n, in document order, without recursion.
void addSubtree(XmlTree &tree, pugi::xml_node n, int index)
{
    // An explicit stack of nodes with their tree indexes, so that deeply nested input cannot
    // exhaust the call stack.
    std::vector<std::pair<pugi::xml_node, int>> todo{{n, index}};
    while (!todo.empty()) {
        const auto [node, at] = todo.back();
        todo.pop_back();
        std::vector<std::pair<pugi::xml_node, int>> kids;
        for (pugi::xml_node ch : node.children())
            if (ch.type() == pugi::node_element)
                kids.push_back({ch, tree.add(element(ch, at))});
        // Pushed in reverse so that the first child is popped next and its children enter the tree
        // before those of its siblings.
        todo.insert(todo.end(), kids.rbegin(), kids.rend());
    }
}

void readRow(pugi::xml_node r, const Columns &cols)
{
    for (pugi::xml_attribute a : r.attributes()) {
        // An attribute that the schema does not define gives a negative column and is passed over.
        const int col = cols.find(a.name());
        if (col >= 0)
            storeValueOrFail(cols, col, std::string_view(a.value(), std::strlen(a.value())),
                             a.value(), TextCoding::Utf8);
    }
    cols.rows->endRow();
}

void readRows(XmlTree &tree, int data, pugi::xml_node dataNode, const Columns &cols)
{
    std::string fastName;
    // Looks for the prefix bound to the row namespace, from the data element outwards, and stops
    // at the first hit. With xmlns:z='#RowsetSchema' on the document element, fastName becomes
    // "z:row".
    for (int n = data; n >= 0 && fastName.empty(); n = tree[n].parent)
        for (const XmlAttr &a : tree[n].attrs)
            if (fastName.empty() && a.value == kNsRow && a.name.substr(0, 6) == "xmlns:")
                fastName = std::string(a.name.substr(6)) + ":row";
    for (pugi::xml_node ch = dataNode.first_child(); ch; ch = ch.next_sibling()) {
        if (ch.type() != pugi::node_element)
            continue;
        // Rows under the usual prefix are known by name alone and skip the namespace lookup. Other
        // elements, such as rs:insert or a row that declares its own prefix, take the slower way
        // below.
        if (fastName.empty() || fastName != ch.name()) {
            // Added for isElement, which needs the element's own declarations and its parents to
            // resolve the prefix.
            const int i = tree.add(element(ch, data));
            if (tree.isElement(i, kNsRowset, "insert")) {
                for (pugi::xml_node r : ch.children()) {
                    if (r.type() != pugi::node_element)
                        continue;
                    const int j = tree.add(element(r, i));
                    if (!tree.isElement(j, kNsRow, "row"))
                        throw ReadError{QStringLiteral("unexpected element in rs:insert"), nullptr};
                    readRow(r, cols);
                    // removeLast takes the newest element, so the row has to go before the
                    // rs:insert that holds it.
                    tree.removeLast();
                }
                tree.removeLast();
                continue;
            }
            // Kept in a variable because index i no longer stands for this element after the
            // removal.
            const bool row = tree.isElement(i, kNsRow, "row");
            tree.removeLast();
            if (!row)
                throw ReadError{QStringLiteral("unexpected element in rs:data"), nullptr};
        }
        readRow(ch, cols);
    }
}

} // namespace

DomReadResult readAdoXmlWithDom(const QByteArray &bytes)
{
    DomReadResult out;
    // Returning before compared is set tells the caller that the input was skipped. An input that
    // was tried and failed has compared true and no rs.
    if (bytes.isEmpty() || !bytes.isValidUtf8() || bytes.contains('\0'))
        return out;
    if (bytes.startsWith("<?xml")) {
        // The reader reads the coding from the declaration before it parses; only the plain
        // forms of UTF-8 are left to compare.
        const QByteArray decl = bytes.left(bytes.indexOf("?>")).toLower();
        // A declaration with two mentions of a coding, or with blanks around the '=', is skipped,
        // not interpreted.
        if (decl.count("encoding") > 1 ||
            (decl.contains("encoding") && !decl.contains("encoding=\"utf-8\"") &&
             !decl.contains("encoding='utf-8'")))
            return out;
    }
    out.compared = true;
    // Parsing in place rewrites the buffer, so it works on a deep copy. The copy must live as long
    // as doc, whose names and values point into it.
    QByteArray copy(bytes.constData(), bytes.size());
    pugi::xml_document doc;
    const pugi::xml_parse_result pr = doc.load_buffer_inplace(
        copy.data(), std::size_t(copy.size()), pugi::parse_default, pugi::encoding_auto);
    if (!pr) {
        out.description = QString::fromUtf8(pr.description());
        return out;
    }
    try {
        pugi::xml_node root = doc.document_element();
        // The prefix does not count here: any element with the local name "xml" will do.
        if (!root || localName(root.name()) != "xml")
            throw ReadError{QStringLiteral("the document element is not \"xml\""), nullptr};
        XmlTree tree;
        const int r = tree.add(element(root, -1));
        int schema = -1, data = -1;
        pugi::xml_node dataNode;
        for (pugi::xml_node ch : root.children()) {
            if (ch.type() != pugi::node_element)
                continue;
            const int i = tree.add(element(ch, r));
            // The first schema and the first data element count, in either order, because the rows
            // are read after this loop. The schema is copied whole; of the data just the element
            // itself is added, and its rows are walked later from dataNode.
            if (schema < 0 && tree.isElement(i, kNsSchema, "Schema")) {
                schema = i;
                addSubtree(tree, ch, i);
            } else if (data < 0 && tree.isElement(i, kNsRowset, "data")) {
                data = i;
                dataNode = ch;
            } else {
                // Takes back the element added above, so that elements of no interest do not pile
                // up in the tree.
                tree.removeLast();
            }
        }
        if (schema < 0)
            throw ReadError{QStringLiteral("there is no s:Schema element"), nullptr};
        // The columns have to exist before any row is stored. Without a data element the result
        // has its fields and no rows.
        Columns cols = readColumns(tree, schema, TextCoding::Utf8);
        if (data >= 0)
            readRows(tree, data, dataNode, cols);
        out.rs = kxrt::Recordset::create(cols.rows);
    } catch (const ReadError &e) {
        out.description = e.reason;
    } catch (const kxrt::ERecordsetError &e) {
        out.description = e.message();
    }
    return out;
}

bool sameRows(const RecordsetData &a, const RecordsetData &b, QString *why)
{
    auto differ = [why](const QString &what) {
        if (why)
            *why = what;
        return false;
    };
    // Equal counts come first, because the loops below use a's counts to index b as well.
    if (a.fieldCount() != b.fieldCount() || a.rowCount() != b.rowCount())
        return differ(QStringLiteral("%1x%2 against %3x%4")
                          .arg(a.fieldCount())
                          .arg(a.rowCount())
                          .arg(b.fieldCount())
                          .arg(b.rowCount()));
    for (int c = 0; c < a.fieldCount(); ++c) {
        const kxrt::FieldInfo &x = a.field(c), &y = b.field(c);
        if (x.name != y.name || x.type != y.type || x.maxLength != y.maxLength ||
            x.precision != y.precision || x.scale != y.scale || x.hidden != y.hidden ||
            x.nullable != y.nullable || x.fixedLength != y.fixedLength)
            return differ(QStringLiteral("field %1").arg(c));
        for (int r = 0; r < a.rowCount(); ++r) {
            // Values are looked at only where both cells are filled; two Nulls are equal as they
            // are.
            bool same = a.isNull(c, r) == b.isNull(c, r);
            if (same && !a.isNull(c, r)) {
                switch (a.storage(c)) {
                case RecordsetData::Storage::Int:
                // Both kinds are compared as integers. For decimals that is exact, since equal
                // scales were checked above.
                case RecordsetData::Storage::Decimal:
                    same = a.intAt(c, r) == b.intAt(c, r);
                    break;
                case RecordsetData::Storage::Real: {
                    const double u = a.realAt(c, r), v = b.realAt(c, r);
                    // Compares the bits: a NaN equals itself and 0.0 differs from -0.0, both
                    // contrary to what == would say.
                    same = std::memcmp(&u, &v, sizeof u) == 0;
                    break;
                }
                case RecordsetData::Storage::Text:
                    same = a.textAt(c, r) == b.textAt(c, r);
                    break;
                }
            }
            if (!same)
                return differ(QStringLiteral("field %1, row %2").arg(c).arg(r));
        }
    }
    return true;
}

} // namespace kxtest
