#include "dialogs/BaseListFrame_Select.h"

#include "hostlib/Kxcalendar.h"
#include "hostlib/Kxctrls.h"
#include "hostlib/Kxdateutils.h"
#include "hostlib/Kxiniutils.h"
#include "hostlib/Kxwinutils.h"
#include "module/kxPubUtils.h"
#include "runtime/rtl/FloatText.h"
#include "runtime/rtl/Strings.h"
#include "runtime/ui/Buttons.h"
#include "runtime/ui/CurrencyEdit.h"
#include "runtime/ui/ExtCtrls.h"
#include "runtime/ui/StdCtrls.h"

#include <QFileInfo>
#include <QFont>

#include <exception>

using namespace kxrt;

namespace kxmod {

namespace {

const QString Section = QStringLiteral("LastSelect");
const QString KindString = QStringLiteral("string");
const QString KindNumber = QStringLiteral("number");

struct TCondition
{
    const char *code;
    const char16_t *caption;
};

// The blank condition "99" first: it makes a row ineffective.
constexpr TCondition StringConditions[] = {{"99", u""},      {"0", u"等于"},   {"1", u"不等于"},
                                           {"2", u"开头是"}, {"3", u"结尾是"}, {"4", u"包含"},
                                           {"5", u"不包含"}};
constexpr TCondition OrderedConditions[] = {
    {"99", u""}, {"0", u"等于"}, {"1", u"不等于"}, {"6", u"大于"}, {"7", u"小于"}};

// The font of the combos, number edits, date pickers and the button.
QFont RowFont()
{
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(12);
    return font;
}

int RowTop(int N)
{
    return 40 + 30 * (N - 1);
}

QString RowName(const char *prefix, int N)
{
    return QLatin1String(prefix) + QString::number(N);
}

bool IniFileExists()
{
    return QFileInfo::exists(kxlib::IniFilename());
}

// The highest k for which the section holds a key "FieldName" + k, so that a remembered
// "iCount" far above the rows really stored cannot keep the dialog counting.
int LastStoredRow(const TCustomIniFile &ini)
{
    TStringList keys;
    ini.ReadSection(Section, &keys);
    int last = 0;
    for (int i = 0; i < keys.Count(); ++i) {
        const QString key = keys.Get(i);
        if (!key.startsWith(QLatin1String("FieldName"), Qt::CaseInsensitive))
            continue;
        bool ok = false;
        const int k = key.mid(9).toInt(&ok);
        if (ok && k > last)
            last = k;
    }
    return last;
}

} // namespace

TSelectForm::TSelectForm(TComponent *owner)
    : TBaseDialogForm(owner, DeferCreate{})
{
    DefineForm();
    DoCreate();
}

TSelectForm::~TSelectForm() = default;

template <class T> T *TSelectForm::RowControl(const char *prefix, int N) const
{
    if (N < 1 || N > MaxConditions)
        return nullptr;
    return FindComponent<T>(RowName(prefix, N));
}

kxlib::TkxComboBoxValue *TSelectForm::zd(int N) const
{
    return RowControl<kxlib::TkxComboBoxValue>("zd", N);
}

kxlib::TkxComboBoxValue *TSelectForm::tj(int N) const
{
    return RowControl<kxlib::TkxComboBoxValue>("tj", N);
}

TEdit *TSelectForm::Edit(int N) const
{
    return RowControl<TEdit>("Edit", N);
}

TCurrencyEdit *TSelectForm::cEdit(int N) const
{
    return RowControl<TCurrencyEdit>("cEdit", N);
}

kxlib::TkxfDateTimePicker *TSelectForm::dEdit(int N) const
{
    return RowControl<kxlib::TkxfDateTimePicker>("dEdit", N);
}

// The form definition. Controls are created in the order of the form resource, which is
// their tab order inside PanelMiddle: the text edits of rows 1 to 3, then the field and
// condition combos row by row (rows 4 to 10 each followed by its text edit), the ten number
// edits, the ten date pickers and the button.
void TSelectForm::DefineForm()
{
    SetName(QStringLiteral("SelectForm"));
    SetCaption(QStringLiteral("筛选条件设置"));
    SetClientWidth(397);
    SetPosition(poScreenCenter);
    OnCreate = TNotifyEvent(this, &TSelectForm::FormCreate);
    OnShow = TNotifyEvent(this, &TSelectForm::FormShow);
    SetKeyPreview(true);
    OnKeyPress = TKeyPressEvent(this, &TSelectForm::FormKeyPress);
    BBtnOK->SetModalResult(mrOk);
    BBtnOK->OnClick = TNotifyEvent(this, &TSelectForm::BBtnOKClick);
    PlaceFooterButtons(); // the footer is narrower than the frame's

    PanelMiddle = new TPanel(this);
    PanelMiddle->SetName(QStringLiteral("PanelMiddle"));
    PanelMiddle->SetParent(this);
    PanelMiddle->SetAlign(alClient);
    PanelMiddle->SetBevelOuter(bvNone);
    PanelMiddle->SetBevelInner(bvNone);
    PanelMiddle->SetCaption(QString());

    const QFont font = RowFont();
    auto place = [this](TControl *c, const char *prefix, int N, int left, int width) {
        c->SetName(RowName(prefix, N));
        c->SetParent(PanelMiddle);
        c->SetBounds(left, RowTop(N), width, 20);
        c->SetVisible(N == 1 && (qstrcmp(prefix, "zd") == 0 || qstrcmp(prefix, "tj") == 0 ||
                                 qstrcmp(prefix, "Edit") == 0));
    };
    auto textEdit = [&](int N) {
        place(new TEdit(this), "Edit", N, 237, 129); // the form's font
    };
    using ChangeHandler = void (TSelectForm::*)(TObject *);
    static constexpr ChangeHandler FieldChanges[MaxConditions] = {
        &TSelectForm::zd1Change, &TSelectForm::zd2Change, &TSelectForm::zd3Change,
        &TSelectForm::zd4Change, &TSelectForm::zd5Change, &TSelectForm::zd6Change,
        &TSelectForm::zd7Change, &TSelectForm::zd8Change, &TSelectForm::zd9Change,
        &TSelectForm::zd10Change};

    for (int N = 1; N <= 3; ++N)
        textEdit(N);
    for (int N = 1; N <= MaxConditions; ++N) {
        auto *field = new kxlib::TkxComboBoxValue(this);
        place(field, "zd", N, 22, 114);
        field->setFont(font);
        field->SetStyle(csDropDownList);
        field->SetDropDownCount(16);
        field->OnChange = TNotifyEvent(this, FieldChanges[N - 1]);

        auto *condition = new kxlib::TkxComboBoxValue(this);
        place(condition, "tj", N, 150, 73);
        condition->setFont(font);
        condition->SetStyle(csDropDownList);
        condition->SetDropDownCount(16);

        if (N >= 4)
            textEdit(N);
    }
    for (int N = 1; N <= MaxConditions; ++N) {
        auto *number = new TCurrencyEdit(this);
        place(number, "cEdit", N, 237, 129);
        number->setFont(font);
        number->SetDisplayFormat(QStringLiteral(",0.00;-,0.00"));
        number->SetFormatOnEditing(true);
        number->SetMaxLength(21);
        number->SetAutoSize(false);
    }
    for (int N = 1; N <= MaxConditions; ++N) {
        auto *date = new kxlib::TkxfDateTimePicker(this);
        place(date, "dEdit", N, 237, 129);
        date->setFont(font);
        date->SetKind(kxlib::TkxfDateTimePicker::dtkDate);
        date->SetDateMode(kxlib::TkxfDateTimePicker::dmComboBox);
        date->SetDateFormat(kxlib::TkxfDateTimePicker::dfShort);
        date->SetParseInput(false);
    }

    ToolButton1 = new TButton(this);
    ToolButton1->SetName(QStringLiteral("ToolButton1"));
    ToolButton1->SetParent(PanelMiddle);
    ToolButton1->SetBounds(302, 5, 75, 25);
    ToolButton1->SetCaption(QStringLiteral("新增筛选项"));
    ToolButton1->setFont(font);
    ToolButton1->OnClick = TNotifyEvent(this, &TSelectForm::ToolButton1Click);
}

// --- rows ----------------------------------------------------------------------------------

int TSelectForm::RowField(int N) const
{
    const kxlib::TkxComboBoxValue *field = zd(N);
    if (!field)
        return -1;
    const int i = field->ItemIndex();
    return i >= 0 && i < field->Items()->Count() && i < FieldKinds.size() ? i : -1;
}

QString TSelectForm::RowKind(int N) const
{
    const int i = RowField(N);
    return i < 0 ? QString() : FieldKinds.at(i);
}

void TSelectForm::SetupRow(const QString &N)
{
    bool ok = false;
    const int n = N.toInt(&ok);
    // A row whose combo selects no offered field has no kind: nothing to set it up from.
    if (!ok || RowField(n) < 0)
        return;
    const QString kind = RowKind(n);

    kxlib::TkxComboBoxValue *condition = tj(n);
    condition->Clear();
    auto add = [condition](const auto &table) {
        for (const TCondition &c : table)
            condition->AddItemValue(QString::fromUtf16(c.caption), QLatin1String(c.code));
    };
    if (kind == KindString)
        add(StringConditions);
    else
        add(OrderedConditions);
    condition->SetItemIndex(1); // "等于"; the blank item stays first

    Edit(n)->SetVisible(kind == KindString);
    cEdit(n)->SetVisible(kind == KindNumber);
    const bool isDate = kind != KindString && kind != KindNumber;
    kxlib::TkxfDateTimePicker *date = dEdit(n);
    date->SetVisible(isDate);
    if (isDate) {
        date->SetDateTime(GetAccountDate());
        date->SetShowCheckbox(true);
        date->SetChecked(true);
    }
}

QString TSelectForm::RowValueText(int N) const
{
    if (RowField(N) < 0)
        return QString();
    const QString kind = RowKind(N);
    if (kind == KindString)
        return Edit(N)->Text();
    if (kind == KindNumber)
        return FloatToStr(cEdit(N)->Value());
    const kxlib::TkxfDateTimePicker *date = dEdit(N);
    if (!date || !date->Checked())
        return QString();
    return DateToStr(date->Date());
}

void TSelectForm::ShowRow(int N)
{
    zd(N)->SetVisible(true);
    tj(N)->SetVisible(true);
    Edit(N)->SetVisible(true);
}

void TSelectForm::GrowRow()
{
    SetHeight(Height() + 30);
    SetTop(Top() - 15);
}

void TSelectForm::zd1Change(TObject *)
{
    SetupRow(QStringLiteral("1"));
}

void TSelectForm::zd2Change(TObject *)
{
    SetupRow(QStringLiteral("2"));
}

void TSelectForm::zd3Change(TObject *)
{
    SetupRow(QStringLiteral("3"));
}

void TSelectForm::zd4Change(TObject *)
{
    SetupRow(QStringLiteral("4"));
}

void TSelectForm::zd5Change(TObject *)
{
    SetupRow(QStringLiteral("5"));
}

void TSelectForm::zd6Change(TObject *)
{
    SetupRow(QStringLiteral("6"));
}

void TSelectForm::zd7Change(TObject *)
{
    SetupRow(QStringLiteral("7"));
}

void TSelectForm::zd8Change(TObject *)
{
    SetupRow(QStringLiteral("8"));
}

void TSelectForm::zd9Change(TObject *)
{
    SetupRow(QStringLiteral("9"));
}

void TSelectForm::zd10Change(TObject *)
{
    SetupRow(QStringLiteral("10"));
}

// --- create, add a row ---------------------------------------------------------------------

void TSelectForm::FormCreate(TObject *Sender)
{
    TBaseDialogForm::FormCreate(Sender);
    // The rows in reading order (field, condition, value, row after row), so that the
    // dialog opens on the first row's field and Tab and Enter walk the rows as they read;
    // the button that adds a row comes after the rows, before OK.
    SortTabOrderIn(PanelMiddle);
    ToolButton1->SetTabOrder(int(PanelMiddle->TabList().size()));
    PanelHead->SetVisible(false);
    FConditionCount = 1;
    SetHeight(150);
}

void TSelectForm::FormKeyPress(TObject *, QChar &Key)
{
    // Only Enter: quotes and the other characters the base form keeps out of edit boxes are
    // what a filter value may well need to hold (中'信), and the filter quotes them itself.
    MoveOnEnter(Key);
}

void TSelectForm::ToolButton1Click(TObject *)
{
    if (FConditionCount >= MaxConditions)
        return;
    const int N = ++FConditionCount;
    ShowRow(N);
    SetupRow(QString::number(N));
    GrowRow();
    if (FConditionCount == MaxConditions)
        ToolButton1->SetEnabled(false);
}

// --- the last conditions -------------------------------------------------------------------

void TSelectForm::RestoreValue(int N, const QString &text)
{
    if (Edit(N)->Visible()) {
        Edit(N)->SetText(text);
    } else if (cEdit(N)->Visible()) {
        double value = 0;
        if (!TryStrToFloat(text, value))
            value = 0;
        cEdit(N)->SetValue(value);
    } else if (dEdit(N)->Visible()) {
        try {
            dEdit(N)->SetDateTime(kxlib::kxStrToDateTime(text, GetAccountDate()));
        } catch (const std::exception &) {
            // The row keeps the account date its set-up gave it.
        }
    }
}

void TSelectForm::FormShow(TObject *Sender)
{
    TBaseDialogForm::FormShow(Sender);
    if (!IniFileExists())
        return;
    try {
        const kxlib::TkxIniFile ini;
        const int count = ini.ReadInteger(Section, QStringLiteral("iCount"), 0);
        if (count <= 0)
            return;
        // The names this list offers, compared whole: a name holding a comma or a quote
        // must not match a piece of another.
        const kxlib::TkxComboBoxValue *fields = zd(1);
        QStringList offered;
        for (int i = 0; i < fields->Items()->Count() && i < fields->Values()->Count(); ++i)
            offered << fields->Values()->Strings(i);

        const int last = std::min(count, LastStoredRow(ini));
        int next = 1;
        for (int k = 1; k <= last; ++k) {
            const QString key = QString::number(k);
            const QString name = ini.ReadString(Section, QStringLiteral("FieldName") + key, {});
            if (name.isEmpty() || !offered.contains(name))
                continue;
            if (next > MaxConditions)
                break;
            FConditionCount = next;
            const int N = next++;
            ShowRow(N);
            zd(N)->SetValue(name);
            SetupRow(QString::number(N));
            tj(N)->SetValue(
                ini.ReadString(Section, QStringLiteral("FieldTJ") + key, QStringLiteral("0")));
            RestoreValue(N, ini.ReadString(Section, QStringLiteral("FieldValue") + key, {}));
            GrowRow();
        }
    } catch (const EIniFileException &) {
        // An ini file that cannot be read restores nothing; the dialog works without it.
    }
    if (FConditionCount == MaxConditions)
        ToolButton1->SetEnabled(false);
}

QString TSelectForm::StoredValue(int N) const
{
    if (Edit(N)->Visible())
        return Edit(N)->Text();
    if (cEdit(N)->Visible())
        return FloatToStr(cEdit(N)->Value());
    if (dEdit(N)->Visible())
        return kxlib::kxDateToStr(dEdit(N)->DateTime());
    return QString();
}

void TSelectForm::BBtnOKClick(TObject *)
{
    // The dialog only remembers into a file the host has made; it never creates one.
    if (!IniFileExists())
        return;
    try {
        // All rows reach the file in one replace: a failed write leaves the previous memory
        // whole instead of a count that does not fit its rows.
        TMemIniFile ini(kxlib::IniFilename());
        ini.WriteInteger(Section, QStringLiteral("iCount"), FConditionCount);
        for (int N = 1; N <= FConditionCount; ++N) {
            const QString key = QString::number(N);
            ini.WriteString(Section, QStringLiteral("FieldName") + key, zd(N)->GetValue());
            ini.WriteString(Section, QStringLiteral("FieldTJ") + key, tj(N)->GetValue());
            ini.WriteString(Section, QStringLiteral("FieldValue") + key, StoredValue(N));
        }
        ini.UpdateFile();
    } catch (const EIniFileException &e) {
        // The filter goes on with the conditions; only remembering them failed.
        kxlib::kxMsgBox(QStringLiteral("筛选条件未能保存：") + QString::fromUtf8(e.what()),
                        QStringLiteral("提示"), 48);
    }
}

} // namespace kxmod
