// Painting one screen of the grid (the viewport rendered into an image) over 1k and 1M
// records. The cost must not grow with the records: the 1M figure is expected within 1.2x of
// the 1k one, both measured in the same run. A second pair scrolls a page and paints, which
// is what the user's Page Down costs.

#include "runtime/data/ADODataSet.h"
#include "runtime/data/Recordset.h"
#include "runtime/grid/DBGridEh.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <memory>

using namespace kxrt;

namespace {

RecordsetPtr MakeRows(int n)
{
    auto field = [](const char *name, FieldType type, int length = 0) {
        FieldInfo f;
        f.name = QString::fromUtf8(name);
        f.type = type;
        f.maxLength = length;
        return f;
    };
    auto data = std::make_shared<RecordsetData>(std::vector<FieldInfo>{
        field("L_ID", FieldType::Integer), field("l_ztbh", FieldType::Integer),
        field("vc_qsdm", FieldType::WideString, 20), field("vc_qsmc", FieldType::WideString, 60),
        field("vc_xwhy", FieldType::WideString, 20), field("l_qshylx", FieldType::Integer)});
    data->reserve(n);
    for (int i = 1; i <= n; ++i) {
        data->appendInt(0, i);
        data->appendInt(1, 1 + i % 4);
        data->appendText(2, QString::number(1000 + i));
        data->appendText(3, QStringLiteral("券商%1证券有限责任公司").arg(i));
        data->appendText(4, QString::number(200000 + i));
        data->appendInt(5, 1 + i % 3);
        data->endRow();
    }
    return Recordset::create(data);
}

// A grid as the broker list sets it up: six columns, key lists on two, two frozen columns,
// cell events that read the painted row, like the list frame's.
struct GridUnderTest
{
    explicit GridUnderTest(int rows)
    {
        source.SetDataSet(&ds);
        grid.SetCtl3D(false);
        grid.resize(1000, 600);
        grid.SetDataSource(&source);
        ds.SetRecordset(MakeRows(rows));
        grid.SetFrozenCols(2);
        for (const char *name : {"l_ztbh", "l_qshylx"}) {
            TColumnEh *c = grid.Columns()->FindColumnByFieldName(QString::fromUtf8(name));
            c->KeyList()->SetCommaText(u"1,2,3,4");
            c->PickList()->SetCommaText(u"1_沪深300ETF,2_中证500ETF,3_红利ETF,4_科创50ETF");
        }
        grid.OnGetCellParams = TGetCellEhParamsEvent(
            &grid, [this](TObject *, TColumnEh *, TFont *font, TColor &background, TGridDrawState) {
                background = ds.RecNo() % 2 == 0 ? TColor(0xF0F0F0) : clWindow;
                font->SetColor(clBlack);
            });
        grid.show();
        ds.SetRecNo(rows / 2);
        image = QImage(grid.NativeWindow()->size(), QImage::Format_RGB32);
    }

    void Paint()
    {
        QPainter p(&image);
        grid.RenderTo(p);
    }

    TADODataSet ds;
    TDataSource source;
    TDBGridEh grid;
    QImage image;
};

void BM_PaintScreen(benchmark::State &state)
{
    GridUnderTest g(int(state.range(0)));
    for (auto _ : state) {
        g.Paint();
        benchmark::DoNotOptimize(g.image.constBits());
    }
    state.counters["rows"] = g.grid.DataRowCount();
}

void BM_PageDownAndPaint(benchmark::State &state)
{
    const int rows = int(state.range(0));
    GridUnderTest g(rows);
    int recNo = 1;
    for (auto _ : state) {
        recNo = recNo + g.grid.VisibleRowCount() > rows ? 1 : recNo + g.grid.VisibleRowCount();
        g.ds.SetRecNo(recNo);
        g.Paint();
        benchmark::DoNotOptimize(g.image.constBits());
    }
}

BENCHMARK(BM_PaintScreen)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageDownAndPaint)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
