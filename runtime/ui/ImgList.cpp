/*
 * Keeps pictures as pixmaps of one common size and gives them out by index as a pixmap, an icon or
 * a painted image. Pictures enter through Add, which brings them to the list's size, and Changed
 * is emitted once the vector holds the new contents. An index is a plain position, so a Delete
 * moves the later pictures down by one.
 */
#include "runtime/ui/ImgList.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace kxrt {

TImageList::TImageList(TComponent *owner, int width, int height)
    : TComponentObject(owner)
    , FWidth(width)
    , FHeight(height)
{}

void TImageList::SetSize(int width, int height)
{
    if (width == FWidth && height == FHeight)
        return;
    // The new size is stored before Clear emits Changed, so a handler of that signal already reads
    // the new Width and Height.
    FWidth = width;
    FHeight = height;
    Clear();
}

int TImageList::Add(const QPixmap &image)
{
    // A null picture still takes a slot, as a transparent one, so Add gives a valid index in that
    // case too.
    QPixmap scaled = image.isNull() ? QPixmap(FWidth, FHeight) : image;
    if (image.isNull())
        scaled.fill(Qt::transparent);
    else if (image.size() != QSize(FWidth, FHeight))
        scaled = image.scaled(FWidth, FHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    FImages.append(scaled);
    emit Changed();
    return int(FImages.size()) - 1;
}

int TImageList::AddColor(const QColor &color)
{
    QPixmap p(FWidth, FHeight);
    p.fill(color);
    return Add(p);
}

void TImageList::Delete(int index)
{
    if (index < 0 || index >= FImages.size())
        return;
    FImages.removeAt(index);
    emit Changed();
}

void TImageList::Clear()
{
    FImages.clear();
    emit Changed();
}

QPixmap TImageList::GetBitmap(int index) const
{
    return index >= 0 && index < FImages.size() ? FImages.at(index) : QPixmap();
}

QIcon TImageList::GetIcon(int index) const
{
    const QPixmap p = GetBitmap(index);
    return p.isNull() ? QIcon() : QIcon(p);
}

void TImageList::Draw(QPainter &canvas, int x, int y, int index, bool enabled) const
{
    QPixmap p = GetBitmap(index);
    if (p.isNull())
        return;
    if (!enabled) {
        QStyleOption opt;
        opt.palette = QApplication::palette();
        p = QApplication::style()->generatedIconPixmap(QIcon::Disabled, p, &opt);
    }
    canvas.drawPixmap(x, y, p);
}

} // namespace kxrt
