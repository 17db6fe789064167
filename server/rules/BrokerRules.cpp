/*
 * Checks a broker record's four texts against one table of rules and builds the Chinese sentences
 * for refusals. checkBrokerTexts takes the fields in table order and returns at the first failure,
 * so a record with several faults reports one. The remaining functions only word refusals whose
 * conditions the caller has found.
 */
#include "server/rules/BrokerRules.h"

#include <array>

namespace kxrules {

namespace {

// Control characters reach an attribute only as character references (&#10;); a one-line
// edit box never types them, and the answer, an XML document, could not carry them back.
bool hasControlCharacter(QStringView text)
{
    for (const QChar c : text) {
        // Tab, line feed and carriage return fall below 0x20, so they are refused too.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.unicode() == 0xfffe ||
            c.unicode() == 0xffff)
            return true;
    }
    return false;
}

} // namespace

qsizetype characterCount(QStringView text)
{
    qsizetype n = 0;
    // The high half is skipped and its low half counted: "A" plus one pair has size 3 but counts
    // 2.
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is one character.
        if (!(text.at(i).isHighSurrogate() && i + 1 < text.size() &&
              text.at(i + 1).isLowSurrogate()))
            ++n;
    }
    return n;
}

std::optional<QString> checkBrokerTexts(const BrokerTexts &texts)
{
    struct Rule
    {
        // Points into the caller's texts, so a rule must not outlive the call.
        const QString *value;
        const char *label;
        int maxLength;
        bool required;
    };
    const std::array<Rule, 4> rules = {{
        {&texts.qsdm, "券商代码", MaxBrokerCode, true},
        {&texts.qsmc, "券商名称", MaxBrokerName, true},
        {&texts.xwhy, "席位会员", MaxSeatMember, true},
        {&texts.bfjzh, "备付金账户", MaxReserveAccount, false},
    }};
    for (const Rule &r : rules) {
        const QString label = QString::fromUtf8(r.label);
        if (r.required && r.value->isEmpty())
            return QStringLiteral("%1不能为空").arg(label);
        if (hasControlCharacter(*r.value))
            return QStringLiteral("%1中含有换行符或其他控制字符").arg(label);
        const qsizetype n = characterCount(*r.value);
        // Exactly 20 characters pass a limit of 20; 21 fail. An empty optional account counts 0
        // and passes.
        if (n > r.maxLength)
            return QStringLiteral("%1不能超过%2个字符（现为%3个）")
                .arg(label)
                .arg(r.maxLength)
                .arg(n);
    }
    return std::nullopt;
}

QString unknownMemberTypeText(const QString &key)
{
    return QStringLiteral("券商会员类型“%1”不存在").arg(key);
}

QString codeTakenText(const QString &bookName, const QString &code)
{
    // One arg call fills both places at once, so a "%2" inside the book name stays literal.
    return QStringLiteral("账套“%1”中已存在券商代码“%2”").arg(bookName, code);
}

QString codeRepeatedText(const QString &code)
{
    return QStringLiteral("券商代码“%1”重复出现").arg(code);
}

} // namespace kxrules
