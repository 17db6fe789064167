/*
 * Runs a private X server with a window manager and plays the user in it: it finds windows, moves
 * the mouse, presses keys and takes pictures of the screen. start() has to succeed first, since
 * input and window queries go through the one connection it opens; stop() closes that connection
 * and ends both processes. Windows are found by title through the properties the window manager
 * keeps, and input is injected with XTEST, so it reaches programs as if from real devices. Nothing
 * tells when a program has handled its input, so callers poll with waitUntil() or watch the pixels
 * with settle().
 */
#include "tests/gui/XSession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <vector>

namespace kxgui {

// The condition is tested before the clock, so it is tried at least once even with a limit of 0,
// and once more after the last sleep. The wait can therefore overrun the limit by one sleep and
// the time the condition itself takes.
bool waitUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (done())
            return true;
        if (clock.elapsed() >= ms)
            return false;
        QThread::msleep(20);
    }
}

namespace {

// Reads the display number Xvfb writes once it accepts connections.
int readDisplayNumber(int fd, int ms)
{
    QByteArray text;
    QElapsedTimer clock;
    clock.start();
    // The number may arrive in pieces, so reading goes on until the newline that ends it. Each
    // poll gets only the time that is left; a timeout, an error or the server's end of the pipe
    // closing stops the loop, and text that is no number gives -1.
    while (!text.contains('\n') && clock.elapsed() < ms) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, int(ms - clock.elapsed())) <= 0)
            break;
        char c[16];
        const ssize_t n = read(fd, c, sizeof c);
        if (n <= 0)
            break;
        text.append(c, n);
    }
    bool ok = false;
    const int number = text.trimmed().toInt(&ok);
    return ok ? number : -1;
}

QString lockFile(int number)
{
    return QStringLiteral("/tmp/.X%1-lock").arg(number);
}

QString socketFile(int number)
{
    return QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
}

} // namespace

namespace {

// A window can go between the moment it is listed and the moment it is asked about; Xlib's
// default answer to that error is to end the process.
int ignoreXError(Display *, XErrorEvent *)
{
    // Xlib ignores this value. The failed call still reports failure through its own result, which
    // windows() and readProperty() check.
    return 0;
}

// A window property: its items when it is a list of 32-bit values (Xlib gives them as longs),
// its bytes when it is text. Empty when the window has none of that type.
struct Property
{
    // Xlib hands over 32-bit items in an array of long, which is 8 bytes each on 64-bit Linux, so
    // reading them as 32-bit integers would give wrong values.
    std::vector<long> items;
    QByteArray bytes;
};

// The limit counts 32-bit units whatever the format: 4096 allows 4096 window ids or 16384 bytes of
// text.
Property readProperty(Display *dpy, Window w, Atom name, Atom type, long maxItems = 4096)
{
    Property p;
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    // A property that is absent leaves data null, and one of another type comes back with a count
    // of 0, so both end as an empty Property.
    if (XGetWindowProperty(dpy, w, name, 0, maxItems, False, type, &actual, &format, &count, &after,
                           &data) != Success ||
        !data)
        return p;
    if (format == 32)
        p.items.assign(reinterpret_cast<const long *>(data),
                       reinterpret_cast<const long *>(data) + count);
    else if (format == 8)
        p.bytes = QByteArray(reinterpret_cast<const char *>(data), qsizetype(count));
    XFree(data);
    return p;
}

} // namespace

