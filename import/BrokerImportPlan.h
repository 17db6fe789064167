#pragma once

// From the rows of a sheet to broker records: which column is which field (by its title,
// changeable by the user), and what each row would do to the target account set — add a
// record, change one (and which fields), leave one as it is, or be refused, with the reason
// in the server's own words (server/rules/BrokerRules.h).
//
// Nothing here shows or sends anything: the import dialog shows a plan, the request carries
// its accepted rows.

#include "import/SheetTable.h"
#include "server/rules/BrokerRules.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

namespace kximport {

enum class BrokerField { None, Book, Code, Name, Seat, Reserve, MemberType };

inline constexpr BrokerField ImportedFields[] = {BrokerField::Code, BrokerField::Name,
                                                 BrokerField::Seat, BrokerField::Reserve,
                                                 BrokerField::MemberType};

// "券商代码" ... as the list and its export title them; "" for None.
QString FieldTitle(BrokerField field);
// The field a column title names: the export's titles and the names accountants give them
// ("代码", "名称", "席位", "备付金账号" ...), without regard to blanks, asterisks or case.
BrokerField FieldOfTitle(QStringView title);

// The row that holds the titles and the column of each field (-1: none). Without a row
// that names a field, headerRow is -1 and every row is data.
struct ColumnMapping
{
    int headerRow = -1;
    int column[7] = {-1, -1, -1, -1, -1, -1, -1}; // by BrokerField

    int &operator[](BrokerField f) { return column[int(f)]; }
    int operator[](BrokerField f) const { return column[int(f)]; }
};
// The row among the first `rowsToLook` that names the most fields, and its columns.
ColumnMapping GuessMapping(const SheetTable &table, int rowsToLook = 20);

struct MemberType
{
    QString code;
    QString name;
};

// A record of the target account set as the list answers it.
struct StoredBroker
{
    QString id;
    QString qsmc, xwhy, bfjzh, qshylx; // qshylx: the key, "" for none
};

enum class RowStatus { New, Changed, Unchanged, Refused };

struct PlannedRow
{
    int sourceRow = 0; // the row's number in the file
    RowStatus status = RowStatus::New;
    kxrules::BrokerTexts texts;
    QString memberType;     // the key, "" for none
    QString memberTypeText; // as the file shows it
    QString reason;         // Refused: why
    QStringList changed;    // Changed: "券商名称：旧 → 新", one per field that differs
    QString warning;        // a doubt that refuses nothing (a code written as a number)
};

struct ImportPlan
{
    std::vector<PlannedRow> rows;
    int counts[4] = {0, 0, 0, 0}; // by RowStatus

    int count(RowStatus s) const { return counts[int(s)]; }
};

struct PlanInput
{
    const SheetTable *table = nullptr;
    ColumnMapping mapping;
    QHash<QString, StoredBroker> stored; // by code
    std::vector<MemberType> memberTypes;
};

// Every data row after the title row that holds anything. `progress` as for the readers;
// a cancelled plan comes back with `cancelled` set and its rows dropped.
ImportPlan BuildPlan(const PlanInput &input, const ReadProgress &progress = {},
                     bool *cancelled = nullptr);

// The request of the plan's rows to write: the new ones, and the changed ones when
// `updateChanged` (else they are sent to be skipped, which the server counts).
QString ImportRequestParams(const QString &fundId, const ImportPlan &plan, bool updateChanged);

} // namespace kximport
