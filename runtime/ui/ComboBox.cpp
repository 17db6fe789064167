/*
 * Wraps a QComboBox so that it behaves like the desktop combo, with its items exposed as a string
 * list. User input arrives through eventFilter, which offers it to the overridable hooks first and
 * then passes keys on to the edit box, the combo or the open list. A choice made by the user ends
 * in Click and Select, typing ends in Change, and opening or closing the list ends in DropDown or
 * CloseUp. Setters that move the selection or text block the combo's signals, so a change made by
 * the program is not mistaken for one made by the user. Switching style can replace the edit box,
 * so its settings and connections are applied again each time.
 */
#include "runtime/ui/ComboBox.h"

#include "runtime/ui/Forms.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QStyledItemDelegate>

#include <QTimer>

namespace kxrt {

namespace {

// The Qt combo tells its control when the list opens and closes.
class TQtComboBox : public QComboBox
{
public:
    explicit TQtComboBox(TCustomComboBox *owner)
        : FOwner(owner)
    {}

    void showPopup() override
    {
        // showPopup can be called on a list that is already open, as AdjustDropDown does; that
        // must not count as another opening.
        const bool wasOpen = view()->isVisible();
        if (!wasOpen)
            FOwner->NotifyDropDown();
        // The list is measured here, after the notification, so items added by an OnDropDown
        // handler are included. The base call also sets the popup's size, which is why the
        // widening comes after it.
        QComboBox::showPopup();
        const int w = FOwner->DroppedWidth();
        if (QWidget *popup = view()->window(); popup && w > popup->width())
            popup->resize(w, popup->height());
    }

    void hidePopup() override
    {
        // Sampled before the base call hides the view. A hidePopup on a closed list therefore
        // sends no CloseUp.
        const bool wasOpen = view()->isVisible();
        QComboBox::hidePopup();
        if (wasOpen)
            FOwner->NotifyCloseUp();
    }

protected:
    void paintEvent(QPaintEvent *e) override
    {
        if (!FOwner->ReadOnly()) {
            QComboBox::paintEvent(e);
            return;
        }
        // A read-only input looks like a read-only edit box, in the colour its control was
        // given: a combo button with its arrow would say it can be opened, and it cannot.
        QPainter p(this);
        QStyleOptionFrame frame;
        frame.initFrom(this);
        frame.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, this);
        frame.midLineWidth = 0;
        frame.state |= QStyle::State_Sunken | QStyle::State_ReadOnly;
        style()->drawPrimitive(QStyle::PE_PanelLineEdit, &frame, &p, this);
        if (isEditable())
            return; // the edit box shows the text
        const QRect text = style()
                               ->subElementRect(QStyle::SE_LineEditContents, &frame, this)
                               .adjusted(2, 0, -2, 0);
        p.setPen(palette().color(QPalette::Text));
        p.drawText(text, int(Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine), currentText());
    }

private:
    TCustomComboBox *FOwner; // not owned: the control owns this combo
};

// Items drawn by OnDrawItem in the owner-draw styles.
class TOwnerDrawDelegate : public QStyledItemDelegate
{
public:
    TOwnerDrawDelegate(TCustomComboBox *owner, QObject *parent)
        : QStyledItemDelegate(parent)
        , FOwner(owner)
    {}

    void paint(QPainter *p, const QStyleOptionViewItem &opt,
               const QModelIndex &index) const override
    {
        // The choice depends on OnDrawItem alone, not on the style. The handler receives a cell
        // whose background is already filled, in the highlight colour when selected.
        if (!FOwner->OnDrawItem) {
            QStyledItemDelegate::paint(p, opt, index);
            return;
        }
        const bool selected = opt.state & QStyle::State_Selected;
        p->fillRect(opt.rect, opt.palette.brush(selected ? QPalette::Highlight : QPalette::Base));
        FOwner->OnDrawItem(FOwner, index.row(), *p, opt.rect, selected);
    }

