#pragma once

// kxadmin audit export: the trail's rows of a time range, optionally of one account set and
// one user, oldest first, as CSV (UTF-8 with a byte-order mark, so that Excel reads the
// Chinese texts) or as .xlsx through the host library's export writer.

#include <QString>

namespace kxserver {

class Database;

struct AuditExportRequest
{
    QString since;  // local time, "yyyy-MM-dd[ HH:mm:ss]"; empty: from the start
    QString until;  // local time; a date alone includes that whole day; empty: to the end
    QString book;   // account-set id, empty for all
    QString user;   // login, empty for all
    QString format; // "csv" or "xlsx"
    QString path;
};

// False with a text; the file is written whole or not left behind.
bool exportAudit(Database &db, const AuditExportRequest &request, int &rows, QString &error);

} // namespace kxserver
