#pragma once

// The rules of a broker record that need no database, and the words the server refuses a
// record with. The request handlers check every write with them; the import's preview checks
// each row of a file with the same code, so that what it shows as refused is what the server
// would refuse, in the same words.

#include <QString>
#include <QStringView>

#include <optional>

namespace kxrules {

inline constexpr int MaxBrokerCode = 20;
inline constexpr int MaxBrokerName = 100;
inline constexpr int MaxSeatMember = 20;
inline constexpr int MaxReserveAccount = 20;

// The texts of one record, without surrounding blanks.
struct BrokerTexts
{
    QString qsdm;  // broker code
    QString qsmc;  // broker name
    QString xwhy;  // seat member
    QString bfjzh; // reserve-fund account
};

// The first failing rule in words for the user, or nullopt when the texts are fine.
std::optional<QString> checkBrokerTexts(const BrokerTexts &texts);

// Number of characters (code points), not UTF-16 units and not bytes.
qsizetype characterCount(QStringView text);

// "券商会员类型“9”不存在"
QString unknownMemberTypeText(const QString &key);
// "账套“ETF一号”中已存在券商代码“000123”"
QString codeTakenText(const QString &bookName, const QString &code);
// A code that more than one record of one import carries.
QString codeRepeatedText(const QString &code);

} // namespace kxrules