    // An ItemHeight of 0 keeps the natural height; the width is not touched.
    QSize sizeHint(const QStyleOptionViewItem &opt, const QModelIndex &index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(opt, index);
        if (FOwner->ItemHeight() > 0)
            s.setHeight(FOwner->ItemHeight());
        return s;
    }

private:
    TCustomComboBox *FOwner; // not owned
};

// The combo's items as a string list. Changing the items keeps ItemIndex on the same item
// and the typed text as it was, as the desktop combo does.
class TComboStrings : public TStrings
{
public:
    // Takes the address of the flag, not its value, so Add sees later changes of Sorted.
    TComboStrings(QComboBox *combo, const bool *sorted)
        : FCombo(combo)
        , FSorted(sorted)
    {}

    QString Get(int index) const override
    {
        CheckIndex(index);
        return FCombo->itemText(index);
    }
    int GetCount() const override { return FCombo->count(); }

    QObject *GetObject(int index) const override
    {
        CheckIndex(index);
        // The attached object lives in the item's user data, so it moves with the item when others
        // are inserted or deleted.
        return FCombo->itemData(index, Qt::UserRole).value<QObject *>();
    }

    void PutObject(int index, QObject *obj) override
    {
        CheckIndex(index);
        FCombo->setItemData(index, QVariant::fromValue(obj), Qt::UserRole);
    }

    void Put(int index, const QString &s) override
    {
        CheckIndex(index);
        // Renaming the current item would also overwrite the text in the edit box; Keep puts the
        // typed text back.
        Keep keep(FCombo);
        FCombo->setItemText(index, s);
        keep.Restore(keep.index);
    }

