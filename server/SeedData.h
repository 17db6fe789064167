#pragma once

// Demo data for a new database: a few ETF account sets with their brokers, the
// membership-type dictionary, and three users whose rights differ, so that the module can
// be tried out (and tested) on a fresh file.

#include <QString>

namespace kxserver {

class Database;

inline constexpr const char *EtfBookKind = "ETF基金";
inline constexpr const char *MemberTypeDictionary = "券商会员类型";

bool seedDemoData(Database &db, QString &error);

} // namespace kxserver
