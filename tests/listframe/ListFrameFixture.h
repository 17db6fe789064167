/*
 * Lets tests drive a list frame with real mouse and key events and then read back its selection
 * and current record. Tests change the model, and a refresh turns it into a new recordset in the
 * data set the frame shows, so an edit is not seen before the next refresh. Load fills the model,
 * sets the key field and refreshes; the click helpers need the rows it shows. The form owns the
 * frame, while the fixture owns the data set.
 */
#pragma once

// A list frame on a form, shown offscreen, over an ADO data set that its OnRefresh fills anew
// from a small "server side" table the tests change (add, edit, delete), as a real list
// re-reads its answer. Rows: L_ID, vc_code (text key), vc_name, state, VC_LLR.

#include "listframe/Base_ListFrame.h"

#include "hostlib/Kxwinutils.h"
#include "runtime/data/MemDataSet.h"
#include "runtime/data/Recordset.h"
#include "runtime/ui/Forms.h"
#include "tests/support/ShownBoxes.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace lftest {

using namespace kxrt;
using namespace kxmod;

// One record on the server side; MakeRecordset copies it, so later changes here leave a loaded
// recordset alone.
struct Row
{
    qint64 id;
    QString code;
    QString name;
    int state;
    QString llr;
};

// Ids run from 1 to n, while state and llr repeat so that rows share values: row 7 is c7, 券商7,
// state 1, u1.
inline std::vector<Row> MakeRows(int n)
{
    std::vector<Row> rows;
    rows.reserve(size_t(n));
    for (int i = 1; i <= n; ++i)
        rows.push_back({i, QStringLiteral("c%1").arg(i), QStringLiteral("券商%1").arg(i), i % 6,
                        QStringLiteral("u%1").arg(i % 3)});
    return rows;
}

inline RecordsetPtr MakeRecordset(const std::vector<Row> &rows, bool hiddenId = false)
{
    auto field = [](const char *name, FieldType type, int length = 0) {
        FieldInfo f;
        f.name = QString::fromUtf8(name);
        f.type = type;
        f.maxLength = length;
        return f;
    };
    // The append calls below address the fields by their position here, so both must change
    // together.
    std::vector<FieldInfo> infos{
        field("L_ID", FieldType::Integer), field("vc_code", FieldType::WideString, 20),
        field("vc_name", FieldType::WideString, 60), field("state", FieldType::Integer),
        field("VC_LLR", FieldType::WideString, 20)};
    // Must be set before the field list is moved into the data.
    infos[0].hidden = hiddenId;
    auto data = std::make_shared<RecordsetData>(std::move(infos));
    data->reserve(int(rows.size()));
    for (const Row &r : rows) {
        data->appendInt(0, r.id);
        data->appendText(1, r.code);
        data->appendText(2, r.name);
        data->appendInt(3, r.state);
        data->appendText(4, r.llr);
        data->endRow();
    }
    return Recordset::create(data);
}

// A scroll area takes its mouse events on the viewport, so they are sent there. The cast is
// unchecked and needs the grid's native window to be a scroll area.
inline QWidget *ViewportOf(TCustomDBGridEh *grid)
{
    return static_cast<QAbstractScrollArea *>(grid->NativeWindow())->viewport();
}

class ListFrameFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        form = std::make_unique<TForm>();
        form->SetBounds(0, 0, 760, 360);
        frame = new TBaseListFrame(form.get()); // owned by the form
        frame->SetParent(form.get());
        frame->SetAlign(alClient);
        ds = std::make_unique<TADODataSet>();
        frame->OnRefresh = TRefreshEvent(this, [this](TDataSet *&d) {
            // Counted before the failure, so a refresh that throws counts too and leaves the old
            // recordset in place.
            ++refreshes;
            if (failRefresh)
                throw std::runtime_error("the server is gone");
            ds->SetRecordset(MakeRecordset(model, hiddenId));
            d = ds.get();
        });
        form->show();
    }
    void TearDown() override
    {
        // The form goes first and takes the frame along, as the frame still refers to the data
        // set.
        form.reset();
        ds.reset();
    }

    // Loads n rows with key L_ID (or the key given) and shows them.
    void Load(int n, const QString &key = QStringLiteral("L_ID"))
    {
        model = MakeRows(n);
        frame->SetLookField(key);
        frame->RefreshCurrent();
        // Lets pending layout and paint events run before a test asks for cell positions.
        QCoreApplication::processEvents();
    }
    TDBGridEh *grid() const { return frame->DBGridEh1; }
    // Grid columns include the indicator in front, so a field at index 1 with an offset of 1 is
    // column 2. A field without a column gives -1.
    int ColOf(const QString &field) const
    {
        TColumnEh *c = grid()->Columns()->FindColumnByFieldName(field);
        return c ? c->Index() + grid()->IndicatorOffset() : -1;
    }
    // Centre of a cell in control coordinates; row 1 is the first record.
    QPoint Cell(int col, int row) const
    {
        const TRect r = grid()->CellRect(col, row);
        return QPoint(r.Left + r.Width() / 2, r.Top + r.Height() / 2);
    }
    // Takes a point in the grid's coordinates and maps it to the viewport's. A release reports no
    // button as still held, as Qt does.
    void Mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers mods)
    {
        QWidget *vp = ViewportOf(grid());
        const QPoint p = vp->mapFrom(grid(), at);
        const Qt::MouseButtons buttons =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent e(type, QPointF(p), QPointF(vp->mapToGlobal(p)), button, buttons, mods);
        QApplication::sendEvent(vp, &e);
    }
    void Click(QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier,
               Qt::MouseButton button = Qt::LeftButton)
    {
        Mouse(QEvent::MouseButtonPress, at, button, mods);
        Mouse(QEvent::MouseButtonRelease, at, button, mods);
    }
    // Clicks in the vc_name column, which the grid must therefore have.
    void ClickRow(int row, Qt::KeyboardModifiers mods = Qt::NoModifier,
                  Qt::MouseButton button = Qt::LeftButton)
    {
        Click(Cell(ColOf(QStringLiteral("vc_name")), row), mods, button);
    }
    void DoubleClick(QPoint at)
    {
        // Moves the real cursor as well, since the events sent below do not, and code may ask for
        // the cursor's position.
        QCursor::setPos(grid()->mapToGlobal(at));
        Mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::NoModifier);
        Mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoModifier);
        // Qt delivers the second press of a double click as this event, in place of another press.
        Mouse(QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::NoModifier);
        Mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoModifier);
    }
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(grid()->NativeWindow(), Qt::Key(key), mods);
    }
    // The selected node ids, in order.
    std::vector<qint64> Selected() const
    {
        // Stays empty when the frame has no selection list.
        std::vector<qint64> ids;
        if (const kxlib::TVariantList *s = frame->Selection())
            for (int i = 0; i < s->Count(); ++i)
                ids.push_back(s->Get(i).toInt64());
        return ids;
    }
    // Reads the data set's current record, which need not be among the selected ones.
    qint64 CurrentId() const { return ds->FieldByName(QStringLiteral("L_ID"))->Value().toInt64(); }

    std::unique_ptr<TForm> form;
    TBaseListFrame *frame = nullptr; // owned by the form
    std::unique_ptr<TADODataSet> ds;
    std::vector<Row> model;
    // Like failRefresh, takes effect at the next refresh.
    bool hiddenId = false;
    bool failRefresh = false;
    // Includes the refresh made by Load, which does not reset it.
    int refreshes = 0;
    kxtest::ShownBoxes messages;

private:
};

} // namespace lftest