bool XSession::start(const QString &home, QString &error)
{
    // The handler holds for the whole process, not just for this connection.
    XSetErrorHandler(ignoreXError);
    int fds[2];
    if (pipe(fds) != 0) {
        error = QStringLiteral("no pipe");
        return false;
    }
    // Only the read end is closed on exec; Xvfb has to inherit the write end, whose number it gets
    // with -displayfd.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const QString log = QDir(home).filePath(QStringLiteral("xvfb.log"));
    // With -displayfd the server picks a free display number itself, so sessions running side by
    // side do not collide. -noreset keeps it from resetting when its last client disconnects, as
    // happens between two runs of a program.
    if (!m_server.start(QStringLiteral("/usr/bin/Xvfb"),
                        {QStringLiteral("-displayfd"), QString::number(fds[1]),
                         QStringLiteral("-screen"), QStringLiteral("0"),
                         QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                         QStringLiteral("tcp"), QStringLiteral("-noreset")},
                        {}, log, fds[1])) {
        close(fds[0]);
        close(fds[1]);
        error = QStringLiteral("Xvfb cannot be started");
        return false;
    }
    // With this copy closed, Xvfb holds the write end, and if it dies early the read below sees
    // the end of the pipe instead of waiting the full 15 seconds.
    close(fds[1]);
    m_number = readDisplayNumber(fds[0], 15000);
    close(fds[0]);
    if (m_number < 0) {
        error = QStringLiteral("Xvfb did not start (see %1)").arg(log);
        return false;
    }
    m_display = QStringLiteral(":%1").arg(m_number);
    m_dpy = XOpenDisplay(m_display.toLatin1().constData());
    if (!m_dpy) {
        error = QStringLiteral("cannot connect to %1").arg(m_display);
        return false;
    }
    int event = 0, base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(m_dpy, &event, &base, &major, &minor)) {
        error = QStringLiteral("the X server has no XTEST");
        return false;
    }
    // HOME and XDG_CONFIG_HOME point into the test's home, so the window manager does not pick up
    // the settings of the user who runs the tests.
    if (!m_windowManager.start(QStringLiteral("/usr/bin/openbox"), {QStringLiteral("--sm-disable")},
                               {QStringLiteral("DISPLAY=") + m_display,
                                QStringLiteral("HOME=") + home,
                                QStringLiteral("XDG_CONFIG_HOME=") + home + "/.config"},
                               QDir(home).filePath(QStringLiteral("openbox.log")))) {
        error = QStringLiteral("openbox cannot be started");
        return false;
    }
    // The window manager is there once it has put its check window on the root.
    const bool managed = waitUntil(
        [this] {
            return readProperty(m_dpy, DefaultRootWindow(m_dpy),
                                Atom(atom("_NET_SUPPORTING_WM_CHECK")), XA_WINDOW, 1)
                       .items.size() == 1;
        },
        15000);
    if (!managed) {
        error = QStringLiteral("openbox did not take over the display");
        return false;
    }
    return true;
}

// The order matters: the connection is closed while the server still runs, and the window manager
// goes before the server it depends on. The result is false when the server's lock or socket is
// left behind; without a display number, as on a second call, there is nothing to look for and it
// is true.
bool XSession::stop()
{
    if (m_dpy) {
        XCloseDisplay(m_dpy);
        m_dpy = nullptr;
    }
    m_windowManager.terminate();
    m_server.terminate();
    if (m_number < 0)
        return true;
    const int number = m_number;
    m_number = -1;
    // The server removes its lock and socket as it ends.
    return !QFile::exists(lockFile(number)) && !QFile::exists(socketFile(number));
}

QSize XSession::screenSize() const
{
    return m_dpy ? QSize(DisplayWidth(m_dpy, 0), DisplayHeight(m_dpy, 0)) : QSize();
}

unsigned long XSession::atom(const char *name) const
{
    return XInternAtom(m_dpy, name, False);
}

void XSession::sync() const
{
    // XSync waits until the server has processed the requests, where a flush would only send them.
    // It does not wait for the programs that receive the input. False keeps queued events.
    XSync(m_dpy, False);
}

namespace {

QString windowTitle(Display *dpy, Window w, Atom netName, Atom utf8)
{
    // The UTF-8 title comes first because the older WM_NAME, read only when that is empty, may not
    // hold Chinese text intact.
    QString title = QString::fromUtf8(readProperty(dpy, w, netName, utf8).bytes);
    if (title.isEmpty()) {
        char *name = nullptr;
        if (XFetchName(dpy, w, &name) && name) {
            title = QString::fromLocal8Bit(name);
            XFree(name);
        }
    }
    return title;
}

} // namespace

QList<WindowInfo> XSession::windows() const
{
    QList<WindowInfo> found;
    if (!m_dpy)
        return found;
    const Window root = DefaultRootWindow(m_dpy);
    const Atom netName = Atom(atom("_NET_WM_NAME")), utf8 = Atom(atom("UTF8_STRING"));
    const Atom extents = Atom(atom("_NET_FRAME_EXTENTS"));
    // The window manager lists its windows from the bottom of the stack to the top, and the result
    // keeps that order; window() relies on it.
    for (const long id :
         readProperty(m_dpy, root, Atom(atom("_NET_CLIENT_LIST_STACKING")), XA_WINDOW).items) {
        WindowInfo info;
        info.id = Window(id);
        XWindowAttributes attributes;
        // This passes over windows that have gone since they were listed and those not shown, such
        // as minimized ones.
        if (!XGetWindowAttributes(m_dpy, info.id, &attributes) ||
            attributes.map_state != IsViewable)
            continue;
        int left = 0, top = 0;
        Window child = 0;
        // The window manager puts a client inside its frame, so the position in the attributes is
        // relative to that frame; translating the client's origin gives screen coordinates.
        XTranslateCoordinates(m_dpy, info.id, root, 0, 0, &left, &top, &child);
        info.client = QRect(left, top, attributes.width, attributes.height);
        // Left, right, top, bottom: what the window manager's frame adds on each side.
        const std::vector<long> e = readProperty(m_dpy, info.id, extents, XA_CARDINAL, 4).items;
        // A client at (100, 120) of 400x300 with extents 1, 1, 20, 5 gets a frame at (99, 100) of
        // 402x325. Without the property the frame equals the client area.
        info.frame = e.size() == 4
                         ? info.client.adjusted(-int(e[0]), -int(e[2]), int(e[1]), int(e[3]))
                         : info.client;
        info.title = windowTitle(m_dpy, info.id, netName, utf8);
        found.append(info);
    }
    return found;
}

