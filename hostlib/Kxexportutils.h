#pragma once

// The export and print actions of the host library.
//
// Both are actions, so that a tool button or menu item can be bound to them; they are made
// with an owner, given a grid (or a control that holds one, such as a list frame), a title
// and a default file name, and executed. An assigned OnExecute replaces their own work, as
// for any action. Without an OnUpdate handler they enable themselves while their grid has
// rows.
//
//   auto *xls = new TRepExportExcel(frame);         // owned by the frame
//   xls->SetGrid(frame->Grid());
//   xls->SetDefaultFileName(u"ETF券商信息设置_"_qs + name);
//   xls->SetTitle(u"ETF券商信息设置"_qs);
//   xls->SetShowDialog(true); xls->SetShowTitle(true);
//   xls->Execute();
//
// The switches: ShowDialog (both actions) lets the user take part, the save dialog for the
// export, the preview for the print; off, the export writes DefaultFileName (asking before it
// replaces a file) and the print goes to the default printer. ShowTitle (export) puts the
// title in a row above the column titles; the title is the workbook's title property and the
// sheet's name either way, and is printed at the top of every page.
//
// Tests replace the save dialog, the progress window's steps and the preview's modal loop
// with hooks, so that none of them blocks.

#include "hostlib/RepExportSource.h"
#include "runtime/grid/DBGridEh.h"
#include "runtime/ui/Actions.h"

#include <QFont>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QPrintPreviewDialog;
class QPrinter;
class QProgressDialog;

namespace kxlib {

class TRepExportAction : public kxrt::TAction
{
    Q_OBJECT
    Q_PROPERTY(QString Title READ Title WRITE SetTitle)
    Q_PROPERTY(QString DefaultFileName READ DefaultFileName WRITE SetDefaultFileName)
    Q_PROPERTY(bool ShowDialog READ ShowDialog WRITE SetShowDialog)
    Q_PROPERTY(QWidget *Control READ Control WRITE SetControl)

public:
    explicit TRepExportAction(kxrt::TComponent *owner = nullptr);
    ~TRepExportAction() override;

    // The grid whose shown columns and rows are exported; not owned (a guarded pointer).
    kxrt::TCustomDBGridEh *Grid() const { return FGrid; }
    void SetGrid(kxrt::TCustomDBGridEh *grid) { FGrid = grid; }
    // A control holding the grid, used when no grid is set: its first grid is taken.
    QWidget *Control() const { return FControl; }
    void SetControl(QWidget *control) { FControl = control; }
    // A table that is not a grid; used before the grid. Not owned: the caller keeps it
    // alive while the action may run, or sets null.
    void SetSource(RepExportSource *source) { FSource = source; }

    QString Title() const { return FTitle; }
    void SetTitle(const QString &t) { FTitle = t; }
    QString DefaultFileName() const { return FDefaultFileName; }
    void SetDefaultFileName(const QString &n) { FDefaultFileName = n; }
    // Export: ask for the file in a save dialog. Print: show the preview.
    bool ShowDialog() const { return FShowDialog; }
    void SetShowDialog(bool v) { FShowDialog = v; }

    bool Execute() override;
    bool Update() override;

    // Whether there is something to export: a source with rows.
    bool HasRows();

protected:
    // The work itself, on a source that stays valid for the call.
    virtual void ExecuteTarget(RepExportSource &source, const QFont &font) = 0;
    // The window the dialogs belong to.
    QWidget *DialogParent() const;
    // The source the action works on, made for the grid into `made` when needed (with the
    // grid's font); null without one.
    RepExportSource *ResolveSource(std::unique_ptr<RepExportSource> &made, QFont &font);

private:
    QPointer<kxrt::TCustomDBGridEh> FGrid;
    QPointer<QWidget> FControl;
    RepExportSource *FSource = nullptr; // not owned
    QString FTitle;
    QString FDefaultFileName;
    bool FShowDialog = false;
};

class TRepExportExcel : public TRepExportAction
{
    Q_OBJECT
    Q_PROPERTY(bool ShowTitle READ ShowTitle WRITE SetShowTitle)

public:
    explicit TRepExportExcel(kxrt::TComponent *owner = nullptr);

    // A title row above the column titles.
    bool ShowTitle() const { return FShowTitle; }
    void SetShowTitle(bool v) { FShowTitle = v; }
    // Where large exports keep their temporary files; empty: the system's folder.
    QString TempDir() const { return FTempDir; }
    void SetTempDir(const QString &dir) { FTempDir = dir; }
    int ConstantMemoryRows() const { return FConstantMemoryRows; }
    void SetConstantMemoryRows(int rows) { FConstantMemoryRows = rows; }

    // The file written by the last successful export, "" before one.
    QString LastFileName() const { return FLastFileName; }

    // Answers the save dialog instead of the user: given the proposed path, returns the
    // chosen one ("" = cancelled). Returns the hook installed before.
    using SaveFileHook = std::function<QString(const QString &proposed)>;
    static SaveFileHook SetSaveFileHook(SaveFileHook hook);
    // Called after every step of the progress window (tests cancel through it).
    using ProgressHook = std::function<void(QProgressDialog &dialog, int rowsDone)>;
    static ProgressHook SetProgressHook(ProgressHook hook);

protected:
    void ExecuteTarget(RepExportSource &source, const QFont &font) override;

private:
    QString proposedPath() const;
    QString choosePath();

    bool FShowTitle = false;
    QString FTempDir;
    int FConstantMemoryRows = 20000;
    QString FLastFileName;
};

class TRepPrintAction : public TRepExportAction
{
    Q_OBJECT

public:
    explicit TRepPrintAction(kxrt::TComponent *owner = nullptr);

    // Prints the grid to a PDF file without a dialog; false with LastError() on failure.
    bool PrintToPdf(const QString &path);
    QString LastError() const { return FLastError; }
    // Pages of the last print, preview or PDF.
    int LastPageCount() const { return FLastPageCount; }

    // Called with the preview instead of its modal loop. Returns the hook installed before.
    using PreviewHook = std::function<void(QPrintPreviewDialog &dialog)>;
    static PreviewHook SetPreviewHook(PreviewHook hook);

protected:
    void ExecuteTarget(RepExportSource &source, const QFont &font) override;

private:
    bool printPdf(RepExportSource &source, const QFont &font, const QString &path);
    void setUpPrinter(QPrinter &printer, const RepExportSource &source) const;

    QString FLastError;
    int FLastPageCount = 0;
};

// A name made safe as a file name: characters that folders or the system reserve become
// "_", so that a name from data (an account set's) cannot lead elsewhere.
QString RepSafeFileName(const QString &name);

} // namespace kxlib
