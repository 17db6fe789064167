/*
 * Keeps a pugixml document behind reads and writes of attributes by path. The constructor parses
 * the text and records an error when that fails; an empty error text is what marks the operator as
 * valid. Reads walk the existing elements through findElement, while writes go through
 * ensureElement, which appends what is absent. The free functions add a null check and pass the
 * call on.
 */
#include "hostlib/Kxxmloperate.h"

#include <QStringList>

#include <pugixml.hpp>

#include <sstream>

namespace kxlib {

namespace {

// XML names as the documents of this system use them: ASCII letters, digits, '_', '-', '.',
// ':' and not starting with a digit, '-' or '.'. Anything else would make pugixml write a
// document that no parser reads back.
bool isXmlName(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        // Units from 0x80 up count as letters without a closer look, so Chinese element names
        // pass.
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' ||
                            c == u':' || c.unicode() >= 0x80;
        const bool other = (c >= u'0' && c <= u'9') || c == u'-' || c == u'.';
        if (!(letter || (i > 0 && other)))
            return false;
    }
    return true;
}

QStringList pathSteps(const QString &path)
{
    // Empty parts are dropped, so "/Item//Sub/" is the same as "Item/Sub", and an empty path has
    // no steps, which leaves the root element.
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

} // namespace

TXMLOperator::TXMLOperator(const QString &xmlText)
    : m_doc(std::make_unique<pugi::xml_document>())
{
    const QByteArray utf8 = xmlText.toUtf8();
    // The declaration is kept as a node, so that xml() can write it back; the offset in an error
    // counts UTF-8 bytes, not characters.
    const pugi::xml_parse_result result =
        m_doc->load_buffer(utf8.constData(), std::size_t(utf8.size()),
                           pugi::parse_default | pugi::parse_declaration, pugi::encoding_utf8);
    if (!result) {
        m_error = QStringLiteral("XML error at offset %1: %2")
                      .arg(result.offset)
                      .arg(QString::fromUtf8(result.description()));
        // pugixml can keep the part it read before the error; the reset drops it.
        m_doc->reset();
    } else if (!m_doc->document_element()) {
        m_error = QStringLiteral("XML error: the document has no root element");
    }
}

TXMLOperator::~TXMLOperator() = default;

bool TXMLOperator::isValid() const
{
    return m_error.isEmpty();
}

QString TXMLOperator::errorText() const
{
    return m_error;
}

QString TXMLOperator::xml() const
{
    if (!isValid())
        return QString();
    std::ostringstream out;
    // The flag suppresses only the declaration pugixml would add itself; a parsed one is a node
    // and is still written.
    m_doc->save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return QString::fromStdString(out.str());
}

pugi::xml_node TXMLOperator::findElement(const QString &path, int index) const
{
    pugi::xml_node node = m_doc->document_element();
    const QStringList steps = pathSteps(path);
    for (qsizetype i = 0; node && i < steps.size(); ++i) {
        const QByteArray name = steps.at(i).toUtf8();
        pugi::xml_node child = node.child(name.constData());
        // The index counts only at the last step: "Item/Sub" with index 2 means the third Sub of
        // the first Item. An empty path ignores it.
        const int skip = i + 1 == steps.size() ? index : 0;
        for (int k = 0; child && k < skip; ++k)
            child = child.next_sibling(name.constData());
        node = child;
    }
    return node;
}

pugi::xml_node TXMLOperator::ensureElement(const QString &path, int index)
{
    pugi::xml_node node = m_doc->document_element();
    const QStringList steps = pathSteps(path);
    for (qsizetype i = 0; node && i < steps.size(); ++i) {
        if (!isXmlName(steps.at(i)))
            return pugi::xml_node();
        const QByteArray name = steps.at(i).toUtf8();
        const int wanted = i + 1 == steps.size() ? index : 0;
        pugi::xml_node child = node.child(name.constData());
        int k = 0;
        // k carries over into the next loop: with one Item and index 2 it stops at 1, and that
        // loop then appends elements 1 and 2 and keeps the latter.
        for (; child && k < wanted; ++k)
            child = child.next_sibling(name.constData());
        // Append as many siblings as the index asks for, so that index n exists afterwards.
        for (; !child && k <= wanted; ++k) {
            pugi::xml_node added = node.append_child(name.constData());
            if (k == wanted)
                child = added;
        }
        node = child;
    }
    return node;
}

bool TXMLOperator::SetElement(const QString &path, const QString &attribute,
                              const kxrt::Variant &value, const QString &text, int index)
{
    // Checked before ensureElement, so that a refused attribute name or index adds no elements.
    if (!isValid() || index < 0 || !isXmlName(attribute))
        return false;
    pugi::xml_node node = ensureElement(path, index);
    if (!node)
        return false;
    const QByteArray name = attribute.toUtf8();
    pugi::xml_attribute attr = node.attribute(name.constData());
    if (!attr)
        attr = node.append_attribute(name.constData());
    attr.set_value(kxrt::VarToStr(value).toUtf8().constData());
    // An empty text leaves the element's text alone, so it cannot be used to clear it.
    if (!text.isEmpty())
        node.text().set(text.toUtf8().constData());
    return true;
}

kxrt::Variant TXMLOperator::GetElementAttr(const QString &path, const QString &attribute,
                                           int index) const
{
    if (!isValid() || index < 0)
        return kxrt::Null;
    const pugi::xml_node node = findElement(path, index);
    if (!node)
        return kxrt::Null;
    const pugi::xml_attribute attr = node.attribute(attribute.toUtf8().constData());
    if (!attr)
        return kxrt::Null;
    // An attribute that exists but is empty gives an empty text, not Null.
    return kxrt::Variant(QString::fromUtf8(attr.value()));
}

bool SetElement(TXMLOperator *xml, const QString &path, const QString &attribute,
                const kxrt::Variant &value, const QString &text, int index)
{
    return xml && xml->SetElement(path, attribute, value, text, index);
}

kxrt::Variant GetElementAttr(const TXMLOperator *xml, const QString &path, const QString &attribute,
                             int index)
{
    return xml ? xml->GetElementAttr(path, attribute, index) : kxrt::Null;
}

} // namespace kxlib