std::optional<WindowInfo> XSession::window(const QString &title) const
{
    const QList<WindowInfo> all = windows();
    for (auto it = all.rbegin(); it != all.rend(); ++it) // the topmost first
        if (it->title == title)
            return *it;
    return std::nullopt;
}

std::optional<WindowInfo> XSession::waitWindow(const QString &title, int ms) const
{
    std::optional<WindowInfo> found;
    waitUntil(
        [&] {
            found = window(title);
            return found.has_value();
        },
        ms);
    return found;
}

bool XSession::waitGone(const QString &title, int ms) const
{
    // A window that has not appeared yet counts as gone too, so wait for it to come before waiting
    // for it to go.
    return waitUntil([&] { return !window(title); }, ms);
}

QString XSession::activeTitle() const
{
    const std::vector<long> active = readProperty(m_dpy, DefaultRootWindow(m_dpy),
                                                  Atom(atom("_NET_ACTIVE_WINDOW")), XA_WINDOW, 1)
                                         .items;
    // The window manager may name window 0 when none has the input; that gives an empty title.
    if (active.size() != 1 || !active[0])
        return {};
    return windowTitle(m_dpy, Window(active[0]), Atom(atom("_NET_WM_NAME")),
                       Atom(atom("UTF8_STRING")));
}

bool XSession::waitActive(const QString &title, int ms) const
{
    return waitUntil([&] { return activeTitle() == title; }, ms);
}

void XSession::click(QPoint at, int button) const
{
    // The pointer moves first, since a button event carries no position of its own. Each step is
    // synced before its pause; otherwise the events could sit in Xlib's buffer and reach the
    // program together. Screen -1 means the one the pointer is on.
    XTestFakeMotionEvent(m_dpy, -1, at.x(), at.y(), CurrentTime);
    sync();
    QThread::msleep(30);
    XTestFakeButtonEvent(m_dpy, unsigned(button), True, CurrentTime);
    sync();
    QThread::msleep(30);
    XTestFakeButtonEvent(m_dpy, unsigned(button), False, CurrentTime);
    sync();
    QThread::msleep(30);
}

void XSession::doubleClick(QPoint at) const
{
    XTestFakeMotionEvent(m_dpy, -1, at.x(), at.y(), CurrentTime);
    // The pause between the two clicks is short, so that the program takes them as one double
    // click.
    for (int i = 0; i < 2; ++i) {
        XTestFakeButtonEvent(m_dpy, 1, True, CurrentTime);
        XTestFakeButtonEvent(m_dpy, 1, False, CurrentTime);
        sync();
        QThread::msleep(40);
    }
}

namespace {

KeySym keySymOf(const QString &name)
{
    static const struct
    {
        const char *name;
        KeySym sym;
    } named[] = {{"ctrl", XK_Control_L}, {"alt", XK_Alt_L},     {"shift", XK_Shift_L},
                 {"space", XK_space},    {"Return", XK_Return}, {"Escape", XK_Escape},
                 {"Tab", XK_Tab},        {"Delete", XK_Delete}, {"Insert", XK_Insert},
                 {"Down", XK_Down},      {"Up", XK_Up},         {"BackSpace", XK_BackSpace},
                 {"Home", XK_Home},      {"End", XK_End}};
    for (const auto &n : named)
        if (name == QLatin1String(n.name))
            return n.sym;
    // Names outside the table, such as "a" or "F4", are X's own keysym names. The table is needed
    // for "ctrl", "alt" and "shift", which X does not know by those names.
    return XStringToKeysym(name.toLatin1().constData());
}

} // namespace

void XSession::key(const QString &combination) const
{
    const QStringList parts = combination.split(QLatin1Char('+'));
    QList<KeyCode> codes;
    for (const QString &part : parts)
        codes << XKeysymToKeycode(m_dpy, keySymOf(part));
    // Keys go down in the order written and come up in reverse: "alt+F4" presses Alt, then F4, and
    // releases F4, then Alt, so the modifier is held for the whole stroke.
    for (KeyCode c : codes)
        XTestFakeKeyEvent(m_dpy, c, True, CurrentTime);
    sync();
    QThread::msleep(20);
    for (auto it = codes.rbegin(); it != codes.rend(); ++it)
        XTestFakeKeyEvent(m_dpy, *it, False, CurrentTime);
    sync();
    QThread::msleep(30);
}