    int Add(const QString &s) override
    {
        int at = Count();
        if (*FSorted) {
            // After the equal ones, found by halving.
            int lo = 0, hi = Count();
            // Needs items already in CompareStrings order. Adding b to a, b, b, c: mid 2 is equal,
            // so lo becomes 3; mid 3 is greater, so hi becomes 3, and b goes in at 3, behind its
            // equals.
            while (lo < hi) {
                const int mid = lo + (hi - lo) / 2;
                if (CompareStrings(FCombo->itemText(mid), s) <= 0)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            at = lo;
        }
        Insert(at, s);
        return at;
    }

    void Insert(int index, const QString &s) override
    {
        // An index equal to Count() is valid and appends. The Sorted flag is not consulted here;
        // Add works out the place beforehand.
        if (index < 0 || index > Count())
            IndexError(index);
        Keep keep(FCombo);
        FCombo->insertItem(index, s);
        // With item 2 current, inserting at 2 moves it to 3, while inserting at 3 leaves it at 2.
        // A previous -1 is restored explicitly, because Qt may select the first item put into an
        // empty combo.
        keep.Restore(keep.index < 0 ? -1 : (index <= keep.index ? keep.index + 1 : keep.index));
    }

    void Delete(int index) override
    {
        CheckIndex(index);
        Keep keep(FCombo);
        FCombo->removeItem(index);
        // Deleting the current item leaves none selected. With item 3 current, deleting item 1
        // makes it 2.
        keep.Restore(keep.index == index ? -1 : (keep.index > index ? keep.index - 1 : keep.index));
    }

    // Removes the items but keeps the typed text; the control's own Clear empties that as well.
    void Clear() override
    {
        Keep keep(FCombo);
        FCombo->clear();
        keep.Restore(-1);
    }

protected:
    // Suspends painting during a batch of changes; signals are handled separately by Keep.
    void SetUpdateState(bool updating) override { FCombo->setUpdatesEnabled(!updating); }

private:
    struct Keep
    {
        // Must be created before the items change, as it records the index and text of that
        // moment. It also stores the previous blocking state, so signals a caller had already
        // blocked stay blocked after the destructor runs.
        explicit Keep(QComboBox *c)
            : combo(c)
            , index(c->currentIndex())
            , text(c->currentText())
            , blocked(c->blockSignals(true))
        {}
        // The index goes first, because setting it on an editable combo replaces the edit text,
        // which is then restored. In the list styles the text simply follows the index.
        void Restore(int wanted)
        {
            if (combo->currentIndex() != wanted)
                combo->setCurrentIndex(wanted);
            if (combo->isEditable() && combo->currentText() != text)
                combo->setEditText(text);
        }
        ~Keep() { combo->blockSignals(blocked); }
        QComboBox *combo;
        int index;
        QString text;
        bool blocked;
    };

    QComboBox *FCombo;   // not owned
    const bool *FSorted; // the control's Sorted flag
};

// Lists the keys that still work in read-only mode: copy and the dialog keys. Any other key with
// Alt except F4 is refused, which keeps Alt+Down from opening the list.
bool isReadOnlyAllowedKey(const QKeyEvent *k)
{
    const Qt::KeyboardModifiers mods = k->modifiers() & ~Qt::KeypadModifier;
    if (k->matches(QKeySequence::Copy))
        return true;
    if (mods & Qt::AltModifier)
        return k->key() == Qt::Key_F4; // Alt+F4 still closes the window
    switch (k->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Shift:
    case Qt::Key_Control:
        return true;
    default:
        return false;
    }
}

// Keys that move the caret or the selection in the edit box without changing anything.
bool isCaretKey(const QKeyEvent *k)
{
    switch (k->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        return k->matches(QKeySequence::SelectAll);
    }
}

} // namespace

TCustomComboBox::TCustomComboBox(TComponent *owner)
    : TWinControl(owner)
    , FCombo(new TQtComboBox(this))
{
    // The string list works directly on FCombo and holds no copy of the items, so the combo has to
    // exist first.
    FItems = std::make_unique<TComboStrings>(FCombo, &FSorted);
    FCombo->setItemDelegate(new TOwnerDrawDelegate(this, FCombo));
    FCombo->setMaxVisibleItems(8);
    SetNativeWindow(FCombo);
    SetTabStop(true);
    SetColor(clWindow);
    resize(145, 21);
    // Qt emits activated when the user picks an item, even the one already current, and not when
    // the program sets the index.
    connect(FCombo, &QComboBox::activated, this, [this] {
        Click();
        Select();
    });
    // A new QComboBox has no edit box, while the default style needs one.
    RebuildForStyle();
    // The view exists from the start; its events (keys while the list is open, clicks on
    // the items) go through the list hooks.
    WatchWidget(FCombo->view());
    WatchWidget(FCombo->view()->viewport());
}

TCustomComboBox::~TCustomComboBox()
{
    // The string list points into the combo, so it goes before the components do; from here on
    // Items() returns null.
    FItems.reset();
    DestroyComponents();
}

void TCustomComboBox::SetStyle(TComboBoxStyle s)
{
    if (s == FStyle)
        return;
    FStyle = s;
    RebuildForStyle();
}

void TCustomComboBox::RebuildForStyle()
{
    // Read before setEditable, which creates or removes the edit box, so the text can be put into
    // the new one.
    const QString text = FCombo->currentText();
    const bool editable = HasEditBox();
    if (FCombo->isEditable() != editable)
        FCombo->setEditable(editable);
    if (editable) {
        // The desktop combo neither completes inline nor adds typed texts as items.
        FCombo->setCompleter(nullptr);
        FCombo->setInsertPolicy(QComboBox::NoInsert);
        WatchEdit();
        FCombo->setEditText(text);
    }
    // The limit belongs to the edit box, so a new one needs it again.
    SetMaxLength(FMaxLength);
}

void TCustomComboBox::WatchEdit()
{
    QLineEdit *edit = FCombo->lineEdit();
    if (!edit)
        return;
    // Set before the early return, so the read-only state is applied even to an edit box that is
    // already watched.
    edit->setReadOnly(FReadOnly);
    // Stops a second connection to the same edit box, which would run Change twice for each edit.
    // FWatchedEdit turns null when its edit box is destroyed, so a replacement is recognised even
    // at the same address.
    if (edit == FWatchedEdit)
        return;
    FWatchedEdit = edit;
    WatchWidget(edit);
    // textEdited is not emitted for setText or setEditText, so assigning Text does not run Change.
    connect(edit, &QLineEdit::textEdited, this, [this] { Change(); });
}

TStrings *TCustomComboBox::Items() const
{
    return FItems.get();
}

QLineEdit *TCustomComboBox::EditWidget() const
{
    return FCombo->isEditable() ? FCombo->lineEdit() : nullptr;
}

QAbstractItemView *TCustomComboBox::ListWidget() const
{
    return FCombo->view();
}

// The view receives the keys and its viewport the mouse events, so both count as the list.
bool TCustomComboBox::IsListPart(QObject *o) const
{
    QAbstractItemView *v = FCombo->view();
    return o == v || o == v->viewport();
}

int TCustomComboBox::ItemIndex() const
{
    // Moving through the open list changes the view's index; the combo's own index follows once an
    // item is chosen.
    if (DroppedDown()) {
        const QModelIndex i = FCombo->view()->currentIndex();
        return i.isValid() ? i.row() : -1;
    }
    return FCombo->currentIndex();
}

void TCustomComboBox::SetItemIndex(int i)
{
    // Anything out of range means no selection: with 3 items, 3 and -5 both become -1.
    if (i < -1 || i >= FCombo->count())
        i = -1;
    const bool blocked = FCombo->blockSignals(true);
    FCombo->setCurrentIndex(i);
    if (i < 0 && FCombo->isEditable())
        FCombo->setEditText(QString());
    // While the list is open ItemIndex reads the view, so the highlight has to move too. For -1
    // the model returns an invalid index, which clears it.
    if (DroppedDown())
        FCombo->view()->setCurrentIndex(FCombo->model()->index(i, 0));
    FCombo->blockSignals(blocked);
}

int TCustomComboBox::DropDownCount() const
{
    return FCombo->maxVisibleItems();
}

void TCustomComboBox::SetDropDownCount(int n)
{
    FCombo->setMaxVisibleItems(std::max(1, n));
}

bool TCustomComboBox::DroppedDown() const
{
    return FCombo->view()->isVisible();
}

void TCustomComboBox::SetDroppedDown(bool v)
{
    if (v == DroppedDown())
        return;
    // Goes through the overridden showPopup and hidePopup, so DropDown and CloseUp run just as
    // they do for the user.
    if (v)
        FCombo->showPopup();
    else
        FCombo->hidePopup();
}

void TCustomComboBox::SetDroppedWidth(int w)
{
    FDroppedWidth = std::max(0, w);
    FCombo->view()->setMinimumWidth(std::max(FDroppedWidth, 0));
    // A list that is already open is widened at once but not narrowed.
    if (DroppedDown())
        if (QWidget *popup = FCombo->view()->window(); w > popup->width())
            popup->resize(w, popup->height());
}

void TCustomComboBox::SetMaxLength(int n)
{
    FMaxLength = std::max(0, n);
    // 0 means no limit, expressed as 32767, the default of QLineEdit. In the list styles the value
    // is just stored, and RebuildForStyle applies it when an edit box appears.
    if (QLineEdit *e = EditWidget())
        e->setMaxLength(FMaxLength > 0 ? FMaxLength : 32767);
}

void TCustomComboBox::SetSorted(bool v)
{
    FSorted = v;
    // Switching sorting off leaves the present order, and fewer than two items need no sorting.
    if (!v || FCombo->count() < 2)
        return;
    QStringList lines = FItems->ToStringList();
    const QString current = FCombo->currentText();
    lines.sort(Qt::CaseInsensitive);
    const bool blocked = FCombo->blockSignals(true);
    FCombo->clear();
    FCombo->addItems(lines);
    // Refilling can make Qt select the first item. Afterwards no item is selected, and an edit box
    // gets its former text back.
    FCombo->setCurrentIndex(-1);
    if (FCombo->isEditable())
        FCombo->setEditText(current);
    FCombo->blockSignals(blocked);
}

int TCustomComboBox::ItemHeight() const
{
    return FItemHeight;
}

void TCustomComboBox::SetItemHeight(int h)
{
    FItemHeight = std::max(0, h);
}

void TCustomComboBox::SetReadOnly(bool v)
{
    FReadOnly = v;
    // The list styles have no edit box; for them the hooks and the read-only painting do the work.
    if (QLineEdit *e = EditWidget())
        e->setReadOnly(v);
    // FReadOnly is already set here, so a CloseUp handler sees the new state.
    if (v)
        SetDroppedDown(false);
    update();
}

int TCustomComboBox::SelStart() const
{
    QLineEdit *e = EditWidget();
    if (!e)
        return 0;
    // QLineEdit reports -1 as the selection start when nothing is selected, so the caret position
    // stands in.
    return e->hasSelectedText() ? e->selectionStart() : e->cursorPosition();
}

// Moving the caret drops the selection, so set SelStart before SelLength.
void TCustomComboBox::SetSelStart(int v)
{
    if (QLineEdit *e = EditWidget())
        e->setCursorPosition(std::clamp(v, 0, int(e->text().size())));
}

int TCustomComboBox::SelLength() const
{
    QLineEdit *e = EditWidget();
    return e && e->hasSelectedText() ? e->selectionLength() : 0;
}

void TCustomComboBox::SetSelLength(int v)
{
    if (QLineEdit *e = EditWidget()) {
        const int start = SelStart();
        // The length is cut to what follows the start: with 10 characters and a start of 7, a
        // request for 5 selects 3.
        e->setSelection(start, std::clamp(v, 0, int(e->text().size()) - start));
    }
}

QString TCustomComboBox::SelText() const
{
    QLineEdit *e = EditWidget();
    return e ? e->selectedText() : QString();
}

// Replaces the selection, or inserts at the caret when nothing is selected.
void TCustomComboBox::SetSelText(const QString &t)
{
    if (QLineEdit *e = EditWidget())
        e->insert(t);
}

void TCustomComboBox::SelectAll()
{
    if (QLineEdit *e = EditWidget())
        e->selectAll();
}

void TCustomComboBox::Clear()
{
    FItems->Clear();
    SetItemIndex(-1);
    if (FCombo->isEditable())
        FCombo->setEditText(QString());
}

int TCustomComboBox::TextWidth(const QString &text) const
{
    return FCombo->fontMetrics().horizontalAdvance(text);
}

// Calling showPopup on an open list makes Qt compute its size and place again. FInDropDown keeps
// NotifyDropDown silent meanwhile.
void TCustomComboBox::AdjustDropDown()
{
    if (!DroppedDown())
        return;
    FInDropDown = true;
    FCombo->showPopup();
    FInDropDown = false;
}

QString TCustomComboBox::GetText() const
{
    return FCombo->currentText();
}

// With an edit box any text is accepted; in the list styles the text selects the item that IndexOf
// finds.
void TCustomComboBox::SetTextValue(const QString &text)
{
    const bool blocked = FCombo->blockSignals(true);
    if (FCombo->isEditable()) {
        FCombo->setEditText(text);
    } else {
        FCombo->setCurrentIndex(FItems->IndexOf(text));
    }
    FCombo->blockSignals(blocked);
}

// Maps the desktop combo messages onto the setters; results are read after the change, so the
// sender learns the value actually in force.
void TCustomComboBox::WndProc(TMessage &m)
{
    switch (m.Msg) {
    case CB_SETDROPPEDWIDTH:
        SetDroppedWidth(int(m.WParam));
        m.Result = FDroppedWidth;
        return;
    case CB_GETDROPPEDWIDTH:
        // Never narrower than the control: a stored 100 on a combo 145 wide answers 145.
        m.Result = std::max(FDroppedWidth, width());
        return;
    case CB_SHOWDROPDOWN:
        SetDroppedDown(m.WParam != 0);
        m.Result = 1;
        return;
    case CB_SETCURSEL:
        // WParam is cast to a signed type first, so that a -1 sent to clear the selection arrives
        // as -1.
        SetItemIndex(int(qintptr(m.WParam)));
        m.Result = ItemIndex();
        return;
    case EM_SETREADONLY:
        // Changes the edit box alone. FReadOnly, and with it the filtering in the hooks, stays as
        // it was, and WatchEdit applies FReadOnly again on a style change.
        if (QLineEdit *e = EditWidget())
            e->setReadOnly(m.WParam != 0);
        m.Result = 1;
        return;
    default:
        TWinControl::WndProc(m);
    }
}

void TCustomComboBox::Change()
{
    OnChange(this);
}

// OnSelect takes the place of Change: OnChange hears of a chosen item when no OnSelect is set.
void TCustomComboBox::Select()
{
    if (OnSelect)
        OnSelect(this);
    else
        Change();
}

void TCustomComboBox::DropDown()
{
    OnDropDown(this);
}

void TCustomComboBox::CloseUp()
{
    OnCloseUp(this);
}

void TCustomComboBox::NotifyDropDown()
{
    // A handler that opens the list itself would come back here through showPopup; the flag ends
    // that loop.
    if (FInDropDown || Destroying())
        return;
    FInDropDown = true;
    DropDown();
    FInDropDown = false;
}

void TCustomComboBox::NotifyCloseUp()
{
    // Destroying a control with an open list closes it, and handlers must not run on a
    // half-destroyed object.
    if (!Destroying())
        CloseUp();
}

// In read-only mode the left button, the wheel and most keys are dropped, while other buttons
// pass, so a context menu can still open.
bool TCustomComboBox::ComboWindowProc(QEvent *e)
{
    if (!FReadOnly)
        return false;
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        return static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton;
    case QEvent::Wheel:
        return true;
    case QEvent::KeyPress:
        return !isReadOnlyAllowedKey(static_cast<QKeyEvent *>(e));
    default:
        return false;
    }
}

