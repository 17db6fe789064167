#pragma once

// The combo box of the desktop runtime on QComboBox.
//
// Styles: csDropDown (edit box + list), csSimple (edit box, list always open: here an edit
// box with the list opened by F4/Alt+Down), csDropDownList (list only), csOwnerDrawFixed and
// csOwnerDrawVariable (list only, items drawn by OnDrawItem where set).
//
// Descendants see and filter input at three places, as a window procedure would:
//   NativeEvent(combo, e)  the combo window itself (the list styles get their keys here),
//   EditWndProc(e)         the edit box (csDropDown, csSimple),
//   ListWndProc(e)         the drop-down list while it is open.
// Each returns true to swallow the event. After them come the usual steps: shortcuts,
// KeyDown (OnKeyDown) and KeyPress (OnKeyPress) for keys from the edit box and the list,
// and, after the edit box has performed a paste or a cut, Paste()/Cut(). While the list is
// open, typed characters are handed to the edit box, as the desktop combo keeps typing in
// its edit while the list shows. DropDown runs before the list opens, CloseUp after it
// closed; DroppedWidth sets the list's width.

#include "runtime/rtl/Strings.h"
#include "runtime/ui/Control.h"

#include <QLineEdit>
#include <QPointer>

#include <memory>

class QComboBox;
class QLineEdit;
class QAbstractItemView;

namespace kxrt {

enum TComboBoxStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };

class TCustomComboBox;
using TDrawItemEvent =
    Event<void(TObject *Sender, int Index, QPainter &Canvas, const QRect &Rect, bool Selected)>;

class TCustomComboBox : public TWinControl
{
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(int ItemIndex READ ItemIndex WRITE SetItemIndex)
    Q_PROPERTY(int Color READ Color WRITE SetColor)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)

public:
    explicit TCustomComboBox(TComponent *owner = nullptr);
    ~TCustomComboBox() override;

    TComboBoxStyle Style() const { return FStyle; }
    void SetStyle(TComboBoxStyle s);
    bool HasEditBox() const { return FStyle == csDropDown || FStyle == csSimple; }

    // The shown texts; objects are kept with the items.
    TStrings *Items() const;
    // While the list is open: the highlighted item.
    int ItemIndex() const;
    void SetItemIndex(int i);
    int DropDownCount() const;
    void SetDropDownCount(int n);
    bool DroppedDown() const;
    void SetDroppedDown(bool v);
    int DroppedWidth() const { return FDroppedWidth; }
    // The list's width in pixels (0: the combo's own width).
    void SetDroppedWidth(int w);
    int MaxLength() const { return FMaxLength; }
    void SetMaxLength(int n);
    bool Sorted() const { return FSorted; }
    void SetSorted(bool v);
    int ItemHeight() const;
    void SetItemHeight(int h);
    // Read-only: the control keeps its look, its text can be selected and copied (Ctrl+C),
    // but clicks, the wheel and keys that would change it or open the list are dropped;
    // Tab, Enter and Esc still work as dialog keys.
    bool ReadOnly() const { return FReadOnly; }
    virtual void SetReadOnly(bool v);

    int SelStart() const;
    void SetSelStart(int v);
    int SelLength() const;
    void SetSelLength(int v);
    QString SelText() const;
    void SetSelText(const QString &t);
    void SelectAll();
    virtual void Clear();
    // The width of a text in the control's font (the canvas text width).
    int TextWidth(const QString &text) const;
    // Fits the open list's height to its items.
    void AdjustDropDown();

    QComboBox *ComboWidget() const { return FCombo; }
    QLineEdit *EditWidget() const; // null in the list styles
    QAbstractItemView *ListWidget() const;
    // Clicks come with the choice of an item.
    bool ClicksOnMouseUp() const override { return false; }

    TNotifyEvent OnChange, OnSelect, OnDropDown, OnCloseUp;
    TDrawItemEvent OnDrawItem;

    // Called by the Qt combo before its list opens and after it closed.
    void NotifyDropDown();
    void NotifyCloseUp();

protected:
    QString GetText() const override;
    void SetTextValue(const QString &text) override;
    void WndProc(TMessage &message) override;

    // Hooks, see the top of this file. The defaults implement the read-only mode.
    virtual bool ComboWindowProc(QEvent *e);
    virtual bool EditWndProc(QEvent *e);
    virtual bool ListWndProc(QEvent *e);
    virtual void Change();
    virtual void Select();
    virtual void DropDown();
    virtual void CloseUp();
    // After the edit box performed a paste or a cut.
    virtual void Paste() {}
    virtual void Cut() {}

    // Dispatches to ComboWindowProc, EditWndProc and ListWndProc.
    bool NativeEvent(QObject *watched, QEvent *e) final;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void RebuildForStyle();
    void WatchEdit();
    bool IsListPart(QObject *o) const;
    bool EditKeyPress(QKeyEvent *e);
    bool ListKeyPress(QKeyEvent *e);
    bool EditContextMenu(QContextMenuEvent *e);

    QComboBox *FCombo;                // owned (native window)
    std::unique_ptr<TStrings> FItems; // a view on FCombo's items
    TComboBoxStyle FStyle = csDropDown;
    int FDroppedWidth = 0;
    int FMaxLength = 0;
    bool FSorted = false;
    bool FInDropDown = false;
    bool FReadOnly = false;
    QPointer<QLineEdit> FWatchedEdit; // the edit box whose signals are connected
    int FItemHeight = 0;
};

class TComboBox : public TCustomComboBox
{
    Q_OBJECT

public:
    explicit TComboBox(TComponent *owner = nullptr);
};

} // namespace kxrt
