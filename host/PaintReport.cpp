/*
 * Runs a loop driven by events: a grid paint with rows queues report(), which prints a line and
 * calls pressRefresh(), whose F5 release arms the filter for the next paint. The object has to be
 * installed as an event filter on the application to see both the keys and the paints. It starts
 * armed, so the first line needs no key press.
 */
#include "host/PaintReport.h"

#include "runtime/data/DataSet.h"
#include "runtime/grid/DBGridEh.h"
#include "runtime/grid/GridView.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QTimer>

#include <cstdio>
#include <malloc.h>

namespace kxhost {

namespace {

// A "VmRSS:   1234 kB" line of /proc/self/status, in kB; -1 when missing.
long long statusKb(const QByteArray &status, const char *name)
{
    // The colon keeps a name from matching a longer one that begins with it.
    const QByteArray key = QByteArray(name) + ':';
    const qsizetype at = status.indexOf(key);
    if (at < 0)
        return -1;
    const qsizetype from = at + key.size();
    // "   1234 kB": the number is the first word.
    return status.mid(from, status.indexOf('\n', from) - from)
        .simplified()
        .split(' ')
        .value(0)
        .toLongLong();
}

} // namespace

PaintReport::PaintReport(QWidget *window, int reports, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_reports(reports)
{}

bool PaintReport::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyRelease && m_refreshPending &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_F5) {
        // The press before it has run the refresh; what paints from now on shows its rows.
        m_refreshPending = false;
        m_armed = true;
    } else if (event->type() == QEvent::Paint && m_armed) {
        // Paints of other widgets pass here too. The one wanted is received by the viewport of a
        // TGridView whose parent is a grid; an empty grid leaves m_armed set, so a later paint
        // with rows still counts.
        auto *view = qobject_cast<kxrt::TGridView *>(watched->parent());
        auto *grid = view ? qobject_cast<kxrt::TCustomDBGridEh *>(view->parent()) : nullptr;
        if (grid && watched == view->viewport() && grid->DataRowCount() > 0) {
            m_armed = false;
            const kxrt::TDataSet *data =
                grid->DataSource() ? grid->DataSource()->DataSet() : nullptr;
            const int rows = data ? data->RecordCount() : 0;
            // Queued, so that the line comes after this paint, not before it.
            QTimer::singleShot(0, this, [this, rows] { report(rows); });
        }
    }
    return QObject::eventFilter(watched, event);
}

void PaintReport::report(int rows)
{
    QFile file(QStringLiteral("/proc/self/status"));
    const QByteArray status = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    // uordblks counts the bytes in use inside the heap, hblkhd those in blocks mapped on their
    // own; large blocks would be missing from the first alone.
    const struct mallinfo2 heap = mallinfo2();
    std::printf("painted %d rows=%d rss_kb=%lld hwm_kb=%lld heap_kb=%lld\n", ++m_done, rows,
                statusKb(status, "VmRSS"), statusKb(status, "VmHWM"),
                static_cast<long long>((heap.uordblks + heap.hblkhd) / 1024));
    std::fflush(stdout);
    // With two reports, the first line leaves m_done at 1 and presses F5, the second makes it 2
    // and closes the window. With one report, F5 is not pressed.
    if (m_done >= m_reports) {
        if (m_window)
            m_window->close();
        return;
    }
    pressRefresh();
}

void PaintReport::pressRefresh()
{
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : m_window.data();
    if (!target)
        return;
    // Posted events arrive in order, so the release is seen after the press has been handled. Qt
    // deletes both events.
    m_refreshPending = true;
    QCoreApplication::postEvent(target,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier));
    QCoreApplication::postEvent(target,
                                new QKeyEvent(QEvent::KeyRelease, Qt::Key_F5, Qt::NoModifier));
}

} // namespace kxhost