// Unlike the combo window, the edit box keeps its caret keys and mouse events, so text can be
// selected for copying. Input method events are swallowed because they would bring in composed
// text.
bool TCustomComboBox::EditWndProc(QEvent *e)
{
    if (!FReadOnly)
        return false;
    switch (e->type()) {
    case QEvent::KeyPress: {
        auto *k = static_cast<QKeyEvent *>(e);
        return !isReadOnlyAllowedKey(k) && !isCaretKey(k);
    }
    case QEvent::Wheel:
    case QEvent::InputMethod:
        return true;
    default:
        return false;
    }
}

bool TCustomComboBox::ListWndProc(QEvent *)
{
    return false;
}

// Final, so descendants change behaviour through the three hooks and the dispatch by widget stays
// the same for all of them.
bool TCustomComboBox::NativeEvent(QObject *watched, QEvent *e)
{
    if (watched == FCombo)
        return ComboWindowProc(e);
    if (QLineEdit *edit = EditWidget(); edit && watched == edit)
        return EditWndProc(e);
    if (IsListPart(watched))
        return ListWndProc(e);
    return false;
}

bool TCustomComboBox::EditKeyPress(QKeyEvent *k)
{
    // Shortcuts and the key handlers come before the edit box, so a key they consume never changes
    // the text.
    if (HandleKeyPress(k)) {
        k->accept();
        return true;
    }
    QLineEdit *edit = EditWidget();
    const bool paste = k->matches(QKeySequence::Paste);
    const bool cut = k->matches(QKeySequence::Cut);
    k->accept();
    // Calling event() directly bypasses the event filters; sendEvent would lead back into
    // eventFilter and recurse. The key is accepted beforehand, so a cleared flag afterwards shows
    // that the edit box had no use for it.
    static_cast<QObject *>(edit)->event(k);
    if (!k->isAccepted()) {
        // Up, Down, F4 and the like belong to the combo.
        k->accept();
        static_cast<QObject *>(FCombo)->event(k);
    }
    k->accept(); // handled here: not for the parent controls
    // Runs once the edit box has done its work, so Paste and Cut find the text already changed.
    if (paste)
        Paste();
    else if (cut)
        Cut();
    return true;
}

