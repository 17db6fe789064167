#pragma once

// The clipboard: Clipboard()->AsText() / SetAsText() on the application's QClipboard.

#include <QString>

namespace kxrt {

class TClipboard
{
public:
    QString AsText() const;
    void SetAsText(const QString &text);
    bool HasText() const;
    void Clear();
};

// The one clipboard object (a QGuiApplication must exist).
TClipboard *Clipboard();

} // namespace kxrt
