#include "dialogs/Base_DlgForm.h"

#include "combos/kxComboBoxValueEn.h"
#include "hostlib/Kxcalendar.h"
#include "hostlib/Kxcombo.h"
#include "hostlib/Kxctrls.h"
#include "hostlib/Kxobjutils.h"
#include "hostlib/Kxwinutils.h"
#include "hostlib/Rvadodb.h"
#include "module/kxPubUtils.h"
#include "runtime/ui/Buttons.h"
#include "runtime/ui/CurrencyEdit.h"
#include "runtime/ui/DateTimePicker.h"
#include "runtime/ui/ExtCtrls.h"
#include "runtime/ui/StdCtrls.h"

#include <QApplication>
#include <QPixmap>

#include <exception>

using namespace kxrt;

namespace kxmod {

namespace {

// Read-only inputs are painted in this grey (red, green and blue 240).
constexpr TColor ReadOnlyColor = 0xF0F0F0;

// FieldNameOf strips this mark from a label's caption, so "编号＊" is reported as "编号" in the
// message.
constexpr char16_t RequiredMark = u'＊';

// Asks the class's meta-object, so properties added to a single object at run time do not count.
// Callers test this before setProperty, because Qt would otherwise quietly create a dynamic
// property of that name.
bool HasProperty(const QObject *object, const char *name)
{
    return object->metaObject()->indexOfProperty(name) >= 0;
}

// Top first, then Left; 0 for the same control or a missing one.
int CompareControlPos(void *item1, void *item2)
{
    // The list stores void pointers made from TControl pointers, so they have to be cast back to
    // exactly that type.
    auto *c1 = static_cast<TControl *>(item1);
    auto *c2 = static_cast<TControl *>(item2);
    if (!c1 || !c2 || c1 == c2)
        return 0;
    // A negative result puts the first control ahead: Tops 10 and 40 give -30. Left matters only
    // when the Tops are exactly equal, so a control one pixel higher goes first even if it lies
    // further right.
    const int byTop = c1->Top() - c2->Top();
    return byTop != 0 ? byTop : c1->Left() - c2->Left();
}

// The first property the class publishes settles the answer. A disabled control that publishes
// ReadOnly as false therefore still counts as editable here; CheckRequired asks CanFocus
// separately.
bool IsEditable(TWinControl *control)
{
    if (HasProperty(control, "ReadOnly"))
        return !control->property("ReadOnly").toBool();
    if (HasProperty(control, "Enabled"))
        return control->property("Enabled").toBool();
    return control->CanFocus();
}

// The first matching class decides, so a class has to be tested ahead of any base class it shares
// with others in this chain.
bool IsEmptyInput(TWinControl *control)
{
    if (auto *combo = qobject_cast<kxlib::TkxComboBoxValue *>(control))
        return combo->GetValue().isEmpty();
    if (auto *keyed = qobject_cast<kxlib::TkxCustomComboBox *>(control))
        return keyed->GetSelectedKey().isEmpty();
    if (auto *search = qobject_cast<TkxComboBoxValueEn *>(control))
        return search->GetValue().isEmpty();
    // Zero counts as not entered, so a required number input does not accept 0.
    if (auto *number = qobject_cast<TCurrencyEdit *>(control))
        return number->Value() == 0;
    if (auto *edit = qobject_cast<TCustomEdit *>(control))
        return edit->Text().isEmpty(); // blanks count as content
    // Without its check box a picker has no way to show "no date", so it counts as filled.
    if (auto *picker = qobject_cast<TDateTimePicker *>(control))
        return picker->ShowCheckbox() && !picker->Checked();
    if (auto *hostPicker = qobject_cast<kxlib::TkxfDateTimePicker *>(control))
        return hostPicker->GetValue().isNull();
    // An input of a class not listed above counts as filled and cannot hold up CheckRequired.
    return false;
}

// The date-time picker's part of the fill: the tick, the empty look for Null, and the
// handler that brings the date back when the user ticks it.
void FillDatePicker(TBaseDialogForm *form, TDateTimePicker *picker, const Variant &value)
{
    // Null clears the tick and sets the quote format that blanks the display. The date held by the
    // picker is not touched, so it can reappear once the user ticks the box.
    const bool isNull = value.isNull();
    if (picker->ShowCheckbox())
        picker->SetChecked(!isNull);
    picker->SetFormat(
        VarToStr(kxlib::IIF(isNull, Variant(QStringLiteral("'")), Variant(QString()))));
    // A handler the dialog assigned earlier is kept. In that case DatePickerChange is not wired
    // here, and switching the format on a tick is up to that handler.
    if (!picker->OnChange)
        picker->OnChange = TNotifyEvent(form, &TBaseDialogForm::DatePickerChange);
}

// Hands the value to the first class that matches, in the form that class takes: text, key, number
// or date. A control that matches none is left unchanged, without a message.
void FillControl(TBaseDialogForm *form, TWinControl *control, const Variant &value)
{
    const QString text = VarToStr(value);
    if (auto *combo = qobject_cast<kxlib::TkxComboBoxValue *>(control)) {
        combo->SetValue(text);
        return;
    }
    if (auto *search = qobject_cast<TkxComboBoxValueEn *>(control)) {
        search->SetValue(text);
        return;
    }
    if (auto *keyed = qobject_cast<kxlib::TkxCustomComboBox *>(control)) {
        keyed->SetSelectedKey(text);
        return;
    }
    if (auto *number = qobject_cast<TCurrencyEdit *>(control)) {
        number->SetValue(TBaseDialogForm::VarToNumber(value));
        return;
    }
    if (auto *edit = qobject_cast<TCustomEdit *>(control)) {
        edit->SetText(text);
        return;
    }
    // Null leaves the calendar's date as it was. The date is set before the picker's tick and
    // format, so when the conversion throws, those two keep their earlier state as well;
    // FillControls reports a date error.
    if (auto *calendar = qobject_cast<TCommonCalendar *>(control)) {
        if (!value.isNull())
            calendar->SetDateTime(value.toDate());
        if (auto *picker = qobject_cast<TDateTimePicker *>(calendar))
            FillDatePicker(form, picker, value);
        return;
    }
    if (auto *hostCalendar = qobject_cast<kxlib::TkxfCommonCalendar *>(control))
        hostCalendar->SetValue(value);
}

} // namespace

// Delegates the building and then runs the create step at once. A derived dialog with its own
// controls needs the deferring constructor instead, because SortTabOrder would otherwise run
// before those controls exist.
TBaseDialogForm::TBaseDialogForm(TComponent *owner)
    : TBaseDialogForm(owner, DeferCreate{})
{
    DoCreate();
}

TBaseDialogForm::TBaseDialogForm(TComponent *owner, DeferCreate)
    : TkxDialogForm(owner)
{
    DefineForm();
}

TBaseDialogForm::~TBaseDialogForm() = default;

// The frame's head and foot stand; the base adds its name and its create and show steps.
void TBaseDialogForm::DefineForm()
{
    SetName(QStringLiteral("BaseDialogForm"));
    OnCreate = TNotifyEvent(this, &TBaseDialogForm::FormCreate);
    OnShow = TNotifyEvent(this, &TBaseDialogForm::FormShow);
}

void TBaseDialogForm::FormCreate(TObject *)
{
    // A picture that was set before the create step is kept, along with its bounds and stretching.
    if (ImageTool->Picture().isNull()) {
        ImageTool->SetBounds(10, 3, 32, 40);
        ImageTool->SetPicture(QPixmap(QStringLiteral(":/MAP_TOOLS")));
        ImageTool->SetStretch(true);
        ImageTool->SetTransparent(true);
    }
    // Sorts the controls that exist at this moment; windowed controls added to the form later need
    // another call.
    SortTabOrder();
    SkinDialog(this, 0);
}

void TBaseDialogForm::FormShow(TObject *)
{
    LabelTitle->Hide();
    ImageTool->Hide();
    Bevel1->Hide();
    Bevel2->Hide();
    FocusFirstInput();
    // The desktop asks the window to recompute its frame here; a Qt window keeps its frame
    // up to date by itself, so a repaint with the new header is all that is left.
    update();
}

void TBaseDialogForm::FocusFirstInput()
{
    // The window system would give the focus to the first control it made, which is the
    // inherited footer's OK button: typed text would go nowhere and Enter would save at once.
    // The first control in tab order is where the user starts, as on the desktop.
    if (TWinControl *chosen = ActiveControl(); !chosen || !chosen->CanFocus())
        SelectFirst();
    // The focus set while the window is being shown can be lost when the window system
    // activates it: once it is up, the chosen control is given the keyboard again unless
    // the user has already moved on.
    QMetaObject::invokeMethod(
        this,
        [this] {
            QWidget *fw = QApplication::focusWidget();
            if (!isVisible() || (fw && isAncestorOf(fw)))
                return;
            if (TWinControl *chosen = ActiveControl(); chosen && chosen->CanFocus())
                chosen->SetFocus();
        },
        Qt::QueuedConnection);
}

void TBaseDialogForm::FormKeyPress(TObject *, QChar &Key)
{
    TWinControl *active = ActiveControl();
    if (Key == QChar(13)) {
        MoveOnEnter(Key);
        return;
    }
    // Characters with a meaning in XML are kept out of edit boxes, whose texts travel in
    // the parameter documents.
    switch (Key.unicode()) {
    case 34:
    case 38:
    case 39:
    case 60:
    case 62:
        if (qobject_cast<TEdit *>(active))
            Key = QChar();
        break;
    default:
        break;
    }
}

void TBaseDialogForm::MoveOnEnter(QChar &Key)
{
    if (Key != QChar(13))
        return;
    auto *memo = qobject_cast<TCustomMemo *>(ActiveControl());
    if (FormStyle() == fsNormal && BorderStyle() == bsDialog && !(memo && memo->WantReturns())) {
        Key = QChar();
        Perform(WM_NEXTDLGCTL, 0, 0);
    }
}

void TBaseDialogForm::SortTabOrder()
{
    SortTabOrderIn(this);
}

void TBaseDialogForm::SortTabOrderIn(TWinControl *container)
{
    kxlib::TList list;
    for (TControl *c : container->ControlList())
        if (c->IsWindowed())
            list.append(c);
    if (list.size() > 1)
        kxlib::doListSort(&list, CompareControlPos);
    for (int i = 0; i < list.size(); ++i)
        static_cast<TWinControl *>(static_cast<TControl *>(list[i]))->SetTabOrder(i);
}

void TBaseDialogForm::SetControlReadOnly(TControl *control, bool readOnly)
{
    if (!control)
        return;
    // A read-only input leaves the Tab sequence and returns to it when the flag is cleared.
    if (auto *w = qobject_cast<TWinControl *>(control))
        w->SetTabStop(!readOnly);
    if (HasProperty(control, "ReadOnly"))
        control->setProperty("ReadOnly", readOnly);
    // Panels keep their colour because they are background rather than input. Clearing the flag
    // sets clWindow, whatever colour the control had before.
    if (!qobject_cast<TCustomPanel *>(control) && HasProperty(control, "Color"))
        control->setProperty("Color", readOnly ? ReadOnlyColor : clWindow);
    // Buttons have no text to protect, so for them read-only means disabled.
    if (qobject_cast<TSpeedButton *>(control) || qobject_cast<TButton *>(control))
        control->SetEnabled(!readOnly);
}

void TBaseDialogForm::SetAllReadOnly()
{
    SetAllReadOnlyIn(this);
}

// Walks the control tree depth first, treating a container before its contents.
void TBaseDialogForm::SetAllReadOnlyIn(TWinControl *container)
{
    for (TControl *c : container->ControlList()) {
        auto *w = qobject_cast<TWinControl *>(c);
        if (!w)
            continue;
        if (!qobject_cast<TCustomGroupBox *>(w))
            SetControlReadOnly(w, true);
        // The header and footer panels are themselves switched above, but the walk does not enter
        // them, which keeps OK and Cancel enabled.
        if (w != PanelHead && w != PanelFoot)
            SetAllReadOnlyIn(w);
    }
}

// Takes the nearest label to the left within the same parent. When one is found its caption
// replaces the hint, even if the caption is empty.
QString TBaseDialogForm::FieldNameOf(const TWinControl *control)
{
    QString name = control->Hint();
    if (const TWinControl *parent = control->Parent()) {
        const TLabel *best = nullptr;
        for (TControl *c : parent->ControlList()) {
            auto *label = qobject_cast<TLabel *>(c);
            if (!label || label->Left() >= control->Left())
                continue;
            // The two vertical spans must meet. For an input at Top 50 with height 20, a label at
            // Top 54 with height 12 fits, since 66 >= 50 and 70 > 54. A label ending exactly at 50
            // still counts, one starting at 70 does not.
            const bool sameRow = label->Top() + label->Height() >= control->Top() &&
                                 control->Top() + control->Height() > label->Top();
            // The largest Left is the closest label; on a tie the earlier one in the control list
            // stays.
            if (sameRow && (!best || label->Left() > best->Left()))
                best = label;
        }
        if (best)
            name = best->Caption();
    }
    return name.trimmed().remove(QChar(RequiredMark));
}

bool TBaseDialogForm::CheckRequired(const QList<QObject *> &controls)
{
    for (QObject *item : controls) {
        auto *control = qobject_cast<TWinControl *>(item);
        if (!control || !IsEditable(control) || !IsEmptyInput(control))
            continue;
        // An empty input that cannot take the focus is passed over, as the user could not act on a
        // message about it.
        if (!control->CanFocus())
            continue;
        control->SetFocus();
        kxlib::kxMsgBox(QStringLiteral("请输入『") + FieldNameOf(control) + QStringLiteral("』"),
                        QStringLiteral("提示"), 48);
        return false;
    }
    return true;
}

void TBaseDialogForm::FillControls(const RecordsetPtr &recordset, const QList<QObject *> &controls,
                                   const std::vector<kxlib::TVarRec> &names)
{
    // Control and name share the index i, so a skipped null control also uses up its name and
    // later pairs stay aligned.
    const qsizetype pairs = std::min<qsizetype>(controls.size(), qsizetype(names.size()));
    for (qsizetype i = 0; i < pairs; ++i) {
        auto *control = qobject_cast<TWinControl *>(controls[i]);
        if (!control)
            continue;
        const Variant index = kxlib::GetVarValue(names[size_t(i)]);
        kxlib::TADOField field;
        // A lookup that throws is turned into an unassigned field, so both kinds of failure end in
        // the same message below.
        try {
            field = kxlib::TADOField::Of(recordset, index);
        } catch (const std::exception &) {
            field = kxlib::TADOField();
        }
        if (!field.Assigned()) {
            // The control keeps what it showed: a missing field says nothing about its value.
            kxlib::kxMsgBox(QStringLiteral("未找到字段『") + VarToStr(index) + QStringLiteral("』"),
                            QStringLiteral("错误"), 16);
            continue;
        }
        try {
            // Only date errors are handled per pair; another exception leaves the loop and the
            // remaining controls stay unfilled.
            FillControl(this, control, kxlib::TrvADOData::GetFieldValue(field));
        } catch (const kxlib::EDateValueError &e) {
            // A field that holds no date for a calendar: say so, fill the other pairs.
            kxlib::kxMsgBox(QStringLiteral("字段『%1』不是日期：%2")
                                .arg(field.Name(), QString::fromUtf8(e.what())),
                            QStringLiteral("错误"), 16);
        }
    }
}

// Works on whichever picker raised the event, so one handler serves all the pickers FillDatePicker
// connects.
void TBaseDialogForm::DatePickerChange(TObject *Sender)
{
    if (auto *picker = qobject_cast<TDateTimePicker *>(Sender))
        picker->SetFormat(picker->Checked() ? QString() : QStringLiteral("'"));
}

// Text is not parsed: a variant holding the text "12" gives 0, and so does Null.
double TBaseDialogForm::VarToNumber(const Variant &value)
{
    if (value.isNull())
        return 0;
    if (value.isNumeric() || value.type() == varDecimal)
        return value.toDouble();
    return 0;
}

} // namespace kxmod
