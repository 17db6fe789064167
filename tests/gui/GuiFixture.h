#pragma once

// One real kxhost per test, in an X session of its own, on a demo database of its own. The
// fixture knows the program only from outside: window titles and places, the pixels on the
// screen, the database through `kxhost --request`, the files it writes, its exit status.

#include "tests/gui/ChildProcess.h"
#include "tests/gui/XSession.h"

#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kxgui {

inline const QString MainTitle = QStringLiteral("ETF券商信息设置");
inline const QString SignInTitle = QStringLiteral("登录服务器");
// The broker edit dialog: its titles, its inputs and buttons relative to its own area (its
// form definition).
inline const QString AddTitle = QStringLiteral("ETF券商信息设置－新建");
inline const QString EditTitle = QStringLiteral("ETF券商信息设置－编辑");
inline const QPoint CodeInput(228, 90), NameInput(228, 122);
inline const QPoint OkButton(251, 272), CancelButton(337, 272);

// The toolbar's buttons from left to right, separators not counted, for ToolButton().
enum ToolBarButton {
    Open,
    History,
    Add,
    Edit,
    Copy,
    Delete,
    Refresh,
    Import,
    Export,
    Print,
    Close
};

// One broker as the database holds it.
using Row = QMap<QString, QString>;

class RealWindow : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts kxhost as `user` and waits for its window with the list read; false (and a
    // test failure) when it does not come.
    bool StartHost(const QString &user = QStringLiteral("admin"));
    // Starts kxhost with these arguments and waits for a window of that title.
    bool LaunchHost(const QStringList &args, const QString &title);
    // Starts kxhost --server `url` (a kxserver, or a proxy in front of it), signs in through
    // its dialog with the keyboard, as a person does, and waits for the main window; false
    // (and a test failure) when it does not come.
    bool SignIn(const QString &url, const QString &user, const QByteArray &password);
    // Waits up to `ms` for kxhost to end; true when it ended with status 0 and no signal.
    bool HostEndsCleanly(int ms = 15000);

    // The brokers of an account set, read from the database by `kxhost --request`.
    QList<Row> Brokers(int fundId) const;

    // Points in the main window, in screen coordinates. The window's layout is its form
    // definition: the toolbar, the filter bar, then the grid with its title row.
    QPoint ToolButton(ToolBarButton button) const;
    QPoint SearchBox() const;
    // Columns: 0 the indicator, 1 选择, 2 账套, 3 券商代码, 4 券商名称.
    QPoint GridCell(int row, int column) const;
    QPoint TickBox(int row) const { return GridCell(row, 1); }

    // A screenshot of the whole screen under the build folder: <test>/<nn>-<step>.png.
    void Shot(const QString &step);
    // Clicks a point of a window, relative to the top left of its own area.
    void ClickIn(const WindowInfo &w, QPoint offset) const;
    // Types the texts into the edit dialog's inputs from the code on, Enter after each (the
    // dialog's own way to the next input: keys alone keep the input in order, where a click
    // may overtake keys the program has not handled yet).
    void TypeIntoEditDialog(const WindowInfo &dialog, const QStringList &texts);
    // Waits for a window by title and takes a screenshot of it; a test failure when it does
    // not come.
    std::optional<WindowInfo> Expect(const QString &title, int ms = 10000);
    // Waits until the window is gone and the main window has the input again.
    bool ExpectGone(const QString &title);

    XSession x;
    ChildProcess host;
    QString database;
    QString home;
    QTemporaryDir dir{TempPattern()};
    WindowInfo main;
    QStringList hostBlocks; // the shared-memory objects kxhost had mapped

private:
    static QString TempPattern();
    QStringList MappedSharedMemory() const;
    int FShots = 0;
};

} // namespace kxgui
