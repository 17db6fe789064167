#pragma once

// What a new database is filled with. Every database gets the dictionaries; only the demo
// database gets demo data: a few ETF account sets with their brokers and three users whose
// rights differ, so that the module can be tried out (and tested) on a fresh file.

#include <QString>

namespace kxserver {

class Database;

inline constexpr const char *EtfBookKind = "ETF基金";
inline constexpr const char *MemberTypeDictionary = "券商会员类型";

// The membership types.
bool seedDictionaries(Database &db, QString &error);
// Dictionaries, account sets, brokers, users and grants of the demo database.
bool seedDemoData(Database &db, QString &error);

bool addUser(Database &db, const QString &login, const QString &name, bool admin, QString &error);

} // namespace kxserver
