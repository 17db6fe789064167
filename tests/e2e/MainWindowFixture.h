#pragma once

// The fixture of the main-window tests: the real module library loaded with dlopen, as the
// host loads it, on the embedded server over a temporary demo database, and the helpers that
// drive it with mouse and key input. The tests know the window only by its object tree and
// the runtime's classes, as a host does.

#include "host/GuiHostModule.h"
#include "hostlib/Dllinterface.h"
#include "hostlib/Kxctrls.h"
#include "hostlib/Kxexportutils.h"
#include "hostlib/Kxpubedit.h"
#include "hostlib/Kxwinutils.h"
#include "runtime/grid/DBGridEh.h"
#include "runtime/ui/Actions.h"
#include "runtime/ui/ComCtrls.h"
#include "runtime/ui/Forms.h"
#include "runtime/ui/Messages.h"
#include "runtime/ui/StdCtrls.h"
#include "server/RequestServer.h"
#include "tests/support/ShownBoxes.h"
#include "tests/support/TestSupport.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace e2e {

using namespace kxrt;

struct Broker
{
    QString ztbh, qsdm, qsmc, xwhy;
    Variant id;
};

// Key input of any text: QTest's key clicks know only Latin-1 keys, a Chinese character comes
// as an input method would send it, a key event that carries the text.
inline void TypeInto(QWidget *w, const QString &text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

class MainWindow : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        QString error;
        colors = new kxhost::HostColorBlock;
        ASSERT_TRUE(colors->create(Application->Handle(), kxlib::THostColors{}, error))
            << error.toStdString();
        module = new kxhost::ModuleLibrary;
        ASSERT_TRUE(module->load(kxhost::ModuleLibrary::defaultPath(), error))
            << error.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete module; // closes the library: every window it made is gone by now
        module = nullptr;
        delete colors;
        colors = nullptr;
    }

    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }
    void TearDown() override
    {
        delete window.data();
        TCustomForm::SetModalHook({});
        kxlib::SetRequestTransport(std::move(FPreviousTransport));
        server.reset();
    }

    // Starts the server as `user`, makes the module's window and shows it until the list
    // has read its first rows.
    void Open(const QString &user = QStringLiteral("admin"))
    {
        server = std::make_unique<kxserver::RequestServer>(FDir.filePath("kx.sqlite"), user,
                                                           kxserver::ServerOptions::demo());
        ASSERT_TRUE(server->isOpen()) << server->openError().toStdString();
        FPreviousTransport = kxlib::SetRequestTransport(server->transport());
        ASSERT_TRUE(module && module->isLoaded());
        window = module->showMainWindow();
        ASSERT_TRUE(window);
        EXPECT_EQ(window->Owner(), static_cast<TComponent *>(Application.get()));
        window->SetBounds(0, 0, 1100, 560);
        kxtest::ShowActive(window);
        ASSERT_TRUE(kxtest::WaitFor([this] { return grid() && dataSet() && dataSet()->Active(); }))
            << "the list read no rows";
        Application->UpdateActions();
    }

    template <class T> T *Child(const char *name) const
    {
        return window ? window->findChild<T *>(QString::fromLatin1(name)) : nullptr;
    }
    TDBGridEh *grid() const { return Child<TDBGridEh>("DBGridEh1"); }
    TDataSet *dataSet() const
    {
        TDBGridEh *g = grid();
        return g && g->DataSource() ? g->DataSource()->DataSet() : nullptr;
    }
    kxlib::TkxComboBook *books() const { return Child<kxlib::TkxComboBook>("cbztbh"); }
    TToolButton *button(const char *name) const { return Child<TToolButton>(name); }

    // The rows the grid shows, in its order; the cursor goes back where it was.
    std::vector<Broker> Rows() const
    {
        std::vector<Broker> rows;
        TDataSet *ds = dataSet();
        if (!ds || !ds->Active())
            return rows;
        const int at = ds->RecNo();
        for (ds->First(); !ds->Eof(); ds->Next())
            rows.push_back({VarToStr(ds->FieldValues("l_ztbh")),
                            VarToStr(ds->FieldValues("vc_qsdm")),
                            VarToStr(ds->FieldValues("vc_qsmc")),
                            VarToStr(ds->FieldValues("vc_xwhy")), ds->FieldValues("L_ID")});
        if (at > 0)
            ds->SetRecNo(at);
        return rows;
    }

    void ClickButton(const char *name)
    {
        TToolButton *b = button(name);
        ASSERT_TRUE(b) << name;
        Application->UpdateActions();
        ASSERT_TRUE(b->isEnabled()) << name << " is disabled";
        QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, b->rect().center());
        QCoreApplication::processEvents();
    }

    // Ticks the record in grid row `row` (1 = the first record) in the selection column.
    void Tick(int row)
    {
        TDBGridEh *g = grid();
        TColumnEh *select = g->Columns()->FindColumnByFieldName(QStringLiteral("_Select"));
        ASSERT_TRUE(select);
        const TRect r = g->CellRect(select->Index() + g->IndicatorOffset(), row);
        QWidget *vp = static_cast<QAbstractScrollArea *>(g->NativeWindow())->viewport();
        const QPoint p = vp->mapFrom(g, QPoint(r.Left + r.Width() / 2, r.Top + r.Height() / 2));
        QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, p);
        QCoreApplication::processEvents();
    }

    void Type(const char *editName, const QString &text)
    {
        auto *edit = Child<TCustomEdit>(editName);
        ASSERT_TRUE(edit && edit->LineEdit()) << editName;
        edit->LineEdit()->setFocus();
        edit->LineEdit()->clear();
        TypeInto(edit->LineEdit(), text);
        QCoreApplication::processEvents();
    }

    static inline kxhost::HostColorBlock *colors = nullptr;
    static inline kxhost::ModuleLibrary *module = nullptr;
    std::unique_ptr<kxserver::RequestServer> server;
    QPointer<TCustomForm> window;
    kxtest::ShownBoxes shown;

private:
    QTemporaryDir FDir{kxtest::TempRoot() + QStringLiteral("/e2e-XXXXXX")};
    kxlib::RequestTransport FPreviousTransport;
};

} // namespace e2e
