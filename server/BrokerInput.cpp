/*
 * Collects the texts of a broker request and applies the rules that the texts alone can decide.
 * fromParams trims each value, and checkBrokerTexts relies on that when it looks for empty ones.
 * The ids and the membership-type key get no check here, since their validity depends on parsing
 * and on the database.
 */
#include "server/BrokerInput.h"

#include "server/RequestParams.h"

#include <array>

namespace kxserver {

BrokerInput BrokerInput::fromParams(const RequestParams &params)
{
    BrokerInput in;
    in.id = params.text("id").trimmed();
    in.fundId = params.text("FundID").trimmed();
    in.qsdm = params.text("qsdm").trimmed();
    in.qsmc = params.text("qsmc").trimmed();
    in.xwhy = params.text("xwhy").trimmed();
    in.bfjzh = params.text("bfjzh").trimmed();
    in.qshylx = params.text("qshylx").trimmed();
    return in;
}

namespace {

// Control characters reach an attribute only as character references (&#10;); a one-line
// edit box never types them, and the answer, an XML document, could not carry them back.
bool hasControlCharacter(const QString &text)
{
    // Goes by UTF-16 unit; the halves of a surrogate pair match none of these values, so
    // characters beyond U+FFFF pass.
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.unicode() == 0xfffe ||
            c.unicode() == 0xffff)
            return true;
    }
    return false;
}

} // namespace

std::optional<QString> checkBrokerTexts(const BrokerInput &input)
{
    struct Rule
    {
        // Points into the caller's input, which outlives the table; nothing is copied.
        const QString *value;
        const char *label;
        int maxLength;
        bool required;
    };
    const std::array<Rule, 4> rules = {{
        {&input.qsdm, "券商代码", MaxBrokerCode, true},
        {&input.qsmc, "券商名称", MaxBrokerName, true},
        {&input.xwhy, "席位会员", MaxSeatMember, true},
        {&input.bfjzh, "备付金账户", MaxReserveAccount, false},
    }};
    // Table order decides which field is reported first, and within a field emptiness comes before
    // control characters and length.
    for (const Rule &r : rules) {
        const QString label = QString::fromUtf8(r.label);
        if (r.required && r.value->isEmpty())
            return QStringLiteral("%1不能为空").arg(label);
        if (hasControlCharacter(*r.value))
            return QStringLiteral("%1中含有换行符或其他控制字符").arg(label);
        const qsizetype n = characterCount(*r.value);
        // The limit itself is allowed: a qsdm of 20 characters passes, one of 21 is refused with
        // both numbers in the message.
        if (n > r.maxLength)
            return QStringLiteral("%1不能超过%2个字符（现为%3个）")
                .arg(label)
                .arg(r.maxLength)
                .arg(n);
    }
    return std::nullopt;
}

} // namespace kxserver
