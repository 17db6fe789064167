#pragma once

// Standard controls: label, button, check box, edit, memo, group boxes.
//
// Edits and memos publish ReadOnly and Color as properties, so that generic dialog code can
// switch any input to read-only by name.

#include "runtime/rtl/Strings.h"
#include "runtime/ui/Control.h"

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace kxrt {

class TCustomAction;

class TLabel : public TGraphicControl
{
    Q_OBJECT
    Q_PROPERTY(int Color READ Color WRITE SetColor)
    Q_PROPERTY(bool Transparent READ Transparent WRITE SetTransparent)

public:
    explicit TLabel(TComponent *owner = nullptr);

    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool v);
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment a);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool v);
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool v);
    // The control whose accelerator this label's caption carries.
    TWinControl *FocusControl() const { return FFocusControl; }
    void SetFocusControl(TWinControl *c) { FFocusControl = c; }
    QLabel *LabelWidget() const { return FLabel; }

protected:
    void CaptionChanged() override;
    void ColorChanged() override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void AdjustBounds();

    QLabel *FLabel; // owned (Qt child)
    QPointer<TWinControl> FFocusControl;
    bool FAutoSize = true;
    bool FTransparent = false;
    bool FWordWrap = false;
    TAlignment FAlignment = taLeftJustify;
};

// A control that can be bound to an action: caption, hint, enabled and visible follow it and
// a click executes it.
class TActionClient
{
public:
    virtual ~TActionClient() = default;
    TCustomAction *Action() const;
    void SetAction(TControl *self, TCustomAction *action);

protected:
    // Copies the action's state into the control.
    virtual void ActionChanged(TCustomAction *action) = 0;

private:
    QPointer<QObject> FAction;
    QMetaObject::Connection FConnection;
};

class TButtonControl : public TWinControl, public TActionClient
{
    Q_OBJECT

public:
    explicit TButtonControl(TComponent *owner = nullptr);
    void Click() override;
    bool ClicksOnMouseUp() const override { return false; }
    // Binds the control to an action (null unbinds; the control keeps what it showed).
    void SetAction(TCustomAction *action) { TActionClient::SetAction(this, action); }

protected:
    void ActionChanged(TCustomAction *action) override;
};

class TButton : public TButtonControl
{
    Q_OBJECT
    Q_PROPERTY(int ModalResult READ ModalResult WRITE SetModalResult)

public:
    explicit TButton(TComponent *owner = nullptr);

    // Enter presses the default button of a form, Esc its cancel button.
    bool Default() const { return FDefault; }
    void SetDefault(bool v) { FDefault = v; }
    bool Cancel() const { return FCancel; }
    void SetCancel(bool v) { FCancel = v; }
    // A click sets the form's ModalResult to this (mrNone: nothing).
    TModalResult ModalResult() const { return FModalResult; }
    void SetModalResult(TModalResult r) { FModalResult = r; }
    void Click() override;
    QPushButton *ButtonWidget() const { return FButton; }

protected:
    void CaptionChanged() override;

private:
    QPushButton *FButton; // owned (native window)
    bool FDefault = false;
    bool FCancel = false;
    TModalResult FModalResult = mrNone;
};

class TCheckBox : public TButtonControl
{
    Q_OBJECT
    Q_PROPERTY(int Color READ Color WRITE SetColor)
    Q_PROPERTY(bool Checked READ Checked WRITE SetChecked)

public:
    explicit TCheckBox(TComponent *owner = nullptr);
    bool Checked() const;
    void SetChecked(bool v);
    QCheckBox *CheckBoxWidget() const { return FBox; }

protected:
    void CaptionChanged() override;

private:
    QCheckBox *FBox; // owned (native window)
};

// The edit box: one line of text on a QLineEdit. Memos derive from it and stand on a
// QPlainTextEdit instead (LineEdit() is null for them).
class TCustomEdit : public TWinControl
{
    Q_OBJECT
    Q_PROPERTY(int Color READ Color WRITE SetColor)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(int MaxLength READ MaxLength WRITE SetMaxLength)

public:
    explicit TCustomEdit(TComponent *owner = nullptr);