bool TCustomComboBox::ListKeyPress(QKeyEvent *k)
{
    QLineEdit *edit = EditWidget();
    const QChar ch = KeyCharOf(*k);
    // Enter, Esc and Tab carry characters too but are not typing; they go on to the list.
    const bool typing = !ch.isNull() && ch != u'\r' && ch != u'\x1b' && ch != u'\t';
    if (edit && typing) {
        // Typing goes on in the edit box while the list is open.
        QCoreApplication::sendEvent(edit, k);
        k->accept();
        return true;
    }
    Word key = VirtualKeyOf(k->key());
    if (key != 0 && DoKeyDown(key, ShiftStateOf(k->modifiers()))) {
        k->accept();
        return true;
    }
    // Keys nobody consumed, such as Up and Down, go back to the view, which moves the highlight.
    return false;
}

bool TCustomComboBox::EditContextMenu(QContextMenuEvent *e)
{
    // The control's own menu comes first; the standard one is built when that was not shown.
    if (ShowContextMenu(e->globalPos()))
        return true;
    QLineEdit *edit = EditWidget();
    QMenu *menu = edit->createStandardContextMenu();
    // The menu's paste and cut run the same hooks as the keys do.
    for (QAction *a : menu->actions()) {
        // Qt names these actions. Slots run in the order they were connected, and the edit box
        // connected its own when the menu was created, so the hook follows the edit.
        if (a->objectName() == QLatin1String("edit-paste"))
            connect(a, &QAction::triggered, this, [this] { Paste(); });
        else if (a->objectName() == QLatin1String("edit-cut"))
            connect(a, &QAction::triggered, this, [this] { Cut(); });
    }
    // exec returns after the menu has closed, so deleting it on the next line is in order.
    menu->exec(e->globalPos());
    delete menu;
    return true;
}

