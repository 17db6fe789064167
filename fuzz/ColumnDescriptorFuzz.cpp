// Column descriptors applied to a real grid column of a list frame: any text leaves the grid
// with its three columns, the column's width inside its bounds and its place among them, and
// the grid paints what the text made of the column.

#include "listframe/Base_ListFrame.h"
#include "runtime/grid/DBGridEh.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cstdint>
#include <cstdlib>

using namespace kxrt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_column_descriptor";
    static char *argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    // Fonts are looked up once per process, on the first paint; done here, what the font
    // library keeps for the process is not counted against an input.
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>("Title=券商"), 12);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // One frame for the process (making one per input costs more than the input); its
    // column "b" is put back to a new column's settings before each descriptor.
    static kxmod::TBaseListFrame &frame = *[] {
        auto *f = new kxmod::TBaseListFrame;
        for (const char *name : {"a", "b", "c"})
            f->FindColumn(QString::fromLatin1(name), true);
        return f;
    }();
    TColumnEh *column = frame.FindColumn(QStringLiteral("b"), false);
    column->SetIndex(1);
    column->SetWidth(64);
    column->Title()->SetCaption(QStringLiteral("b"));
    column->SetAlignment(taLeftJustify);
    column->SetCheckboxes(false);
    column->SetWordWrap(false);
    column->SetAutoFitColWidth(false);

    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    frame.ApplyColumnDescriptor(column, text);

    TDBGridColumnsEh *columns = frame.DBGridEh1->Columns();
    if (columns->Count() != 3 || frame.FindColumn(QStringLiteral("a"), false) == nullptr ||
        frame.FindColumn(QStringLiteral("c"), false) == nullptr ||
        frame.FindColumn(QStringLiteral("b"), false) != column)
        std::abort(); // a descriptor configures its column, it adds or drops none
    if (column->Index() < 0 || column->Index() > 2 || columns->Items(column->Index()) != column)
        std::abort();
    if (column->Width() < column->MinWidth() ||
        (column->MaxWidth() > 0 && column->Width() > column->MaxWidth()))
        std::abort();

    QImage image(320, 80, QImage::Format_RGB32);
    image.fill(Qt::white);
    frame.DBGridEh1->resize(image.size());
    frame.DBGridEh1->render(&image);
    return 0;
}
