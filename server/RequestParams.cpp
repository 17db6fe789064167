#include "server/RequestParams.h"

#include "server/rules/BrokerRules.h"

#include <QByteArray>
#include <QList>
#include <QStringView>

#include <string_view>
#include <unordered_set>
#include <vector>

namespace kxserver {

namespace {

bool isPredefinedEntity(QStringView name)
{
    return name == u"amp" || name == u"lt" || name == u"gt" || name == u"quot" || name == u"apos";
}

// The character a reference names ("#10", "#x1F"), or nullopt when it is no number.
std::optional<char32_t> referencedCharacter(QStringView name)
{
    if (name.size() < 2 || name[0] != QLatin1Char('#'))
        return std::nullopt;
    const bool hex = name[1] == QLatin1Char('x');
    const QStringView digits = name.mid(hex ? 2 : 1);
    if (digits.isEmpty() || digits.size() > 8)
        return std::nullopt;
    bool ok = false;
    const uint value = digits.toUInt(&ok, hex ? 16 : 10);
    if (!ok)
        return std::nullopt;
    return char32_t(value);
}

// What must be refused before pugixml sees the text: NUL characters (the rest of the document
// would be ignored) and nesting deep enough to cost memory out of all proportion to the text.
// Parameters are one element; a few levels leave room for any writer's habits. References
// are checked on the parsed document (checkDocumentReferences), which no text can steer:
// pugixml keeps references to undefined entities literally and stores those to NUL,
// surrogates or beyond U+10FFFF as U+FFFD or cut short.
bool checkMarkup(const QString &xml, QString &error)
{
    const qsizetype n = xml.size();
    const QChar *s = xml.constData();
    const auto skipTo = [&](qsizetype from, QStringView end) {
        const qsizetype at = QStringView(xml).indexOf(end, from);
        return at < 0 ? n : at + end.size();
    };
    int depth = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = s[i];
        if (c.unicode() == 0) {
            error = QStringLiteral("请求参数中含有空字符");
            return false;
        }
        if (c != QLatin1Char('<') || i + 1 >= n)
            continue;
        const QStringView rest = QStringView(xml).mid(i);
        if (rest.startsWith(u"<!--")) {
            i = skipTo(i + 4, u"-->") - 1;
        } else if (rest.startsWith(u"<![CDATA[")) {
            i = skipTo(i + 9, u"]]>") - 1;
        } else if (rest.startsWith(u"<?")) {
            i = skipTo(i + 2, u"?>") - 1;
        } else if (rest.startsWith(u"<!")) {
            // Parameters have no use for entities, and a declaration is where they start.
            error = QStringLiteral("请求参数中不允许文档类型声明（DOCTYPE）");
            return false;
        } else if (rest.startsWith(u"</")) {
            --depth;
            i = skipTo(i + 2, u">") - 1;
        } else {
            // An element's start tag: to its '>', over quoted attribute values.
            qsizetype j = i + 1;
            QChar quote;
            for (; j < n; ++j) {
                if (!quote.isNull()) {
                    if (s[j] == quote)
                        quote = QChar();
                } else if (s[j] == QLatin1Char('"') || s[j] == QLatin1Char('\'')) {
                    quote = s[j];
                } else if (s[j] == QLatin1Char('>')) {
                    break;
                }
            }
            if (j < n && s[j - 1] != QLatin1Char('/') && ++depth > MaxParamsDepth) {
                error = QStringLiteral("请求参数的元素嵌套超过 %1 层").arg(MaxParamsDepth);
                return false;
            }
            // Past the tag: what its values hold ("<!--" included) is no markup.
            i = j;
            continue;
        }
    }
    return true;
}

// Every reference in one value as the parser read it, unexpanded: a reference to no valid
// character or an undefined entity, or an '&' that starts none, is refused.
bool checkReferences(QStringView text, QString &error)
{
    for (qsizetype i = text.indexOf(QLatin1Char('&')); i >= 0;
         i = text.indexOf(QLatin1Char('&'), i + 1)) {
        const qsizetype semicolon = text.indexOf(QLatin1Char(';'), i + 1);
        const QStringView name = semicolon < 0 || semicolon - i > 12
                                     ? QStringView()
                                     : text.mid(i + 1, semicolon - i - 1);
        if (name.isEmpty()) {
            error = QStringLiteral("请求参数中的“&”必须写作“&amp;”");
            return false;
        }
        if (name[0] == QLatin1Char('#')) {
            const std::optional<char32_t> ch = referencedCharacter(name);
            if (!ch || *ch == 0 || *ch > 0x10ffff || (*ch >= 0xd800 && *ch <= 0xdfff) ||
                *ch == 0xfffe || *ch == 0xffff) {
                error =
                    QStringLiteral("请求参数中的字符引用“&%1;”不是有效的字符").arg(name.toString());
                return false;
            }
        } else if (!isPredefinedEntity(name)) {
            error = QStringLiteral("请求参数中的实体“&%1;”未定义").arg(name.toString());
            return false;
        }
        i = semicolon;
    }
    return true;
}

// The references of the parsed document itself, read without expanding them: each value and
// text is what the parser took it to be, so that no text can hide a part of the document
// from the check (a "<!--" inside an attribute value is no comment to the parser).
bool checkDocumentReferences(const QByteArray &utf8, QString &error)
{
    pugi::xml_document raw;
    const unsigned options = (pugi::parse_default & ~pugi::parse_escapes) | pugi::parse_doctype;
    if (!raw.load_buffer(utf8.constData(), size_t(utf8.size()), options, pugi::encoding_utf8))
        return true; // the parse below says what is wrong
    std::vector<pugi::xml_node> pending{raw};
    while (!pending.empty()) {
        const pugi::xml_node node = pending.back();
        pending.pop_back();
        for (pugi::xml_attribute a : node.attributes()) {
            if (!checkReferences(QString::fromUtf8(a.value()), error))
                return false;
        }
        // CDATA holds no references: its '&' is a character like any other.
        if (node.type() == pugi::node_pcdata &&
            !checkReferences(QString::fromUtf8(node.value()), error))
            return false;
        for (pugi::xml_node child : node.children())
            pending.push_back(child);
    }
    return true;
}

} // namespace

