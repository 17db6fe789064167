/*
 * Routes text reads and writes to Qt's clipboard through one lookup helper, so without a GUI
 * application reads give an empty string or false and writes do nothing.
 */
#include "runtime/ui/Clipbrd.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace kxrt {

namespace {
QClipboard *qtClipboard()
{
    // The cast gives null both before an application exists and under a plain QCoreApplication.
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance())
               ? QGuiApplication::clipboard()
               : nullptr;
}
} // namespace

QString TClipboard::AsText() const
{
    QClipboard *cb = qtClipboard();
    return cb ? cb->text() : QString();
}

void TClipboard::SetAsText(const QString &text)
{
    if (QClipboard *cb = qtClipboard())
        cb->setText(text);
}

bool TClipboard::HasText() const
{
    QClipboard *cb = qtClipboard();
    const QMimeData *data = cb ? cb->mimeData() : nullptr;
    return data && data->hasText();
}

void TClipboard::Clear()
{
    if (QClipboard *cb = qtClipboard())
        cb->clear();
}

TClipboard *Clipboard()
{
    static TClipboard clipboard;
    return &clipboard;
}

} // namespace kxrt
