#pragma once

// The form the module's modal dialogs derive from: the suite's dialog frame (a header strip
// with one line of description over a thin grey rule, a footer with OK and Cancel, from
// hostlib's TkxDialogForm, which the host's own dialogs share), a tab order that follows
// the position of the inputs, the host's dialog skin, and the operations on a dialog's inputs
// that derived dialogs call: the read-only switch, the required-input check and the filling
// of inputs from a recordset row.
//
// Generic code here tells controls apart by class tests in a fixed order (the first match
// decides) and reads or writes the properties that many classes share ("ReadOnly", "Color",
// "Enabled") by name through the meta-object system, so that any control class publishing
// them takes part.
//
// A derived dialog constructs the base with DeferCreate, builds its own controls, wires its
// own create and show handlers (which call FormCreate and FormShow of the base first) and
// ends its constructor with DoCreate(). The base used on its own creates itself at the end of
// its constructor.

#include "hostlib/Dllinterface.h"
#include "hostlib/Kxdialogform.h"
#include "runtime/data/Recordset.h"
#include "runtime/rtl/Variant.h"
#include "runtime/ui/Forms.h"

#include <QList>

#include <vector>

namespace kxrt {
class TControl;
} // namespace kxrt

namespace kxmod {

class TBaseDialogForm : public kxlib::TkxDialogForm
{
    Q_OBJECT

public:
    explicit TBaseDialogForm(kxrt::TComponent *owner = nullptr);
    ~TBaseDialogForm() override;

    // The create step: the tool picture, the tab order by position, the host's skin.
    void FormCreate(kxrt::TObject *Sender);
    // The show step: hides the parts of the header and the bevels that the standard look
    // leaves out, and puts the focus on the first control in tab order unless one was
    // chosen; derived dialogs show what they need afterwards.
    void FormShow(kxrt::TObject *Sender);
    // Enter moves to the next control (not in a memo that wants returns); the characters
    // " & ' < > are not typed into edit boxes. For derived dialogs to assign, with key
    // preview on.
    void FormKeyPress(kxrt::TObject *Sender, QChar &Key);

    // Tab orders 0, 1, 2 ... for the form's direct windowed children, top to bottom and left
    // to right among equal tops. Children of panels and group boxes keep their order.
    void SortTabOrder();
    // The same order by position for the direct windowed children of one container.
    static void SortTabOrderIn(kxrt::TWinControl *container);
    // Enter (character 13) moves the focus to the next control in tab order and is consumed,
    // except in a memo that wants returns; other characters are left alone.
    void MoveOnEnter(QChar &Key);
    // Tab stop, ReadOnly, Color (not on panels) and, for buttons, Enabled, after the flag.
    void SetControlReadOnly(kxrt::TControl *control, bool readOnly);
    // Every windowed control read-only, except inside the header and the footer, so that OK
    // and Cancel keep working. Group boxes keep their look; what they hold is switched.
    void SetAllReadOnly();
    // True when none of the editable inputs in the list is empty. The first empty one that
    // can take the focus gets it, and a message names its field after the label at its left
    // (or its hint). Items that are not windowed controls are passed over.
    bool CheckRequired(const QList<QObject *> &controls);
    // Puts the fields of the recordset's current row into the controls, pair by pair up to
    // the shorter list. A name (or position) the recordset lacks is reported and its control
    // left as it was; the remaining pairs are filled all the same.
    void FillControls(const kxrt::RecordsetPtr &recordset, const QList<QObject *> &controls,
                      const std::vector<kxlib::TVarRec> &names);
    // A picker without a tick shows an empty field, with one the date.
    void DatePickerChange(kxrt::TObject *Sender);

    // 0 for Null, texts and other non-numbers; the number of a numeric or decimal variant.
    static double VarToNumber(const kxrt::Variant &value);

    // Tests and derived dialogs: the text CheckRequired shows for an empty control.
    static QString FieldNameOf(const kxrt::TWinControl *control);

protected:
    struct DeferCreate
    {
    };
    // For derived dialogs: the base form without its create step, which the derived
    // constructor runs (DoCreate) once its own controls stand.
    TBaseDialogForm(kxrt::TComponent *owner, DeferCreate);

    // The focus on the first control in tab order that can take it, unless a control of
    // the form holds or was given the focus.
    void FocusFirstInput();

private:
    void DefineForm();
    void SetAllReadOnlyIn(kxrt::TWinControl *container);
};

} // namespace kxmod
