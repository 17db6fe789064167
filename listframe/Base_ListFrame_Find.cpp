// The list frame's find action: the filter condition dialog over the grid's visible columns,
// and the scan that removes from the data set every record that does not meet all the
// conditions. The filter works on the rows already loaded; a refresh brings them back.

#include "listframe/Base_ListFrame.h"

#include "dialogs/BaseListFrame_Select.h"
#include "hostlib/Kxctrls.h"
#include "hostlib/Kxwaitform.h"
#include "runtime/rtl/FloatText.h"

#include <QPointer>
#include <QSet>

#include <memory>
#include <vector>

using namespace kxrt;

namespace kxmod {

namespace {

const QString KindString = QStringLiteral("string");
const QString KindNumber = QStringLiteral("number");
const QString KindDate = QStringLiteral("date");

enum TConditionCode {
    ccEqual = 0,
    ccNotEqual = 1,
    ccStartsWith = 2,
    ccEndsWith = 3,
    ccContains = 4,
    ccNotContains = 5,
    ccGreater = 6,
    ccLess = 7,
    ccNone = 99
};

bool IsBlankOrControl(QChar c)
{
    return c.unicode() <= 0x20;
}

QStringView TrimBlanks(QStringView s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && IsBlankOrControl(s[b]))
        ++b;
    while (e > b && IsBlankOrControl(s[e - 1]))
        --e;
    return s.sliced(b, e - b);
}

// One condition made ready once for a whole scan: the value trimmed (and, for dates, without
// "-"), its number read, the code decided. Texts are compared by characters: a value never
// matches across the boundary of a character, as a comparison of GBK bytes could (the second
// byte of a GBK character can equal an ASCII letter).
class TFindCondition
{
public:
    TFindCondition(const QString &value, const QString &code, bool isDate)
        : FIsDate(isDate)
    {
        FValue = Prepared(value, FIsDate);
        bool ok = false;
        const int c = TrimBlanks(code).toInt(&ok);
        FCode = ok ? c : ccNone;
        FValueIsNumber = TryStrToFloat(FValue, FNumber);
    }

    bool Matches(const QString &fieldText) const
    {
        if (!FIsDate)
            return MatchesPrepared(TrimBlanks(fieldText));
        return MatchesPrepared(Prepared(fieldText, true));
    }

private:
    static QString Prepared(const QString &text, bool isDate)
    {
        QString s = TrimBlanks(text).toString();
        if (isDate)
            s.remove(u'-');
        return s;
    }

    bool MatchesPrepared(QStringView field) const
    {
        switch (FCode) {
        case ccEqual:
            return field == FValue;
        case ccNotEqual:
            return field != FValue;
        case ccStartsWith:
            return !FValue.isEmpty() && field.startsWith(FValue);
        case ccEndsWith:
            return field.endsWith(FValue); // an empty value always ends the text
        case ccContains:
            return !FValue.isEmpty() && field.contains(FValue);
        case ccNotContains:
            return FValue.isEmpty() || !field.contains(FValue);
        case ccGreater:
        case ccLess: {
            double number = 0;
            if (!FValueIsNumber || !TryStrToFloat(field, number))
                return false;
            return FCode == ccGreater ? number > FNumber : number < FNumber;
        }
        default:
            return true; // 99, the blank condition, and every unknown code
        }
    }

    QString FValue;
    int FCode = ccNone;
    bool FIsDate = false;
    bool FValueIsNumber = false;
    double FNumber = 0;
};

// The kind of an offered field, from its data type and whether its column has a pick list.
QString FieldKindOf(FieldType type, bool hasPickList)
{
    switch (type) {
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime:
        return KindDate;
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::Float:
    case FieldType::BCD:
    case FieldType::LargeInt:
    case FieldType::FMTBCD:
        return hasPickList ? KindString : KindNumber;
    default:
        // Currency, word, auto-increment and boolean fields among them.
        return KindString;
    }
}

bool IsOfferedColumn(TColumnEh *column, TDataSet *ds)
{
    return column && column->Visible() && !column->Checkboxes() &&
           ds->FindField(column->FieldName()) != nullptr;
}

// One condition row as the scan tests it: the field resolved once, and for a pick-list column
// the keys of the matching entries as a set of whole keys.
struct TRowTest
{
    TField *field = nullptr;
    bool pickList = false;
    QSet<QString> keys;
    std::unique_ptr<TFindCondition> condition;

    bool Passes() const
    {
        const QString text = field->AsString();
        return pickList ? keys.contains(text) : condition->Matches(text);
    }
};

// Re-enables a data set's controls however the scan ends.
class TControlsGuard
{
public:
    explicit TControlsGuard(TDataSet *ds)
        : FDataSet(ds)
    {
        FDataSet->DisableControls();
    }
    ~TControlsGuard() { Release(); }
    void Release()
    {
        if (FDataSet)
            FDataSet->EnableControls();
        FDataSet = nullptr;
    }
    TControlsGuard(const TControlsGuard &) = delete;
    TControlsGuard &operator=(const TControlsGuard &) = delete;

private:
    QPointer<TDataSet> FDataSet;
};

// Closes the wait window however the scan ends.
class TWaitGuard
{
public:
    explicit TWaitGuard(const QString &text) { kxlib::ShowWaitForm(text); }
    ~TWaitGuard() { kxlib::CloseWaitForm(); }
    TWaitGuard(const TWaitGuard &) = delete;
    TWaitGuard &operator=(const TWaitGuard &) = delete;
};

} // namespace

