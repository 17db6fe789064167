#pragma once

// Value types of the desktop runtime's UI layer: key codes, shift states, shortcuts,
// colours, cursors, alignments, modal results and window message numbers. The numbers are
// the platform's own, because module code and stored settings carry them as plain integers
// (an action's ShortCut 16454 is Ctrl+F, a form's Perform(0x28, 0, 0) is "next control").

#include <QColor>
#include <QFlags>
#include <QKeySequence>
#include <QtGlobal>

#include <cstdint>

class QKeyEvent;
class QMouseEvent;

namespace kxrt {

using Word = quint16;
using TColor = qint32;
using TCursor = int;
using TShortCut = int;
using TModalResult = int;
using WPARAM = quintptr;
using LPARAM = qintptr;
using LRESULT = qintptr;

// --- Shift state -------------------------------------------------------------------------
enum TShiftStateFlag : unsigned {
    ssShift = 0x01,
    ssAlt = 0x02,
    ssCtrl = 0x04,
    ssLeft = 0x08,
    ssRight = 0x10,
    ssMiddle = 0x20,
    ssDouble = 0x40,
};
Q_DECLARE_FLAGS(TShiftState, TShiftStateFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TShiftState)

enum TMouseButton { mbLeft, mbRight, mbMiddle };

TShiftState ShiftStateOf(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons = Qt::NoButton);
TMouseButton MouseButtonOf(Qt::MouseButton b);

// --- Virtual key codes ---------------------------------------------------------------------
inline constexpr Word VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10,
                      VK_CONTROL = 0x11, VK_MENU = 0x12, VK_ESCAPE = 0x1B, VK_SPACE = 0x20,
                      VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24,
                      VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28,
                      VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_F1 = 0x70, VK_F2 = 0x71, VK_F4 = 0x73,
                      VK_F5 = 0x74, VK_F12 = 0x7B;

// The platform key code of a Qt key; 0 for keys without one.
Word VirtualKeyOf(int qtKey);
// The Qt key of a platform key code; 0 for codes without one.
int QtKeyOf(Word vk);
// The character a key press types, as the platform reports it: Ctrl+letter gives the
// control character (Ctrl+C is 3). A null QChar when the press types nothing.
QChar KeyCharOf(const QKeyEvent &e);

// --- Shortcuts: key code | scShift | scCtrl | scAlt ----------------------------------------
inline constexpr TShortCut scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000, scNone = 0;
inline TShortCut ShortCut(Word key, TShiftState shift)
{
    return key | (shift & ssShift ? scShift : 0) | (shift & ssCtrl ? scCtrl : 0) |
           (shift & ssAlt ? scAlt : 0);
}
TShortCut ShortCutOf(const QKeyEvent &e);
QKeySequence ShortCutToKeySequence(TShortCut sc);
QString ShortCutToText(TShortCut sc);

// --- Colours: 0x00BBGGRR, or a system colour code with the top bit set ------------------------
inline constexpr TColor clBlack = 0x000000, clWhite = 0xFFFFFF, clMedGray = 0xA4A0A0,
                        clSilver = 0xC0C0C0, clGray = 0x808080, clRed = 0x0000FF,
                        clNone = 0x1FFFFFFF, clDefault = 0x20000000;
inline constexpr TColor clBtnFace = TColor(0x8000000F), clWindow = TColor(0x80000005),
                        clWindowText = TColor(0x80000008), clHighlight = TColor(0x8000000D),
                        clHighlightText = TColor(0x8000000E), clBtnShadow = TColor(0x80000010),
                        clGrayText = TColor(0x80000011), clInfoBk = TColor(0x80000018);
// The RGB colour for a colour value; system colours come from the application palette.
QColor ColorToQColor(TColor c);
TColor QColorToColor(const QColor &c);

// --- Cursors -------------------------------------------------------------------------------------
inline constexpr TCursor crDefault = 0, crNone = -1, crArrow = -2, crCross = -3, crIBeam = -4,
                         crSizeWE = -9, crHourGlass = -11, crDrag = -12, crNo = -18,
                         crHandPoint = -21, crSQLWait = -17, crAppStart = -19;
Qt::CursorShape CursorShapeOf(TCursor c);

// --- Modal results -------------------------------------------------------------------------------
inline constexpr TModalResult mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4,
                              mrIgnore = 5, mrYes = 6, mrNo = 7, mrAll = 8, mrNoToAll = 9,
                              mrYesToAll = 10, mrClose = 11;

// --- Layout and form settings --------------------------------------------------------------------
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };
enum TAnchorKind : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
Q_DECLARE_FLAGS(TAnchors, TAnchorKind)
Q_DECLARE_OPERATORS_FOR_FLAGS(TAnchors)
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TFormStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
enum TPosition {
    poDesigned,
    poDefault,
    poDefaultPosOnly,
    poDefaultSizeOnly,
    poScreenCenter,
    poDesktopCenter,
    poMainFormCenter,
    poOwnerFormCenter
};
enum TCloseAction { caNone, caHide, caFree, caMinimize };

// --- Window messages -----------------------------------------------------------------------------
inline constexpr unsigned WM_NEXTDLGCTL = 0x0028, WM_KEYDOWN = 0x0100, WM_KEYUP = 0x0101,
                          WM_CHAR = 0x0102, WM_SYSKEYDOWN = 0x0104, WM_LBUTTONDOWN = 0x0201,
                          WM_LBUTTONDBLCLK = 0x0203, WM_CUT = 0x0300, WM_COPY = 0x0301,
                          WM_PASTE = 0x0302, WM_CLOSE = 0x0010, WM_SETREDRAW = 0x000B,
                          EM_SETREADONLY = 0x00CF, CB_SETCURSEL = 0x014E, CB_SHOWDROPDOWN = 0x014F,
                          CB_GETDROPPEDWIDTH = 0x015F, CB_SETDROPPEDWIDTH = 0x0160,
                          WM_USER = 0x0400;

} // namespace kxrt