void XSession::type(const QString &text) const
{
    int minCode = 0, maxCode = 0;
    XDisplayKeycodes(m_dpy, &minCode, &maxCode);
    // A key code with nothing on it carries the characters the keyboard map does not have.
    KeyCode spare = 0;
    // The search runs from the highest code down and stops at the first one with no symbol on any
    // level.
    for (int c = maxCode; c >= minCode && !spare; --c) {
        int per = 0;
        KeySym *syms = XGetKeyboardMapping(m_dpy, KeyCode(c), 1, &per);
        bool empty = true;
        for (int i = 0; i < per; ++i)
            empty = empty && syms[i] == NoSymbol;
        XFree(syms);
        if (empty)
            spare = KeyCode(c);
    }
    const KeyCode shift = XKeysymToKeycode(m_dpy, XK_Shift_L);
    // This picture is taken before the first key, so that the wait after the loop can tell when
    // the text begins to show.
    const QImage before = grab();
    for (const QChar ch : text) {
        const uint u = ch.unicode();
        // Latin-1 characters are their own keysyms; others are the code point plus 0x01000000, so
        // U+6D4B becomes 0x01006D4B.
        const KeySym sym = u < 0x100 ? KeySym(u) : KeySym(0x01000000 | u);
        KeyCode code = u < 0x80 ? XKeysymToKeycode(m_dpy, sym) : 0;
        bool shifted = false;
        if (code) {
            // The key needs Shift when its plain symbol is a different one: on a US layout "T"
            // sits on the key that gives "t", while "9" is typed as it is.
            shifted = XkbKeycodeToKeysym(m_dpy, code, 0, 0) != sym;
        } else if (spare) {
            // The same symbol on both levels makes the result independent of Shift. One code
            // serves all such characters in turn, so the mapping changes before each of them.
            KeySym pair[2] = {sym, sym};
            XChangeKeyboardMapping(m_dpy, spare, 2, pair, 1);
            sync();
            QThread::msleep(60); // the program reloads its keyboard map first
            code = spare;
        }
        if (!code)
            continue;
        if (shifted)
            XTestFakeKeyEvent(m_dpy, shift, True, CurrentTime);
        XTestFakeKeyEvent(m_dpy, code, True, CurrentTime);
        XTestFakeKeyEvent(m_dpy, code, False, CurrentTime);
        if (shifted)
            XTestFakeKeyEvent(m_dpy, shift, False, CurrentTime);
        sync();
        QThread::msleep(15);
    }
    // The program shows what was typed before anything else happens: a click that came
    // before it had worked off the keys would send the rest of the text into another input.
    waitUntil([&] { return grab() != before; }, 3000);
    // The first change may show only part of the text, so this waits for the screen to come to
    // rest as well. Text that changes no pixel costs the full 3 seconds above and then goes on.
    settle(300);
    // The code is cleared only now because a program looks up a key's symbol when it handles the
    // event; cleared earlier, the last character could be lost. It also leaves the code free for
    // the next call.
    if (spare) {
        KeySym none[2] = {NoSymbol, NoSymbol};
        XChangeKeyboardMapping(m_dpy, spare, 2, none, 1);
        sync();
    }
}

QImage XSession::grab() const
{
    if (!m_dpy)
        return {};
    const QSize size = screenSize();
    XImage *image = XGetImage(m_dpy, DefaultRootWindow(m_dpy), 0, 0, unsigned(size.width()),
                              unsigned(size.height()), AllPlanes, ZPixmap);
    if (!image)
        return {};
    QImage shot(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(shot.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = QRgb(XGetPixel(image, x, y)) | 0xff000000u;
    }
    XDestroyImage(image);
    return shot;
}

void XSession::settle(int quietMs, int maxMs) const
{
    QElapsedTimer clock, quiet;
    clock.start();
    quiet.start();
    QImage last = grab();
    // Each change starts the quiet time again: with 300 ms of quiet asked for, a change seen at
    // 200 ms moves the earliest return to about 500 ms. A screen that keeps changing ends the wait
    // at maxMs, and the caller is not told which of the two it was.
    while (clock.elapsed() < maxMs && quiet.elapsed() < quietMs) {
        QThread::msleep(50);
        QImage now = grab();
        if (now != last) {
            last = now;
            quiet.restart();
        }
    }
}

} // namespace kxgui