bool RequestParams::parse(const QString &xml, QString &error)
{
    m_root = pugi::xml_node();
    if (xml.size() > MaxParamsLength) {
        error = QStringLiteral("请求参数过长（%1 个字符，最多 %2 个）")
                    .arg(xml.size())
                    .arg(MaxParamsLength);
        return false;
    }
    if (!checkMarkup(xml, error))
        return false;
    const QByteArray utf8 = xml.toUtf8();
    if (!checkDocumentReferences(utf8, error))
        return false;
    // parse_doctype keeps the declaration as a node so that it can be refused below;
    // pugixml never expands custom entities either way.
    const pugi::xml_parse_result result =
        m_doc.load_buffer(utf8.constData(), size_t(utf8.size()),
                          pugi::parse_default | pugi::parse_doctype, pugi::encoding_utf8);
    if (!result) {
        error = QStringLiteral("请求参数不是有效的XML：%1（第 %2 个字节处）")
                    .arg(QString::fromUtf8(result.description()))
                    .arg(result.offset + 1);
        return false;
    }
    int elements = 0;
    for (pugi::xml_node node : m_doc.children()) {
        if (node.type() == pugi::node_doctype) {
            error = QStringLiteral("请求参数中不允许文档类型声明（DOCTYPE）");
            return false;
        }
        if (node.type() == pugi::node_element) {
            ++elements;
            m_root = node;
        }
    }
    if (elements != 1) {
        m_root = pugi::xml_node();
        error = QStringLiteral("请求参数必须是一个XML元素");
        return false;
    }
    // pugixml keeps repeated attributes; which FundID would count is then anyone's guess.
    std::unordered_set<std::string_view> names;
    for (pugi::xml_attribute a : m_root.attributes()) {
        if (!names.insert(a.name()).second) {
            error = QStringLiteral("请求参数中的属性“%1”重复").arg(QString::fromUtf8(a.name()));
            m_root = pugi::xml_node();
            return false;
        }
    }
    return true;
}

QString RequestParams::text(const char *name) const
{
    return QString::fromUtf8(m_root.attribute(name).value());
}

bool RequestParams::has(const char *name) const
{
    return !m_root.attribute(name).empty();
}

std::optional<qint64> parseInteger(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool sign = i == 0 && c == QLatin1Char('-') && text.size() > 1;
        if (!sign && (c < QLatin1Char('0') || c > QLatin1Char('9')))
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<std::vector<qint64>> parseQuotedIdList(const QString &text)
{
    std::vector<qint64> ids;
    const QChar quote = QLatin1Char('\'');
    const QList<QStringView> items = QStringView(text).split(QLatin1Char(','));
    ids.reserve(size_t(items.size()));
    for (QStringView item : items) {
        if (item.size() < 3 || item.front() != quote || item.back() != quote)
            return std::nullopt;
        const std::optional<qint64> id = parseInteger(item.mid(1, item.size() - 2).toString());
        if (!id)
            return std::nullopt;
        ids.push_back(*id);
    }
    return ids;
}

qsizetype characterCount(const QString &text)
{
    return kxrules::characterCount(text);
}

} // namespace kxserver
