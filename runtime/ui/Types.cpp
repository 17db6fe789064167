/*
 * Translates keys, mouse buttons, shift states, colours and cursors between Qt's values and the
 * platform's integers. A key press passes through VirtualKeyOf, gains its modifiers in ShortCutOf,
 * and comes back through QtKeyOf when the shortcut is turned into a key sequence or its display
 * text. Nothing is kept between calls; only ColorToQColor reads outside state, the application
 * palette. Input without a counterpart yields a neutral value such as 0, scNone, a null QChar or
 * the arrow cursor, not an error.
 */
#include "runtime/ui/Types.h"

#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPalette>

#include <array>
#include <utility>

namespace kxrt {

TShiftState ShiftStateOf(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons)
{
    TShiftState s;
    if (mods & Qt::ShiftModifier)
        s |= ssShift;
    if (mods & Qt::ControlModifier)
        s |= ssCtrl;
    if (mods & Qt::AltModifier)
        s |= ssAlt;
    if (buttons & Qt::LeftButton)
        s |= ssLeft;
    if (buttons & Qt::RightButton)
        s |= ssRight;
    if (buttons & Qt::MiddleButton)
        s |= ssMiddle;
    return s;
}

TMouseButton MouseButtonOf(Qt::MouseButton b)
{
    switch (b) {
    case Qt::RightButton:
        return mbRight;
    case Qt::MiddleButton:
        return mbMiddle;
    // Every other button, Qt::NoButton included, counts as left.
    default:
        return mbLeft;
    }
}

namespace {

// Keys whose platform code is not their Qt code; letters and digits share their codes.
constexpr std::array<std::pair<int, Word>, 22> kKeyTable{{
    {Qt::Key_Backspace, VK_BACK},  {Qt::Key_Tab, VK_TAB},       {Qt::Key_Backtab, VK_TAB},
    {Qt::Key_Return, VK_RETURN},   {Qt::Key_Enter, VK_RETURN},  {Qt::Key_Shift, VK_SHIFT},
    {Qt::Key_Control, VK_CONTROL}, {Qt::Key_Alt, VK_MENU},      {Qt::Key_Escape, VK_ESCAPE},
    {Qt::Key_Space, VK_SPACE},     {Qt::Key_PageUp, VK_PRIOR},  {Qt::Key_PageDown, VK_NEXT},
    {Qt::Key_End, VK_END},         {Qt::Key_Home, VK_HOME},     {Qt::Key_Left, VK_LEFT},
    {Qt::Key_Up, VK_UP},           {Qt::Key_Right, VK_RIGHT},   {Qt::Key_Down, VK_DOWN},
    {Qt::Key_Insert, VK_INSERT},   {Qt::Key_Delete, VK_DELETE}, {Qt::Key_Plus, 0xBB},
    {Qt::Key_Minus, 0xBD},
}};

} // namespace

Word VirtualKeyOf(int qtKey)
{
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
        return Word(qtKey);
    // Both ranges run consecutively, so the offset carries over: F5 is 4 past F1 and gives 0x70 +
    // 4 = 0x74.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return Word(VK_F1 + (qtKey - Qt::Key_F1));
    for (const auto &[qt, vk] : kKeyTable)
        if (qt == qtKey)
            return vk;
    return 0;
}

int QtKeyOf(Word vk)
{
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9'))
        return vk;
    if (vk >= VK_F1 && vk < VK_F1 + 24)
        return Qt::Key_F1 + (vk - VK_F1);
    // The first match wins, so the table's order matters: VK_TAB gives Key_Tab rather than
    // Key_Backtab, and VK_RETURN gives Key_Return rather than the keypad's Key_Enter.
    for (const auto &[qt, code] : kKeyTable)
        if (code == vk)
            return qt;
    return 0;
}

QChar KeyCharOf(const QKeyEvent &e)
{
    const int key = e.key();
    // The platform reports Ctrl+letter as the control character, whatever text the window
    // system attached; code that filters Ctrl+C (3) relies on it.
    if ((e.modifiers() & Qt::ControlModifier) && !(e.modifiers() & Qt::AltModifier) &&
        key >= Qt::Key_A && key <= Qt::Key_Z)
        return QChar(char16_t(key - Qt::Key_A + 1));
    // These keys have fixed characters, decided before the event's text is looked at, so they hold
    // even with Ctrl or Alt down.
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QChar(u'\r');
    case Qt::Key_Backspace:
        return QChar(u'\b');
    case Qt::Key_Escape:
        return QChar(u'\x1b');
    case Qt::Key_Tab:
        return QChar(u'\t');
    default:
        break;
    }
    const QString text = e.text();
    if (text.isEmpty() || (e.modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        return QChar();
    return text.at(0);
}

TShortCut ShortCutOf(const QKeyEvent &e)
{
    const Word vk = VirtualKeyOf(e.key());
    // A modifier pressed alone is no shortcut; it counts only as a flag on another key.
    if (vk == 0 || vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU)
        return scNone;
    return ShortCut(vk, ShiftStateOf(e.modifiers()));
}

QKeySequence ShortCutToKeySequence(TShortCut sc)
{
    // The low byte holds the key and the flags sit above it: 0x2074 splits into 0x74 (F5) and
    // scShift, giving Shift+F5.
    const int key = QtKeyOf(Word(sc & 0xFF));
    if (sc == scNone || key == 0)
        return {};
    int mods = 0;
    if (sc & scShift)
        mods |= Qt::SHIFT;
    if (sc & scCtrl)
        mods |= Qt::CTRL;
    if (sc & scAlt)
        mods |= Qt::ALT;
    return QKeySequence(key | mods);
}

QString ShortCutToText(TShortCut sc)
{
    return ShortCutToKeySequence(sc).toString(QKeySequence::NativeText);
}

QColor ColorToQColor(TColor c)
{
    // Both constants are positive, so without this test they would be read as RGB, clNone as white
    // and clDefault as black. The invalid QColor stands for "no colour".
    if (c == clNone || c == clDefault)
        return {};
    // The top bit makes a system colour negative, and its low byte picks the palette role.
    // clBtnFace (0x0F) has no case of its own and takes the default, Button.
    if (c < 0) {
        const QPalette pal = QApplication::palette();
        switch (quint32(c) & 0xFF) {
        case 0x05:
            return pal.color(QPalette::Base);
        case 0x08:
            return pal.color(QPalette::Text);
        case 0x0D:
            return pal.color(QPalette::Highlight);
        case 0x0E:
            return pal.color(QPalette::HighlightedText);
        case 0x10:
            return pal.color(QPalette::Dark);
        case 0x11:
            return pal.color(QPalette::Disabled, QPalette::Text);
        case 0x18:
            return pal.color(QPalette::ToolTipBase);
        default:
            return pal.color(QPalette::Button);
        }
    }
    // Red is in the lowest byte, the reverse of the usual RRGGBB order: 0x0000FF becomes (255, 0,
    // 0).
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

TColor QColorToColor(const QColor &c)
{
    // The way back is lossy: clDefault returns as clNone, a system colour as the plain RGB it
    // resolved to, and alpha is dropped.
    if (!c.isValid())
        return clNone;
    return TColor(c.red() | (c.green() << 8) | (c.blue() << 16));
}

Qt::CursorShape CursorShapeOf(TCursor c)
{
    switch (c) {
    case crNone:
        return Qt::BlankCursor;
    case crCross:
        return Qt::CrossCursor;
    case crIBeam:
        return Qt::IBeamCursor;
    case crSizeWE:
        return Qt::SizeHorCursor;
    case crHourGlass:
    case crSQLWait:
        return Qt::WaitCursor;
    case crAppStart:
        return Qt::BusyCursor;
    case crDrag:
        return Qt::DragMoveCursor;
    case crNo:
        return Qt::ForbiddenCursor;
    case crHandPoint:
        return Qt::PointingHandCursor;
    // crDefault and crArrow end here too.
    default:
        return Qt::ArrowCursor;
    }
}

} // namespace kxrt
