#include "runtime/grid/GridView.h"

#include "runtime/grid/DBGridEh.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>

namespace kxrt {

TGridView::TGridView(TCustomDBGridEh *grid)
    : QAbstractScrollArea(grid)
    , FGrid(grid)
{
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setMouseTracking(true); // the resize cursor over title edges
    viewport()->setAutoFillBackground(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
        if (!FSettingRange)
            FGrid->ScrollVertically(v);
    });
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
        if (!FSettingRange)
            FGrid->ScrollHorizontally(v);
    });
}

void TGridView::SetVerticalRange(int max, int page, int value)
{
    FSettingRange = true;
    QScrollBar *bar = verticalScrollBar();
    bar->setRange(0, std::max(0, max));
    bar->setPageStep(std::max(1, page));
    bar->setSingleStep(1);
    bar->setValue(value);
    FSettingRange = false;
}

void TGridView::SetHorizontalRange(int min, int max, int value)
{
    FSettingRange = true;
    QScrollBar *bar = horizontalScrollBar();
    bar->setRange(min, std::max(min, max));
    bar->setPageStep(1);
    bar->setSingleStep(1);
    bar->setValue(value);
    FSettingRange = false;
}

void TGridView::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    FGrid->RenderTo(p);
}

bool TGridView::viewportEvent(QEvent *e)
{
    if (e->type() == QEvent::Resize) {
        auto *r = static_cast<QResizeEvent *>(e);
        FGrid->ViewResized(r->oldSize().width() >= 0 && r->size().width() > r->oldSize().width());
    }
    return QAbstractScrollArea::viewportEvent(e);
}

void TGridView::wheelEvent(QWheelEvent *e)
{
    // One notch (120) scrolls three rows, as the platform's default wheel setting does.
    FWheelRemainder += e->angleDelta().y();
    const int notches = FWheelRemainder / 120;
    FWheelRemainder -= notches * 120;
    if (notches != 0)
        FGrid->ViewWheel(-notches * 3);
    e->accept();
}

void TGridView::mousePressEvent(QMouseEvent *e)
{
    e->accept();
}

void TGridView::mouseReleaseEvent(QMouseEvent *e)
{
    e->accept();
}

void TGridView::mouseDoubleClickEvent(QMouseEvent *e)
{
    e->accept();
}

void TGridView::mouseMoveEvent(QMouseEvent *e)
{
    FGrid->ViewMouseMove(e->position().toPoint(), e->buttons());
    e->accept();
}

void TGridView::keyPressEvent(QKeyEvent *e)
{
    // Navigation keys were offered to the grid first; what it left is not for the scroll
    // bars (they would scroll without the cursor following).
    e->ignore();
}

void TGridView::focusInEvent(QFocusEvent *e)
{
    QAbstractScrollArea::focusInEvent(e);
    viewport()->update(); // the focused cell's look depends on the focus
}

void TGridView::focusOutEvent(QFocusEvent *e)
{
    QAbstractScrollArea::focusOutEvent(e);
    viewport()->update();
}

void TGridView::scrollContentsBy(int, int)
{
    // The grid scrolls by records and columns through the scroll bars' signals.
}

} // namespace kxrt