    virtual bool ReadOnly() const;
    virtual void SetReadOnly(bool v);
    int MaxLength() const { return FMaxLength; }
    void SetMaxLength(int n);
    virtual int SelStart() const;
    virtual void SetSelStart(int v);
    virtual int SelLength() const;
    virtual void SetSelLength(int v);
    virtual QString SelText() const;
    virtual void SetSelText(const QString &t);
    virtual void SelectAll();
    virtual void ClearText() { SetText(QString()); }
    void CopyToClipboard();
    void CutToClipboard();
    void PasteFromClipboard();
    bool Modified() const { return FModified; }
    void SetModified(bool v) { FModified = v; }
    // With AutoSize the height follows the font (one line of text and the border).
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool v);
    QChar PasswordChar() const { return FPasswordChar; }
    void SetPasswordChar(QChar c);
    QLineEdit *LineEdit() const { return FEdit; }

    TNotifyEvent OnChange;

protected:
    // For descendants that stand on another Qt widget (memos); it becomes the native window.
    TCustomEdit(TComponent *owner, QWidget *native);
    // The text changed (by the user or by code).
    virtual void Change();
    virtual void MaxLengthChanged();
    QString GetText() const override;
    void SetTextValue(const QString &text) override;

    bool FSettingText = false;

private:
    QLineEdit *FEdit = nullptr; // the native window of a one-line edit, null for memos
    int FMaxLength = 0;
    bool FModified = false;
    bool FAutoSize = false;
    QChar FPasswordChar;
};

class TEdit : public TCustomEdit
{
    Q_OBJECT

public:
    explicit TEdit(TComponent *owner = nullptr);
};

class TCustomMemo : public TCustomEdit
{
    Q_OBJECT

public:
    explicit TCustomMemo(TComponent *owner = nullptr);
    ~TCustomMemo() override;

    bool ReadOnly() const override;
    void SetReadOnly(bool v) override;
    int SelStart() const override;
    void SetSelStart(int v) override;
    int SelLength() const override;
    void SetSelLength(int v) override;
    QString SelText() const override;
    void SetSelText(const QString &t) override;
    void SelectAll() override;

    // The lines, bound to the text: changing one changes the other.
    TStrings *Lines() const;
    bool WantReturns() const { return FWantReturns; }
    void SetWantReturns(bool v) { FWantReturns = v; }
    bool WantTabs() const { return FWantTabs; }
    void SetWantTabs(bool v);
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool v);
    bool WantsKey(Word key) const override;
    QPlainTextEdit *MemoWidget() const { return FMemo; }

protected:
    QString GetText() const override;
    void SetTextValue(const QString &text) override;

private:
    QPlainTextEdit *FMemo; // owned (native window)
    std::unique_ptr<TStrings> FLines;
    bool FWantReturns = true;
    bool FWantTabs = false;
    bool FWordWrap = true;
};

class TMemo : public TCustomMemo
{
    Q_OBJECT

public:
    explicit TMemo(TComponent *owner = nullptr);
};

class TCustomGroupBox : public TCustomControl
{
    Q_OBJECT
    Q_PROPERTY(int Color READ Color WRITE SetColor)

public:
    explicit TCustomGroupBox(TComponent *owner = nullptr);

protected:
    void Paint(QPainter &canvas) override;
    void CaptionChanged() override { update(); }
};

class TGroupBox : public TCustomGroupBox
{
    Q_OBJECT

public:
    explicit TGroupBox(TComponent *owner = nullptr);
};

// A group of radio buttons made from Items, one per line, laid out in Columns.
class TRadioGroup : public TCustomGroupBox
{
    Q_OBJECT
    Q_PROPERTY(int ItemIndex READ ItemIndex WRITE SetItemIndex)

public:
    explicit TRadioGroup(TComponent *owner = nullptr);
    ~TRadioGroup() override;

    TStringList *Items() const { return FItems.get(); }
    int ItemIndex() const { return FItemIndex; }
    void SetItemIndex(int i);
    int Columns() const { return FColumns; }
    void SetColumns(int c);
    QRadioButton *Buttons(int index) const;

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    void RebuildButtons();
    void ArrangeButtons();

    std::unique_ptr<TStringList> FItems;
    QList<QRadioButton *> FButtons; // owned (Qt children)
    int FItemIndex = -1;
    int FColumns = 1;
};

} // namespace kxrt
