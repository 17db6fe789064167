#pragma once

// The grid's native window: a scroll area whose viewport the grid paints. It owns no state;
// it forwards painting, wheel, mouse moves and scroll-bar moves to its grid, and accepts the
// mouse events that the grid's event filter has already dispatched, so that they do not
// climb to the grid control a second time.

#include <QAbstractScrollArea>

namespace kxrt {

class TCustomDBGridEh;

class TGridView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit TGridView(TCustomDBGridEh *grid);

    // Sets range, page and value without the grid hearing of it as a user scroll.
    void SetVerticalRange(int max, int page, int value);
    void SetHorizontalRange(int min, int max, int value);

protected:
    void paintEvent(QPaintEvent *e) override;
    // The painted area changes size with the window and also when a scroll bar comes or
    // goes: the layout follows the area itself, not the scroll area around it.
    bool viewportEvent(QEvent *e) override;
    void wheelEvent(QWheelEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    TCustomDBGridEh *FGrid; // the grid that owns this view (its Qt parent)
    bool FSettingRange = false;
    int FWheelRemainder = 0;
};

} // namespace kxrt
