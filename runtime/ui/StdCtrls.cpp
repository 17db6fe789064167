/*
 * Builds the standard controls on Qt widgets. Buttons, check boxes, edits and memos create a
 * widget, hand it to SetNativeWindow and turn its signals into Click or Change; captions and text
 * set on the control are pushed down into the widget. Checked state, text and selection are read
 * back from the widget instead of being kept twice. A memo shares the edit's clipboard and change
 * code through the virtual selection methods, while its line list works directly on the text
 * document. Group boxes paint themselves, and a radio group rebuilds its buttons when its item
 * list changes.
 */
#include "runtime/ui/StdCtrls.h"

#include "runtime/ui/Actions.h"
#include "runtime/ui/Forms.h"
#include "runtime/ui/Menus.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionGroupBox>
#include <QTextBlock>
#include <QTextCursor>

namespace kxrt {

namespace {

Qt::Alignment horizontalAlignment(TAlignment a)
{
    switch (a) {
    case taRightJustify:
        return Qt::AlignRight;
    case taCenter:
        return Qt::AlignHCenter;
    default:
        return Qt::AlignLeft;
    }
}

} // namespace

// --- TLabel ----------------------------------------------------------------------------------

TLabel::TLabel(TComponent *owner)
    : TGraphicControl(owner)
    , FLabel(new QLabel(this))
{
    // Plain text keeps Qt from reading a caption such as "<b>x</b>" as markup.
    FLabel->setTextFormat(Qt::PlainText);
    FLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Mouse input belongs to the label control (OnClick), not to the Qt label inside.
    FLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TLabel::CaptionChanged()
{
    // "&&" is a literal "&"; a single "&" marks the accelerator, which is not drawn.
    QString shown = Caption();
    // The doubled mark is parked as \x01 first, so that removing the single marks cannot touch it:
    // "Save && E&xit" becomes "Save \x01 E&xit", then "Save \x01 Exit", then "Save & Exit".
    shown.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    shown.remove(u'&');
    shown.replace(u'\x01', u'&');
    FLabel->setText(shown);
    AdjustBounds();
}

void TLabel::SetAutoSize(bool v)
{
    FAutoSize = v;
    AdjustBounds();
}

void TLabel::SetAlignment(TAlignment a)
{
    FAlignment = a;
    FLabel->setAlignment(horizontalAlignment(a) | Qt::AlignTop);
}

void TLabel::SetTransparent(bool v)
{
    FTransparent = v;
    setAutoFillBackground(!v && Color() != clBtnFace);
}

void TLabel::SetWordWrap(bool v)
{
    FWordWrap = v;
    FLabel->setWordWrap(v);
    AdjustBounds();
}

void TLabel::ColorChanged()
{
    if (!FTransparent)
        TControl::ColorChanged();
}

// Fits the control to its text and keeps the top left corner. A wrapping label is left alone,
// since wrapped text has no single natural size: its height depends on the width.
void TLabel::AdjustBounds()
{
    if (!FAutoSize || FWordWrap)
        return;
    const QSize hint = FLabel->sizeHint();
    SetBounds(Left(), Top(), hint.width(), hint.height());
}

void TLabel::resizeEvent(QResizeEvent *e)
{
    // No layout manages the inner label, so it has to follow the control's size here.
    FLabel->setGeometry(rect());
    TGraphicControl::resizeEvent(e);
}

// --- TActionClient ---------------------------------------------------------------------------

TCustomAction *TActionClient::Action() const
{
    // FAction is a QPointer, so this gives null once the action has been destroyed.
    return qobject_cast<TCustomAction *>(FAction.data());
}

void TActionClient::SetAction(TControl *self, TCustomAction *action)
{
    // The old connection goes first; otherwise the control would still react to the action it was
    // bound to before.
    QObject::disconnect(FConnection);
    FAction = action;
    if (!action)
        return;
    // self is the context of the connection, so Qt ends it when the control is destroyed. For
    // button controls the captured this is part of that same object.
    FConnection = QObject::connect(action, &TBasicAction::Changed, self, [this] {
        if (TCustomAction *a = Action())
            ActionChanged(a);
    });
    ActionChanged(action);
}

// --- TButtonControl, TButton -----------------------------------------------------------------

TButtonControl::TButtonControl(TComponent *owner)
    : TWinControl(owner)
{
    SetTabStop(true);
}

void TButtonControl::Click()
{
    // A bound action runs instead of OnClick unless OnClick is a handler of its own.
    TCustomAction *a = Action();
    // An OnClick that holds the action's own OnExecute handler still goes through Execute(). With
    // a different OnClick the action is not executed here, and the base Click runs instead.
    if (a && (!OnClick || OnClick == a->OnExecute)) {
        a->Execute();
        return;
    }
    TWinControl::Click();
}

void TButtonControl::ActionChanged(TCustomAction *a)
{
    // Values set on the control by hand are overwritten at the action's next change.
    SetCaption(a->Caption());
    SetHint(a->Hint());
    SetEnabled(a->Enabled());
    SetVisible(a->Visible());
}

TButton::TButton(TComponent *owner)
    : TButtonControl(owner)
    , FButton(new QPushButton)
{
    // With auto-default on, a focused push button in a QDialog would become the default button and
    // answer Enter itself.
    FButton->setAutoDefault(false);
    SetNativeWindow(FButton);
    resize(75, 25);
    // Clicks come from the push button (mouse and Space); Enter and Esc are dialog keys.
    connect(FButton, &QPushButton::clicked, this, [this] { Click(); });
}

void TButton::CaptionChanged()
{
    FButton->setText(Caption());
}

void TButton::Click()
{
    // A click handler may destroy this button, so self is tested before a member is used again.
    // The result is copied beforehand: a handler that changes ModalResult affects the next click,
    // not this one.
    QPointer<TButton> self(this);
    const TModalResult r = FModalResult;
    TButtonControl::Click();
    if (!self || r == mrNone)
        return;
    if (TCustomForm *form = GetParentForm(this))
        form->SetModalResult(r);
}

// --- TCheckBox -------------------------------------------------------------------------------

TCheckBox::TCheckBox(TComponent *owner)
    : TButtonControl(owner)
    , FBox(new QCheckBox)
{
    SetNativeWindow(FBox);
    resize(97, 17);
    // QCheckBox does not emit clicked for setChecked, so SetChecked from code does not run Click.
    connect(FBox, &QCheckBox::clicked, this, [this] { Click(); });
}

bool TCheckBox::Checked() const
{
    return FBox->isChecked();
}

void TCheckBox::SetChecked(bool v)
{
    FBox->setChecked(v);
}

void TCheckBox::CaptionChanged()
{
    FBox->setText(Caption());
}

// --- TCustomEdit -----------------------------------------------------------------------------

TCustomEdit::TCustomEdit(TComponent *owner)
    : TCustomEdit(owner, new QLineEdit)
{
    resize(121, 21);
}

// The cast gives null for a widget that is not a QLineEdit, such as a memo's QPlainTextEdit, hence
// the FEdit tests in the methods below. A memo overrides the text, selection and read-only methods
// and connects its own change signal.
TCustomEdit::TCustomEdit(TComponent *owner, QWidget *native)
    : TWinControl(owner)
    , FEdit(qobject_cast<QLineEdit *>(native))
{
    SetNativeWindow(native);
    SetTabStop(true);
    SetColor(clWindow);
    if (FEdit)
        connect(FEdit, &QLineEdit::textChanged, this, [this] { Change(); });
}

void TCustomEdit::SetMaxLength(int n)
{
    FMaxLength = std::max(0, n);
    MaxLengthChanged();
}

void TCustomEdit::MaxLengthChanged()
{
    // A length of 0, which negative values also become, means no limit set; the edit then gets
    // 32767, QLineEdit's default.
    if (FEdit)
        FEdit->setMaxLength(FMaxLength > 0 ? FMaxLength : 32767);
}

void TCustomEdit::SetAutoSize(bool v)
{
    FAutoSize = v;
    if (v && NativeWindow())
        SetHeight(NativeWindow()->sizeHint().height());
}

void TCustomEdit::Change()
{
    // textChanged also reports text set by code, so after loading a text the caller must call
    // SetModified(false) to have it count as unmodified.
    FModified = true;
    OnChange(this);
}

// An empty selection leaves the clipboard as it was. SelText is virtual, so the clipboard methods
// serve memos as well.
void TCustomEdit::CopyToClipboard()
{
    if (QClipboard *cb = QGuiApplication::clipboard(); cb && !SelText().isEmpty())
        cb->setText(SelText());
}

void TCustomEdit::CutToClipboard()
{
    if (ReadOnly())
        return;
    // Copy before removing: setting an empty SelText deletes the selection that CopyToClipboard
    // reads.
    CopyToClipboard();
    SetSelText(QString());
}

void TCustomEdit::PasteFromClipboard()
{
    if (QClipboard *cb = QGuiApplication::clipboard(); cb && !ReadOnly())
        SetSelText(cb->text());
}

bool TCustomEdit::ReadOnly() const
{
    return FEdit && FEdit->isReadOnly();
}

void TCustomEdit::SetReadOnly(bool v)
{
    if (FEdit)
        FEdit->setReadOnly(v);
}

QString TCustomEdit::GetText() const
{
    return FEdit ? FEdit->text() : QString();
}

void TCustomEdit::SetTextValue(const QString &text)
{
    if (FEdit)
        FEdit->setText(text);
}

int TCustomEdit::SelStart() const
{
    if (!FEdit)
        return 0;
    // selectionStart() is -1 when nothing is selected, so the cursor position is used then.
    return FEdit->hasSelectedText() ? FEdit->selectionStart() : FEdit->cursorPosition();
}

// Moving the cursor drops the selection, so to select a range set SelStart first and SelLength
// after it.
void TCustomEdit::SetSelStart(int v)
{
    if (FEdit)
        FEdit->setCursorPosition(std::clamp(v, 0, int(FEdit->text().size())));
}

int TCustomEdit::SelLength() const
{
    return FEdit && FEdit->hasSelectedText() ? FEdit->selectionLength() : 0;
}

void TCustomEdit::SetSelLength(int v)
{
    if (!FEdit)
        return;
    const int start = SelStart();
    // The length is cut to what is left of the text: with 5 characters and the start at 3, a
    // request for 10 selects 2. A negative length selects nothing.
    FEdit->setSelection(start, std::clamp(v, 0, int(FEdit->text().size()) - start));
}

QString TCustomEdit::SelText() const
{
    return FEdit ? FEdit->selectedText() : QString();
}

void TCustomEdit::SetSelText(const QString &t)
{
    if (FEdit)
        FEdit->insert(t);
}

void TCustomEdit::SelectAll()
{
    if (FEdit)
        FEdit->selectAll();
}

void TCustomEdit::SetPasswordChar(QChar c)
{
    FPasswordChar = c;
    if (FEdit)
        FEdit->setEchoMode(c.isNull() ? QLineEdit::Normal : QLineEdit::Password);
}

// --- TEdit -----------------------------------------------------------------------------------

TEdit::TEdit(TComponent *owner)
    : TCustomEdit(owner)
{}

// --- TCustomMemo -----------------------------------------------------------------------------

namespace {

// The memo's lines as a string list over its document: line i is text block i; the empty
// block after a final line break is not a line.
class TMemoStrings : public TStrings
{
public:
    explicit TMemoStrings(QPlainTextEdit *memo)
        : FMemo(memo)
    {}

    QString Get(int index) const override
    {
        CheckIndex(index);
        return FMemo->document()->findBlockByNumber(index).text();
    }

    // A document has at least one block, so an empty memo has 1 block and 0 lines. "a\nb" and
    // "a\nb\n" both count 2; "a\n\n" has 3 blocks and counts 2, its second line being empty.
    int GetCount() const override
    {
        const QTextDocument *doc = FMemo->document();
        int n = doc->blockCount();
        if (n > 0 && doc->lastBlock().text().isEmpty())
            --n;
        return n;
    }

    // The new line gets a break after it, so that even an empty one is counted. Appending must
    // first close an open last line: "a" with "b" inserted at 1 becomes "a\n", then "a\nb\n". If
    // the text already ends in a break, its empty last block is filled.
    void Insert(int index, const QString &s) override
    {
        const int count = GetCount();
        if (index < 0 || index > count)
            IndexError(index);
        QTextCursor c(FMemo->document());
        if (index < count) {
            c.setPosition(FMemo->document()->findBlockByNumber(index).position());
            c.insertText(s + u'\n');
        } else {
            c.movePosition(QTextCursor::End);
            if (!FMemo->document()->lastBlock().text().isEmpty())
                c.insertText(QStringLiteral("\n"));
            c.insertText(s + u'\n');
        }
    }

    void Delete(int index) override
    {
        CheckIndex(index);
        const QTextBlock b = FMemo->document()->findBlockByNumber(index);
        // The line with its line break; the last line has none after it.
        const int end =
            std::min(b.position() + b.length(), FMemo->document()->characterCount() - 1);
        // characterCount() includes the separator of the last block, which a cursor cannot pass.
        // In "a\nb" the second block starts at 2 with length 2 and the count is 4, so end is
        // min(4, 3) = 3; "b" goes and "a\n" stays, which is one line.
        QTextCursor c(FMemo->document());
        c.setPosition(b.position());
        c.setPosition(end, QTextCursor::KeepAnchor);
        c.removeSelectedText();
    }

    void Clear() override { FMemo->clear(); }

protected:
    // This stops painting only; the document still reports its changes, so OnChange keeps firing
    // during an update.
    void SetUpdateState(bool updating) override { FMemo->setUpdatesEnabled(!updating); }

private:
    QPlainTextEdit *FMemo; // not owned
};

} // namespace

TCustomMemo::TCustomMemo(TComponent *owner)
    : TCustomEdit(owner, new QPlainTextEdit)
    , FMemo(static_cast<QPlainTextEdit *>(NativeWindow()))
{
    FLines = std::make_unique<TMemoStrings>(FMemo);
    // Matches the initial FWantTabs of false; SetWantTabs keeps the two opposite.
    FMemo->setTabChangesFocus(true);
    ColorChanged();
    resize(185, 89);
    connect(FMemo, &QPlainTextEdit::textChanged, this, [this] { Change(); });
}

TCustomMemo::~TCustomMemo() = default;

TStrings *TCustomMemo::Lines() const
{
    return FLines.get();
}

bool TCustomMemo::ReadOnly() const
{
    return FMemo->isReadOnly();
}

void TCustomMemo::SetReadOnly(bool v)
{
    FMemo->setReadOnly(v);
}

QString TCustomMemo::GetText() const
{
    return FMemo->toPlainText();
}

void TCustomMemo::SetTextValue(const QString &text)
{
    FMemo->setPlainText(text);
}

int TCustomMemo::SelStart() const
{
    return FMemo->textCursor().selectionStart();
}

void TCustomMemo::SetSelStart(int v)
{
    QTextCursor c = FMemo->textCursor();
    // Valid positions end at characterCount() - 1, and QTextCursor refuses others. The cursor is a
    // copy, so it has to be set back to take effect.
    c.setPosition(std::clamp(v, 0, FMemo->document()->characterCount() - 1));
    FMemo->setTextCursor(c);
}

int TCustomMemo::SelLength() const
{
    const QTextCursor c = FMemo->textCursor();
    return c.selectionEnd() - c.selectionStart();
}

void TCustomMemo::SetSelLength(int v)
{
    QTextCursor c = FMemo->textCursor();
    const int start = c.selectionStart();
    // The first setPosition collapses the selection onto its start, and the second leaves the
    // anchor there. A negative v gives an empty selection.
    c.setPosition(start);
    c.setPosition(std::clamp(start + v, start, FMemo->document()->characterCount() - 1),
                  QTextCursor::KeepAnchor);
    FMemo->setTextCursor(c);
}

QString TCustomMemo::SelText() const
{
    // Qt returns the line breaks of a selection as U+2029; copied text needs ordinary ones.
    return FMemo->textCursor().selectedText().replace(QChar::ParagraphSeparator, u'\n');
}

void TCustomMemo::SetSelText(const QString &t)
{
    // The cursor is a copy, but inserting through it edits the memo's own document and replaces
    // the selection.
    FMemo->textCursor().insertText(t);
}

void TCustomMemo::SelectAll()
{
    FMemo->selectAll();
}

void TCustomMemo::SetWantTabs(bool v)
{
    FWantTabs = v;
    FMemo->setTabChangesFocus(!v);
}

void TCustomMemo::SetWordWrap(bool v)
{
    FWordWrap = v;
    FMemo->setLineWrapMode(v ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

bool TCustomMemo::WantsKey(Word key) const
{
    return (key == VK_RETURN && FWantReturns) || (key == VK_TAB && FWantTabs);
}

TMemo::TMemo(TComponent *owner)
    : TCustomMemo(owner)
{}

// --- Group boxes -----------------------------------------------------------------------------

TCustomGroupBox::TCustomGroupBox(TComponent *owner)
    : TCustomControl(owner)
{
    setFocusPolicy(Qt::NoFocus);
    SetTabStop(false);
    resize(185, 105);
}

// There is no QGroupBox behind this control; the style draws frame and caption straight onto the
// canvas.
void TCustomGroupBox::Paint(QPainter &canvas)
{
    QStyleOptionGroupBox opt;
    opt.initFrom(this);
    opt.text = StripHotkey(Caption());
    opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    opt.textAlignment = Qt::AlignLeft;
    opt.lineWidth = 1;
    style()->drawComplexControl(QStyle::CC_GroupBox, &opt, &canvas, this);
}

TGroupBox::TGroupBox(TComponent *owner)
    : TCustomGroupBox(owner)
{}

TRadioGroup::TRadioGroup(TComponent *owner)
    : TCustomGroupBox(owner)
    , FItems(std::make_unique<TStringList>())
{
    FItems->OnChange = [this](TStrings *) { RebuildButtons(); };
}

TRadioGroup::~TRadioGroup()
{
    // FButtons is declared after FItems and so is destroyed before it; a change raised by the
    // dying list must not reach RebuildButtons.
    FItems->OnChange = nullptr;
}

QRadioButton *TRadioGroup::Buttons(int index) const
{
    return index >= 0 && index < FButtons.size() ? FButtons.at(index) : nullptr;
}

void TRadioGroup::SetItemIndex(int i)
{
    // An index without a button becomes -1, so Items must be filled before the index is set.
    if (i < -1 || i >= FButtons.size())
        i = -1;
    FItemIndex = i;
    for (int k = 0; k < FButtons.size(); ++k) {
        // Qt does not uncheck the checked button of an auto-exclusive group, so exclusivity is off
        // while a button is set. This is what lets -1 clear the group.
        FButtons[k]->setAutoExclusive(false);
        FButtons[k]->setChecked(k == i);
        FButtons[k]->setAutoExclusive(true);
    }
}

void TRadioGroup::SetColumns(int c)
{
    // ArrangeButtons divides by this, so it must be at least 1.
    FColumns = std::max(1, c);
    ArrangeButtons();
}

void TRadioGroup::RebuildButtons()
{
    qDeleteAll(FButtons);
    FButtons.clear();
    for (int i = 0; i < FItems->Count(); ++i) {
        auto *b = new QRadioButton(FItems->Get(i), this);
        // The index is stored before Click so that a handler reads the new one. The captured i
        // stays right because a changed list makes the buttons anew.
        connect(b, &QRadioButton::clicked, this, [this, i] {
            FItemIndex = i;
            Click();
        });
        // A child created after its parent became visible stays hidden until it is shown.
        b->show();
        FButtons.append(b);
    }
    // The choice is kept by position, not by text. With index 2 of 3 items and one item removed, 2
    // is out of range and nothing is chosen.
    SetItemIndex(FItemIndex);
    ArrangeButtons();
}

void TRadioGroup::ArrangeButtons()
{
    if (FButtons.isEmpty())
        return;
    const int top = fontMetrics().height() + 2;
    // Rows are rounded up and columns fill from top to bottom: 5 buttons in 2 columns give (5 + 2
    // - 1) / 2 = 3 rows, so button 3 goes to column 3 / 3 = 1, row 0. At width 185 a column is
    // (185 - 16) / 2 = 84 wide, and that button starts at x = 8 + 84 = 92.
    const int rows = int((FButtons.size() + FColumns - 1) / FColumns);
    const int colWidth = std::max(1, (width() - 16) / FColumns);
    const int rowHeight = std::max(1, (height() - top - 4) / std::max(1, rows));
    for (int i = 0; i < FButtons.size(); ++i)
        FButtons[i]->setGeometry(8 + (i / rows) * colWidth, top + (i % rows) * rowHeight, colWidth,
                                 rowHeight);
}

void TRadioGroup::resizeEvent(QResizeEvent *e)
{
    TCustomGroupBox::resizeEvent(e);
    ArrangeButtons();
}

} // namespace kxrt
