#pragma once

// Image lists: pictures of one size, by index, for actions, menus, tool buttons and trees.

#include "runtime/ui/Component.h"

#include <QIcon>
#include <QPixmap>
#include <QVector>

class QPainter;

namespace kxrt {

class TImageList : public TComponentObject
{
    Q_OBJECT

public:
    explicit TImageList(TComponent *owner = nullptr, int width = 16, int height = 16);

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    // Changing the size empties the list, as the desktop runtime does.
    void SetSize(int width, int height);
    int Count() const { return int(FImages.size()); }

    // Adds a picture scaled to the list's size; returns its index.
    int Add(const QPixmap &image);
    int AddColor(const QColor &color); // a plain picture of one colour
    void Delete(int index);
    void Clear();
    // A null pixmap / icon for an index out of range.
    QPixmap GetBitmap(int index) const;
    QIcon GetIcon(int index) const;
    void Draw(QPainter &canvas, int x, int y, int index, bool enabled = true) const;

signals:
    void Changed();

private:
    int FWidth;
    int FHeight;
    QVector<QPixmap> FImages;
};

} // namespace kxrt
