#include "server/RequestParams.h"

#include <QByteArray>
#include <QList>
#include <QRegularExpression>
#include <QStringView>

#include <string_view>
#include <unordered_set>

namespace kxserver {

bool RequestParams::parse(const QString &xml, QString &error)
{
    m_root = pugi::xml_node();
    // pugixml turns &#0; into a NUL that silently cuts the value short; XML forbids it.
    static const QRegularExpression nulReference(QStringLiteral("&#(?:[xX]0*|0+);"));
    if (xml.contains(nulReference)) {
        error = QStringLiteral("请求参数中含有空字符（&#0;）");
        return false;
    }
    const QByteArray utf8 = xml.toUtf8();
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
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is one character.
        if (!(text.at(i).isHighSurrogate() && i + 1 < text.size() &&
              text.at(i + 1).isLowSurrogate()))
            ++n;
    }
    return n;
}

} // namespace kxserver
