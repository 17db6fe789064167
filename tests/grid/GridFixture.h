/*
 * Gives tests a live grid over in-memory rows, which they drive with key and mouse events. Open
 * chains data set, source and grid, shows the grid and then supplies the rows from MakeBrokerRows,
 * so the grid is attached before the data arrives. CellCentre turns a grid cell into a point, and
 * SendMouse maps such a point to the viewport and delivers the event there. The three owned
 * objects are null until Open runs, so a test calls it first.
 */
#pragma once

// A grid over an ADO data set of n broker-like rows, shown offscreen at a fixed size:
// L_ID = 1..n, vc_qsdm = "Q<id>", vc_qsmc = "券商<id>", l_qshylx = 1 + (id - 1) % 3.

#include "runtime/data/ADODataSet.h"
#include "runtime/data/Fields.h"
#include "runtime/data/Recordset.h"
#include "runtime/grid/DBGridEh.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace gridtest {

using namespace kxrt;

inline RecordsetPtr MakeBrokerRows(int n)
{
    auto field = [](const char *name, FieldType type, int length = 0) {
        FieldInfo f;
        f.name = QString::fromUtf8(name);
        f.type = type;
        f.maxLength = length;
        return f;
    };
    auto data = std::make_shared<RecordsetData>(std::vector<FieldInfo>{
        field("L_ID", FieldType::Integer), field("vc_qsdm", FieldType::WideString, 20),
        field("vc_qsmc", FieldType::WideString, 60), field("l_qshylx", FieldType::Integer)});
    data->reserve(n);
    for (int i = 1; i <= n; ++i) {
        data->appendInt(0, i);
        data->appendText(1, QStringLiteral("Q%1").arg(i));
        data->appendText(2, QStringLiteral("券商%1").arg(i));
        // Cycles through 1, 2, 3: row 3 gives 1 + 2 % 3 = 3, row 4 gives 1 + 3 % 3 = 1.
        data->appendInt(3, 1 + (i - 1) % 3);
        data->endRow();
    }
    return Recordset::create(data);
}

inline QWidget *ViewportOf(TCustomDBGridEh &grid)
{
    return static_cast<QAbstractScrollArea *>(grid.NativeWindow())->viewport();
}

// Sends a mouse event to the grid's painted area at a point in control coordinates.
inline void SendMouse(TCustomDBGridEh &grid, QEvent::Type type, QPoint controlPos,
                      Qt::MouseButton button = Qt::LeftButton,
                      Qt::MouseButtons buttons = Qt::LeftButton,
                      Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QWidget *vp = ViewportOf(grid);
    const QPoint p = vp->mapFrom(&grid, controlPos);
    QMouseEvent e(type, QPointF(p), QPointF(vp->mapToGlobal(p)), button, buttons, mods);
    // Delivery is synchronous: the handlers have run on return, so the event can live on the
    // stack.
    QApplication::sendEvent(vp, &e);
}

class GridFixture : public ::testing::Test
{
protected:
    void Open(int rows, QSize size = QSize(500, 230))
    {
        ds = std::make_unique<TADODataSet>();
        source = std::make_unique<TDataSource>();
        source->SetDataSet(ds.get());
        grid = std::make_unique<TDBGridEh>();
        // Without the border, rectangles of the painted area also hold as control coordinates,
        // which CellCentre relies on.
        grid->SetCtl3D(false);
        grid->SetDataSource(source.get());
        grid->resize(size);
        grid->show();
        ds->SetRecordset(MakeBrokerRows(rows)); // opens the data set
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        // Users go before what they point to: the grid uses the source, the source the data set.
        grid.reset();
        source.reset();
        ds.reset();
    }

    // The centre of a cell in control coordinates.
    QPoint CellCentre(int col, int row) const
    {
        const TRect r = grid->CellRect(col, row);
        return QPoint(r.Left + r.Width() / 2, r.Top + r.Height() / 2);
    }

    std::unique_ptr<TADODataSet> ds;
    std::unique_ptr<TDataSource> source;
    std::unique_ptr<TDBGridEh> grid;
};

} // namespace gridtest
