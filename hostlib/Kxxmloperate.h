#pragma once

// The host's XML operator: a DOM document that module code fills attribute by attribute
// and sends as request parameters. pugixml keeps attributes in the order they were set
// (the server and the tests rely on that order) and escapes values when it writes them.

#include "runtime/rtl/Variant.h"

#include <QString>

#include <memory>

namespace pugi {
class xml_document;
class xml_node;
} // namespace pugi

namespace kxlib {

class TXMLOperator
{
public:
    // Parses the text. A text that is not a well-formed document leaves the operator empty:
    // isValid() is false, errorText() says where and why, reads give Null and writes do
    // nothing, so that callers reading an optional document need no special case.
    explicit TXMLOperator(const QString &xmlText);
    ~TXMLOperator();
    TXMLOperator(const TXMLOperator &) = delete;
    TXMLOperator &operator=(const TXMLOperator &) = delete;

    bool isValid() const;
    QString errorText() const;

    // The document as text, without a line break or indentation; a declaration is written
    // only when the parsed text had one. Empty for an invalid document.
    QString xml() const;

    // Sets one attribute of the element at `path`: '' is the root element, otherwise element
    // names below the root separated by '/' ("Item/Sub"); missing elements on the path are
    // created. `index` picks the index-th element of that name at the last step (0 the first);
    // a non-empty `text` replaces the element's text. An existing attribute keeps its place,
    // a new one goes last. Returns false when the document is invalid or the names are not
    // XML names.
    bool SetElement(const QString &path, const QString &attribute, const kxrt::Variant &value,
                    const QString &text = QString(), int index = 0);

    // The attribute's value as a text variant; Null when the element or attribute is absent.
    kxrt::Variant GetElementAttr(const QString &path, const QString &attribute,
                                 int index = 0) const;

private:
    pugi::xml_node findElement(const QString &path, int index) const;
    pugi::xml_node ensureElement(const QString &path, int index);

    std::unique_ptr<pugi::xml_document> m_doc;
    QString m_error;
};

// Free-function forms, as module code written for the host library calls them. A null
// operator reads Null and writes nothing.
bool SetElement(TXMLOperator *xml, const QString &path, const QString &attribute,
                const kxrt::Variant &value, const QString &text = QString(), int index = 0);
kxrt::Variant GetElementAttr(const TXMLOperator *xml, const QString &path, const QString &attribute,
                             int index = 0);

} // namespace kxlib