// Handles keys and context menus of the edit box and everything from the list itself; the rest
// goes to the base class. The hook is asked first each time, and true from it ends the processing.
bool TCustomComboBox::eventFilter(QObject *watched, QEvent *e)
{
    QLineEdit *edit = EditWidget();
    const bool isEdit = edit && watched == edit;
    if (isEdit && e->type() == QEvent::KeyPress) {
        if (EditWndProc(e))
            return true;
        return EditKeyPress(static_cast<QKeyEvent *>(e));
    }
    if (isEdit && e->type() == QEvent::ContextMenu) {
        if (EditWndProc(e))
            return true;
        return EditContextMenu(static_cast<QContextMenuEvent *>(e));
    }
    if (IsListPart(watched)) {
        if (ListWndProc(e))
            return true;
        if (e->type() == QEvent::KeyPress)
            return ListKeyPress(static_cast<QKeyEvent *>(e));
        if (edit && e->type() == QEvent::InputMethod) {
            // The open list has the focus, so the input method writes to it: its text goes
            // on in the edit box, as typed characters do.
            QCoreApplication::sendEvent(edit, e);
            return true;
        }
        // Other list events go straight on to Qt, without passing through the base class filter.
        return false;
    }
    return TWinControl::eventFilter(watched, e);
}

TComboBox::TComboBox(TComponent *owner)
    : TCustomComboBox(owner)
{}

} // namespace kxrt
