#pragma once

// `kxhost --report-paint N` (hidden from the help): how a benchmark or a test outside the
// process learns that the list is on the screen. After the first paint of a grid that shows
// rows, the host prints one line on stdout,
//
//     painted <k> rows=<records> rss_kb=<VmRSS> hwm_kb=<VmHWM> heap_kb=<heap in use>
//
// (the memory as /proc/self/status and the allocator tell it at that moment), then presses
// F5 on the focused control as a user would, and reports the first paint with rows after
// that refresh, N lines in all; after the last it closes the main window, so that the host
// ends as when the user closes it.

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace kxhost {

class PaintReport : public QObject
{
public:
    // `window`: the main window, not owned; `reports` >= 1.
    PaintReport(QWidget *window, int reports, QObject *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void report(int rows);
    void pressRefresh();

    QPointer<QWidget> m_window;
    int m_reports;
    int m_done = 0;
    bool m_armed = true;           // the next grid paint with rows is reported
    bool m_refreshPending = false; // our F5 is on its way
};

} // namespace kxhost
