#pragma once

// The parameters of a request: one XML element whose attributes carry the values, as the
// host's XML operator writes them ("<Param id=\"\" FundID=\"3\" .../>"). The element's
// name is not checked; the callers use three spellings of it.

#include <QString>

#include <pugixml.hpp>

#include <optional>
#include <vector>

namespace kxserver {

// Parameters are one element with attributes; a list of ids for a delete of a million
// records is about ten million characters.
inline constexpr qsizetype MaxParamsLength = 32 * 1024 * 1024;
inline constexpr int MaxParamsDepth = 16;

class RequestParams
{
public:
    // False with a message for the user when the text is no single well-formed element.
    // Document type declarations are refused: parameters have no use for entities; so are
    // undefined entities, references to no valid character, NUL characters, texts over
    // MaxParamsLength and nesting over MaxParamsDepth.
    bool parse(const QString &xml, QString &error);

    // The attribute's text; empty when absent (attribute names are exact).
    QString text(const char *name) const;
    bool has(const char *name) const;
    // The element itself, for requests that carry records as its child elements.
    const pugi::xml_node &element() const { return m_root; }

private:
    pugi::xml_document m_doc;
    pugi::xml_node m_root;
};

// "12" -> 12. Only an optional minus and decimal digits, within 64 bits.
std::optional<qint64> parseInteger(const QString &text);

// "'12','15'" -> {12, 15}: each id in single quotes, joined by commas without blanks.
// Anything else (blanks, empty items, missing quotes, non-digits) is refused.
std::optional<std::vector<qint64>> parseQuotedIdList(const QString &text);

// Number of characters (code points), not UTF-16 units and not bytes.
qsizetype characterCount(const QString &text);

} // namespace kxserver