bool TBaseListFrame::MatchCondition(const QString &value, const QString &fieldText,
                                    const QString &code, bool isDate)
{
    return TFindCondition(value, code, isDate).Matches(fieldText);
}

void TBaseListFrame::PickListKeys(TDBGridEh *grid, int column, const QString &value,
                                  const QString &code, QStringList &keys, bool isDate)
{
    keys.clear();
    TColumnEh *c = grid ? grid->Columns()->Items(column) : nullptr;
    if (!c)
        return;
    const TFindCondition condition(value, code, isDate);
    const TStringList *texts = c->PickList();
    const TStringList *keyList = c->KeyList();
    // An entry without a stored key has nothing to keep.
    const int n = std::min(texts->Count(), keyList->Count());
    for (int k = 0; k < n; ++k)
        if (condition.Matches(texts->Get(k)))
            keys << keyList->Get(k);
}

void TBaseListFrame::acFindExecute(TObject *)
{
    TDataSet *ds = BoundDataSet();
    const int columnCount = DBGridEh1->Columns()->Count();
    if (!HasRows() || columnCount == 0)
        return;

    auto dialog = std::make_unique<TSelectForm>(); // no owner: freed here on every path
    std::vector<int> columnMap(size_t(columnCount) + 1, 0);
    dialog->FieldKinds.clear();
    dialog->FieldKinds.resize(columnCount + 1);
    int offered = 0;
    for (int j = 0; j < columnCount; ++j) {
        TColumnEh *column = DBGridEh1->Columns()->Items(j);
        if (!IsOfferedColumn(column, ds))
            continue;
        columnMap[size_t(offered)] = j;
        dialog->FieldKinds[offered] = FieldKindOf(ds->FindField(column->FieldName())->DataType(),
                                                  column->PickList()->Count() > 0);
        for (int N = 1; N <= TSelectForm::MaxConditions; ++N) {
            dialog->zd(N)->AddItemValue(column->Title()->Caption(), column->FieldName());
            dialog->zd(N)->SetItemIndex(0);
        }
        ++offered;
    }
    dialog->zd1Change(dialog.get());

    QPointer<TDataSet> guarded(ds);
    if (dialog->ShowModal() != mrOk)
        return;
    // The list may have been re-read while the dialog was open.
    if (!guarded || guarded != BoundDataSet() || !guarded->Active())
        return;

    // Everything a record is tested on is looked up once, before the scan.
    std::vector<TRowTest> tests;
    for (int N = 1; N <= dialog->ConditionCount(); ++N) {
        const int i = dialog->RowField(N);
        if (i < 0 || i >= offered)
            continue; // a row without a field is no condition
        const int j = columnMap[size_t(i)];
        TColumnEh *column = DBGridEh1->Columns()->Items(j);
        TField *field = column ? ds->FindField(column->FieldName()) : nullptr;
        if (!field)
            return; // the columns changed under the dialog: nothing to filter on
        const QString kind = dialog->FieldKinds.at(i);
        const bool isDate = kind != KindString && kind != KindNumber;
        const QString value = dialog->RowValueText(N);
        const QString code = dialog->tj(N)->GetValue();
        TRowTest test;
        test.field = field;
        test.pickList = column->PickList()->Count() > 0;
        if (test.pickList) {
            QStringList keys;
            PickListKeys(DBGridEh1, j, value, code, keys, isDate);
            test.keys = QSet<QString>(keys.cbegin(), keys.cend());
        } else {
            test.condition = std::make_unique<TFindCondition>(value, code, isDate);
        }
        tests.push_back(std::move(test));
    }

    ds->Last();
    TControlsGuard controls(ds); // the grid does not repaint for each record
    TWaitGuard wait(QStringLiteral("正在努力为您筛选数据，请稍候..."));
    // Backwards, so that a deletion never skips a record still to be tested. After one the
    // data set stands on a neighbour: the record after the deleted one has passed already
    // and is stepped over; the one before it (after deleting the last) is tested next.
    auto passes = [&tests] {
        for (const TRowTest &test : tests)
            if (!test.Passes())
                return false;
        return true;
    };
    while (!ds->Bof()) {
        if (passes()) {
            ds->Prior();
            continue;
        }
        const bool wasLast = ds->RecNo() == ds->RecordCount();
        ds->Delete();
        if (!wasLast)
            ds->Prior();
    }
    controls.Release();
    kxlib::ShowWaitForm(QStringLiteral("筛选数据成功"));
}

} // namespace kxmod
