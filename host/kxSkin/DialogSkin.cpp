/*
 * Takes two dialog colours from the host's shared colour block and paints a form with them.
 * ReadDialogColors opens the block by the name made from the handle, checks the object, maps it
 * read-only and copies the colours out, so nothing refers to the mapping after it returns.
 * ApplyDialogSkin works only on those copies.
 */
#include "host/kxSkin/DialogSkin.h"

#include "hostlib/ColorBlockFile.h"

#include "runtime/ui/Forms.h"
#include "runtime/ui/StdCtrls.h"

#include <QLabel>

#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kxskin {

namespace {

// memcpy reads the value at any offset without an aligned pointer; the bytes are taken in the
// machine's own order.
std::uint32_t at(const unsigned char *view, int offset)
{
    std::uint32_t v;
    std::memcpy(&v, view + offset, sizeof v);
    return v;
}

// Closes what ReadDialogColors opened, on every way out.
struct Mapping
{
    int fd = -1;
    // mmap reports failure with MAP_FAILED, not null, so this value means that there is nothing to
    // unmap.
    void *view = MAP_FAILED;
    ~Mapping()
    {
        if (view != MAP_FAILED)
            munmap(view, kxlib::GlobalMemorySize);
        if (fd >= 0)
            close(fd);
    }
};

// Changes one role in a copy of the widget's palette, so its other colours stay as they are.
void setFontColor(QWidget *w, const QColor &c)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, c);
    w->setPalette(pal);
}

} // namespace

std::optional<TDialogColors> ReadDialogColors(qint64 handle)
{
    const QByteArray path = kxlib::GlobalMemoryName(handle).toLocal8Bit();
    Mapping m;
    m.fd = shm_open(path.constData(), O_RDONLY | O_CLOEXEC, 0);
    if (m.fd < 0)
        return std::nullopt;
    // This must come before the mapping is read: touching a page past the end of a too short
    // object would kill the process with SIGBUS.
    if (!kxlib::ColorBlockProblem(m.fd, kxlib::GlobalMemoryName(handle)).isEmpty())
        return std::nullopt;
    m.view = mmap(nullptr, kxlib::GlobalMemorySize, PROT_READ, MAP_SHARED, m.fd, 0);
    if (m.view == MAP_FAILED)
        return std::nullopt;
    const auto *bytes = static_cast<const unsigned char *>(m.view);
    if (at(bytes, kxlib::GlobalMemoryMagicOffset) != kxlib::GlobalMemoryMagic)
        return std::nullopt;
    TDialogColors c;
    c.face = kxrt::TColor(at(bytes, kxlib::DialogColorOffset));
    c.font = kxrt::TColor(at(bytes, kxlib::DialogFontColorOffset));
    return c;
}

void ApplyDialogSkin(kxrt::TCustomForm *form, const TDialogColors &colors)
{
    if (!form)
        return;
    const QColor font = kxrt::ColorToQColor(colors.font);
    form->SetColor(colors.face);
    setFontColor(form, font);
    // findChildren searches the whole tree, so controls nested inside panels are reached too.
    const QList<kxrt::TControl *> controls = form->findChildren<kxrt::TControl *>();
    for (kxrt::TControl *c : controls) {
        // Containers and labels show the face colour; inputs carry a colour of their own.
        if (c->Color() == kxrt::clBtnFace)
            c->SetColor(colors.face);
        if (auto *label = dynamic_cast<kxrt::TLabel *>(c))
            setFontColor(label->LabelWidget(), font);
    }
    form->setProperty("kxSkinned", true);
}

} // namespace kxskin
