#pragma once

// The ADO XML reader's pieces that do not depend on how the document is tokenized: the small
// element tree that holds everything but the rows, the namespaces, the columns the schema
// declares and the typed conversion of one attribute value into its column.

#include "runtime/data/RecordsetData.h"

#include <QString>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kxrt::adoxml {

inline constexpr std::string_view kNsSchema = "uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882";
inline constexpr std::string_view kNsDataType = "uuid:C2F41010-65B3-11d1-A29F-00AA00C14882";
inline constexpr std::string_view kNsRowset = "urn:schemas-microsoft-com:rowset";
inline constexpr std::string_view kNsRow = "#RowsetSchema";

// A refusal: why, and where in the bytes being read (nullptr: nowhere in particular).
struct ReadError
{
    QString reason;
    const char *where;
};

// An answer without a declaration turned out not to be UTF-8: it is read again as GBK.
struct NotUtf8
{
};

// How the texts of the document are decoded.
enum class TextCoding {
    Utf8,     // declared (or converted): malformed sequences become U+FFFD
    Utf8OrGbk // undeclared: the first malformed sequence makes the answer GBK (NotUtf8)
};

// An attribute as the XML rules give its value: references replaced, white space characters
// made blanks. Names point into the document, which outlives the tree.
struct XmlAttr
{
    std::string_view name;
    std::string value;
    const char *valueAt = nullptr; // the value's first byte in the document
};

struct XmlElement
{
    std::string_view name; // qualified, as written
    const char *at = nullptr;
    int parent = -1;
    std::vector<XmlAttr> attrs;
    std::vector<int> children;
};

// The elements of a document outside its rows (the document element, the schema, the data
// element and the one being looked at), for namespace look-ups and the schema's columns.
class XmlTree
{
public:
    // Adds an element under parent (-1: the top) and returns its index.
    int add(XmlElement e);
    // Drops the element added last; it must have no children.
    void removeLast();
    const XmlElement &operator[](int i) const { return m_nodes[size_t(i)]; }

    // The namespace a prefix stands for at a node: the nearest xmlns declaration going up.
    std::string_view namespaceOf(int node, std::string_view prefix) const;
    bool isElement(int node, std::string_view ns, std::string_view local) const;
    // An attribute of a namespace and local name; unprefixed attributes have no namespace.
    const XmlAttr *attributeNS(int node, std::string_view ns, std::string_view local) const;
    int firstChild(int node, std::string_view ns, std::string_view local) const; // -1: none

private:
    std::vector<XmlElement> m_nodes;
};

std::string_view localName(std::string_view qname);

struct ColumnSpec
{
    FieldInfo info;
    std::string xmlName;
    int number = 0;
    std::int64_t minInt = std::numeric_limits<std::int64_t>::min();
    std::int64_t maxInt = std::numeric_limits<std::int64_t>::max();
    RecordsetData::Storage storage = RecordsetData::Storage::Text;
};

// What the row loop needs of a column, small and flat so that a row's columns share a few
// cache lines.
struct HotColumn
{
    const char *name;
    std::size_t nameLen;
    RecordsetData::Storage storage;
    FieldType type;
    std::int64_t minInt;
    std::int64_t maxInt;
    bool xmlName; // the name is an XML name, so it can be matched in the bytes directly
    // Names of up to eight bytes, as one little-endian word and the mask of its bytes: a
    // row's attribute name is matched with one comparison.
    std::uint64_t nameWord = 0;
    std::uint64_t nameMask = 0;
};

// The columns of an answer and the rows they are read into.
struct Columns
{
    std::vector<ColumnSpec> specs;
    std::vector<HotColumn> hot;
    std::unordered_map<std::string_view, int> byXmlName;
    std::shared_ptr<RecordsetData> rows;

    int find(std::string_view xmlName) const
    {
        const auto it = byXmlName.find(xmlName);
        return it == byXmlName.end() ? -1 : it->second;
    }
};

// The columns of the s:ElementType in the schema element, in the order of rs:number.
Columns readColumns(const XmlTree &tree, int schema, TextCoding coding);

// Converts one value into its column: false when it does not fit (the caller says where).
// v may point into a copy that the references were replaced in.
bool storeValue(const HotColumn &c, int col, const char *v, std::size_t len, TextCoding coding,
                RecordsetData &rows);
// storeValue, and the refusal that names the value, the column and its type.
void storeValueOrFail(const Columns &cols, int col, std::string_view v, const char *at,
                      TextCoding coding);

// A name or other text of the schema in the answer's coding.
QString decodeText(std::string_view text, TextCoding coding);

// True when every character of s is one that XML 1.0 can carry, by reference or as it is:
// no C0 control but tab, line feed and carriage return, no lone surrogate, not U+FFFE or
// U+FFFF. The reader and the writer hold column names to it alike.
bool isXmlNameText(QStringView s);

} // namespace kxrt::adoxml
