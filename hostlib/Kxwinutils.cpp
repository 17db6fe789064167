/*
 * Turns a numeric flag word into a modal question and the user's answer back into a button id.
 * buttonsOf and iconOf decode the flags, CreateMsgBox builds the box and stores an id on each
 * button, and MsgBoxResult reads that id once the box has closed. kxMsgBox runs these in order,
 * but first gives way to an installed hook and then to the case of no widget application. The hook
 * is the only state kept between calls.
 */
#include "hostlib/Kxwinutils.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <vector>

namespace kxlib {

namespace {

const char *const ButtonIdProperty = "kxButtonId";

struct ButtonSpec
{
    int id;
    const char16_t *caption;
    QMessageBox::ButtonRole role;
};

const ButtonSpec OkButton{IDOK, u"确定", QMessageBox::AcceptRole};
const ButtonSpec CancelButton{IDCANCEL, u"取消", QMessageBox::RejectRole};
const ButtonSpec AbortButton{IDABORT, u"中止", QMessageBox::RejectRole};
const ButtonSpec RetryButton{IDRETRY, u"重试", QMessageBox::AcceptRole};
const ButtonSpec IgnoreButton{IDIGNORE, u"忽略", QMessageBox::AcceptRole};
const ButtonSpec YesButton{IDYES, u"是", QMessageBox::YesRole};
const ButtonSpec NoButton{IDNO, u"否", QMessageBox::NoRole};

// The order of the buttons matters, since the default button and the escape button are chosen by
// index into this list.
std::vector<ButtonSpec> buttonsOf(int flags)
{
    // For 289, which is 0x121, the low nibble 1 gives OK and Cancel.
    switch (flags & 0xF) {
    case MB_OKCANCEL:
        return {OkButton, CancelButton};
    case MB_ABORTRETRYIGNORE:
        return {AbortButton, RetryButton, IgnoreButton};
    case MB_YESNOCANCEL:
        return {YesButton, NoButton, CancelButton};
    case MB_YESNO:
        return {YesButton, NoButton};
    case MB_RETRYCANCEL:
        return {RetryButton, CancelButton};
    default: // MB_OK and codes this box does not know
        return {OkButton};
    }
}

QMessageBox::Icon iconOf(int flags)
{
    switch (flags & 0xF0) {
    case MB_ICONERROR:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONWARNING:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

// Escape answers Cancel, else No; a box without either closes with its only button.
// -1 when Escape presses nothing.
int escapeIndexOf(const std::vector<ButtonSpec> &specs)
{
    // Two passes, so that Cancel wins even where No stands before it: Yes, No, Cancel gives index
    // 2.
    for (std::size_t i = 0; i < specs.size(); ++i) {
        if (specs[i].id == IDCANCEL)
            return int(i);
    }
    for (std::size_t i = 0; i < specs.size(); ++i) {
        if (specs[i].id == IDNO)
            return int(i);
    }
    return specs.size() == 1 ? 0 : -1;
}

int escapeIdOf(int flags)
{
    const std::vector<ButtonSpec> specs = buttonsOf(flags);
    const int escape = escapeIndexOf(specs);
    return escape >= 0 ? specs[std::size_t(escape)].id : IDCANCEL;
}

int buttonId(const QAbstractButton *button)
{
    // 0 means no button, or one without the property; it cannot clash with a real id because those
    // start at 1.
    return button ? button->property(ButtonIdProperty).toInt() : 0;
}

MsgBoxHook &hookSlot()
{
    static MsgBoxHook hook;
    return hook;
}

} // namespace

std::unique_ptr<QMessageBox> CreateMsgBox(const QString &text, const QString &caption, int flags,
                                          QWidget *parent)
{
    auto box = std::make_unique<QMessageBox>(parent);
    box->setWindowTitle(caption);
    box->setText(text);
    box->setIcon(iconOf(flags));

    const std::vector<ButtonSpec> specs = buttonsOf(flags);
    std::vector<QPushButton *> buttons;
    for (const ButtonSpec &button : specs) {
        QPushButton *b = box->addButton(QString::fromUtf16(button.caption), button.role);
        b->setProperty(ButtonIdProperty, button.id);
        buttons.push_back(b);
    }

    // 289 >> 8 is 1, so Cancel is the default there; an index past the last button, such as 2 with
    // OK and Cancel, falls back to the first.
    const std::size_t defaultIndex = std::size_t((flags >> 8) & 0xF);
    box->setDefaultButton(buttons[defaultIndex < buttons.size() ? defaultIndex : 0]);

    const int escape = escapeIndexOf(specs);
    box->setEscapeButton(escape >= 0 ? buttons[std::size_t(escape)] : nullptr);
    return box;
}

int MsgBoxResult(const QMessageBox &box)
{
    if (const int id = buttonId(box.clickedButton()))
        return id;
    // Closed by the window manager without a button: answer as Escape would.
    if (const int id = buttonId(box.escapeButton()))
        return id;
    return IDCANCEL;
}

int kxMsgBox(const QString &text, const QString &caption, int flags)
{
    if (const MsgBoxHook &hook = hookSlot())
        return hook(text, caption, flags);
    // Without a widget application (a command-line run of the host) there is no one to ask:
    // answer as Escape would, so that a confirmation never proceeds unasked.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return escapeIdOf(flags);
    std::unique_ptr<QMessageBox> box =
        CreateMsgBox(text, caption, flags, QApplication::activeWindow());
    box->exec();
    return MsgBoxResult(*box);
}

MsgBoxHook SetMsgBoxHook(MsgBoxHook hook)
{
    // A moved-from std::function has no specified content, so the slot is assigned anew at once.
    // An empty hook brings the real box back.
    MsgBoxHook previous = std::move(hookSlot());
    hookSlot() = std::move(hook);
    return previous;
}

const MsgBoxHook &CurrentMsgBoxHook()
{
    // The reference is to the slot itself, so it shows a hook installed later too.
    return hookSlot();
}

} // namespace kxlib
