#include "broker/ETFQSXXSZ_Rights.h"

#include "hostlib/Kxobjutils.h"
#include "listframe/Base_ListFrame.h"
#include "runtime/data/ADODataSet.h"

#include <QHash>

#include <cmath>
#include <unordered_set>

using namespace kxrt;

namespace kxmod {

namespace {

const QString kBookField = QStringLiteral("L_ZTBH");

// Up to this many ticked records, their integer keys are gathered first, so that rows not
// ticked cost an integer look-up rather than a look-up in the selection list.
constexpr int kGatheredKeys = 4096;

// The integer a key value stands for when it equals an integer key (Variant::equals: numbers
// across their types, texts that read as numbers); null when it cannot equal one.
std::optional<std::int64_t> IntegerKey(const Variant &v)
{
    if (v.isNull() || v.isEmpty() || v.isArray())
        return std::nullopt;
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok || std::floor(d) != d || std::fabs(d) > 9.0e18)
        return std::nullopt;
    return std::int64_t(d);
}

// The account sets' rights for one bit, asked once per set while one decision runs.
class TBookRights
{
public:
    TBookRights(const RecordsetData &rows, int col, int bit, const TTickedRights::BookGrant &grant)
        : FRows(rows)
        , FCol(col)
        , FBit(bit)
        , FGrant(grant)
        , FIntegers(rows.storage(col) == RecordsetData::Storage::Int)
    {}

    bool Allowed(int row)
    {
        if (FIntegers && !FRows.isNull(FCol, row)) {
            const std::int64_t id = FRows.intAt(FCol, row);
            for (const auto &[known, allowed] : FByInteger)
                if (known == id)
                    return allowed;
            const bool allowed = (FGrant(QString::number(id)) & FBit) != 0;
            FByInteger.emplace_back(id, allowed);
            return allowed;
        }
        const QString id = FRows.displayText(FCol, row);
        const auto it = FByText.constFind(id);
        if (it != FByText.constEnd())
            return *it;
        return *FByText.insert(id, (FGrant(id) & FBit) != 0);
    }

private:
    const RecordsetData &FRows;
    int FCol;
    int FBit;
    const TTickedRights::BookGrant &FGrant;
    bool FIntegers;
    std::vector<std::pair<std::int64_t, bool>> FByInteger; // a list shows a few sets
    QHash<QString, bool> FByText;
};

// The first live row whose key equals the value, or -1.
int RowOfKey(const RecordsetData &rows, int col, const Variant &key)
{
    const int n = rows.rowCount();
    if (rows.storage(col) == RecordsetData::Storage::Int) {
        const std::optional<std::int64_t> want = IntegerKey(key);
        if (!want)
            return -1;
        for (int r = 0; r < n; ++r)
            if (!rows.isNull(col, r) && rows.intAt(col, r) == *want && !rows.isDeleted(r) &&
                rows.value(col, r).equals(key))
                return r;
        return -1;
    }
    for (int r = 0; r < n; ++r)
        if (!rows.isDeleted(r) && rows.value(col, r).equals(key))
            return r;
    return -1;
}

} // namespace

TTickedRights::TTickedRights(BookGrant grant, GrantState state)
    : FGrant(std::move(grant))
    , FState(std::move(state))
{}

TTickedRights::TMemo &TTickedRights::MemoFor(int, bool exactlyOne)
{
    return FMemos[exactlyOne ? 1 : 0];
}

std::optional<bool> TTickedRights::Allowed(TBaseListFrame *frame, int bit, bool exactlyOne,
                                           const FullCheck &fullCheck)
{
    const kxlib::TVariantList *ticked = frame ? frame->Selection() : nullptr;
    auto *ado = frame && frame->dsData ? qobject_cast<TCustomADODataSet *>(frame->dsData->DataSet())
                                       : nullptr;
    if (!ticked || !ado || !ado->Active() || !ado->Recordset())
        return std::nullopt;
    if (ticked->Count() == 0 || (exactlyOne && ticked->Count() != 1))
        return false; // no right is asked for what the button cannot do anyway
    const std::shared_ptr<RecordsetData> &rows = ado->Recordset()->sharedData();
    const quint64 grants = FState ? FState() : 0;
    TMemo &m = MemoFor(bit, exactlyOne);
    if (m.valid && m.frame == frame && m.selection == ticked &&
        m.selectionVersion == ticked->Version() && m.rowsSeen == rows.get() &&
        m.rows.lock() == rows && m.rowCount == rows->rowCount() &&
        m.deletions == rows->deletionLog().size() && m.grants == grants &&
        m.lookField == frame->LookField() && m.bit == bit)
        return m.allowed;

    ++FDecisions;
    const std::optional<bool> fast = Decide(frame, *rows, bit, exactlyOne);
    const bool allowed = fast ? *fast : fullCheck();
    m.frame = frame;
    m.selection = ticked;
    m.selectionVersion = ticked->Version();
    m.rows = rows;
    m.rowsSeen = rows.get();
    m.rowCount = rows->rowCount();
    m.deletions = rows->deletionLog().size();
    m.grants = grants;
    m.lookField = frame->LookField();
    m.bit = bit;
    m.exactlyOne = exactlyOne;
    m.allowed = allowed;
    m.valid = true;
    return allowed;
}

std::optional<bool> TTickedRights::Decide(TBaseListFrame *frame, const RecordsetData &rows, int bit,
                                          bool exactlyOne)
{
    const QString look = frame->LookField().trimmed();
    if (look.contains(QLatin1Char(';')) || look.contains(QLatin1Char(',')) ||
        look.contains(QLatin1Char('|')))
        return std::nullopt;
    const int keyCol = rows.indexOf(look);
    const int bookCol = rows.indexOf(kBookField);
    if (keyCol < 0 || bookCol < 0)
        return std::nullopt;
    const kxlib::TVariantList &ticked = *frame->Selection();
    TBookRights books(rows, bookCol, bit, FGrant);

    if (exactlyOne) {
        const int row = RowOfKey(rows, keyCol, ticked.Get(0));
        return row >= 0 && books.Allowed(row);
    }

    // Rows in their order, the first ticked one that may go decides: with every row ticked
    // that is the first row.
    std::unordered_set<std::int64_t> gathered;
    bool useGathered = false;
    if (rows.storage(keyCol) == RecordsetData::Storage::Int && ticked.Count() <= kGatheredKeys) {
        useGathered = true;
        gathered.reserve(std::size_t(ticked.Count()) * 2);
        for (int i = 0; i < ticked.Count() && useGathered; ++i) {
            const Variant &v = ticked.Get(i);
            if (const std::optional<std::int64_t> k = IntegerKey(v))
                gathered.insert(*k);
            else if (v.isNull() || v.isEmpty())
                useGathered = false; // a Null key is ticked: only the list can tell
        }
    }
    const int n = rows.rowCount();
    for (int r = 0; r < n; ++r) {
        if (rows.isDeleted(r))
            continue;
        if (useGathered && (rows.isNull(keyCol, r) || !gathered.count(rows.intAt(keyCol, r))))
            continue;
        if (books.Allowed(r) && ticked.IndexOf(rows.value(keyCol, r)) >= 0)
            return true;
    }
    return false;
}

} // namespace kxmod
