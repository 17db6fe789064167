#pragma once

// A private X session for the real-window tests: Xvfb on a display number it chooses itself
// (-displayfd), openbox on it, and what a person does and sees there, through Xlib: windows
// found by their titles, mouse and keys through the XTEST extension, screenshots.

#include "tests/gui/ChildProcess.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

struct _XDisplay;

namespace kxgui {

struct WindowInfo
{
    unsigned long id = 0; // the client window
    QString title;
    QRect client; // the window's own area, in screen coordinates
    QRect frame;  // with the frame the window manager put around it
};

class XSession
{
public:
    XSession() = default;
    ~XSession() { stop(); }
    XSession(const XSession &) = delete;
    XSession &operator=(const XSession &) = delete;

    // Starts the server and the window manager and waits until both answer; the reason in
    // `error` when they do not. `home` is the folder the window manager and programs
    // started on this display take as their home.
    bool start(const QString &home, QString &error);
    // Stops the window manager and the server; true when nothing of them is left (processes,
    // lock file, socket).
    bool stop();
    QString display() const { return m_display; }
    QSize screenSize() const;

    // The windows the window manager manages now, in its stacking order, by title.
    QList<WindowInfo> windows() const;
    std::optional<WindowInfo> window(const QString &title) const;
    // Waits up to `ms` for a window with this title; none when it did not come.
    std::optional<WindowInfo> waitWindow(const QString &title, int ms = 10000) const;
    bool waitGone(const QString &title, int ms = 10000) const;
    // The title of the window that has the input focus.
    QString activeTitle() const;
    bool waitActive(const QString &title, int ms = 10000) const;

    // Input as a person gives it.
    void click(QPoint at, int button = 1) const;
    void doubleClick(QPoint at) const;
    // A key with modifiers: "Escape", "Return", "Tab", "alt+F4", "ctrl+a", "space".
    void key(const QString &combination) const;
    // Types text, characters without a key of their own (Chinese) through a spare key code.
    void type(const QString &text) const;

    QImage grab() const;
    // Waits until nothing changed on the screen for a short while (a repaint has settled).
    void settle(int quietMs = 150, int maxMs = 3000) const;

private:
    void sync() const;
    unsigned long atom(const char *name) const;

    ChildProcess m_server, m_windowManager;
    QString m_display;
    int m_number = -1;
    _XDisplay *m_dpy = nullptr;
};

// Waits until `done` holds, polling; false after `ms`.
bool waitUntil(const std::function<bool()> &done, int ms);

} // namespace kxgui
