/*
 * Reads broker rows from a spreadsheet or text file, compares them with the records of a chosen
 * account set, previews the outcome and sends the plan to the server in one request. OpenFile
 * leads to ReadSheet, which guesses the columns, fills the mapping lists and calls Replan; Replan
 * builds FPlan from FTable, the mapping and FStored, and ShowPlan hands it to the preview model.
 * Changing the sheet, a column or the account set enters that chain again at the step it affects.
 * FShowingMapping holds off the change handlers while the code itself fills the lists.
 */
#include "broker/ETFQSXXSZ_Import.h"

#include "hostlib/FileDialogs.h"
#include "hostlib/Kxpubedit.h"
#include "hostlib/Kxwinutils.h"
#include "module/kxPubUtils.h"
#include "runtime/rtl/Strings.h"
#include "runtime/ui/Buttons.h"
#include "runtime/ui/ComboBox.h"
#include "runtime/ui/ExtCtrls.h"
#include "runtime/ui/StdCtrls.h"
#include "runtime/ui/Types.h"

#include <QAbstractTableModel>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QProgressDialog>
#include <QTableView>

using namespace kxrt;
using kximport::BrokerField;
using kximport::PlannedRow;
using kximport::RowStatus;

namespace kxmod {

namespace {

const QString ImportCaption = QStringLiteral("导入ETF券商信息设置");
// First entry of each field's column list, which is why list positions are one higher than column
// numbers in ShowMapping and Mapping.
const QString NoColumn = QStringLiteral("（不导入）");
constexpr int FlagsWarning = 48;

// A changed row reads 修改 or 跳过 depending on the choice for existing codes; the plan itself stays
// the same. Refused leaves the switch and gets the text at the end.
QString statusText(RowStatus s, bool updateChanged)
{
    switch (s) {
    case RowStatus::New:
        return QStringLiteral("新增");
    case RowStatus::Changed:
        return updateChanged ? QStringLiteral("修改") : QStringLiteral("跳过");
    case RowStatus::Unchanged:
        return QStringLiteral("不变");
    case RowStatus::Refused:
        break;
    }
    return QStringLiteral("拒绝");
}

// The letters of a column, as the spreadsheet names it: 0 -> A, 27 -> AB.
QString columnLetters(int column)
{
    QString s;
    // The letters work as digits from 1 to 26 without a zero, so one is taken off before each
    // remainder and division. Column 27 starts as c = 28: 27 % 26 = 1 gives B, then c = 27 / 26 =
    // 1 gives A in front, and c = 0 ends the loop.
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        s.prepend(QChar(u'A' + (c - 1) % 26));
    return s;
}

} // namespace

// The plan as the preview grid shows it: one row per planned row, read where it lies.
class TImportPreviewModel : public QAbstractTableModel
{
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Keeps the address, not a copy, so the plan has to outlive its use here. The reset makes the
    // view read everything again, which is needed even when the address is unchanged, because
    // Replan puts new rows into the same FPlan.
    void SetPlan(const kximport::ImportPlan *plan, bool updateChanged)
    {
        beginResetModel();
        FPlan = plan;
        FUpdateChanged = updateChanged;
        endResetModel();
    }

    // A valid parent means a child of a cell, and a flat table has none. Before the first SetPlan
    // there is no plan and so no row.
    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() || !FPlan ? 0 : int(FPlan->rows.size());
    }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        // The eight columns are the cases 0 to 7 of Text and the titles in headerData; a new
        // column has to be added in all three places.
        return parent.isValid() ? 0 : 8;
    }

    // Row is not checked and a plan must be set: data() tests for both through the plan pointer
    // and the index, and other callers have to stay below rowCount().
    QString Text(int row, int column) const
    {
        const PlannedRow &r = FPlan->rows[std::size_t(row)];
        switch (column) {
        case 0:
            return QString::number(r.sourceRow);
        case 1:
            return statusText(r.status, FUpdateChanged);
        case 2:
            return r.texts.qsdm;
        case 3:
            return r.texts.qsmc;
        case 4:
            return r.texts.xwhy;
        case 5:
            return r.texts.bfjzh;
        case 6:
            return r.memberTypeText;
        default: {
            // The last column joins what there is to say about the row: the reason of a refusal,
            // then the entries of `changed`, then a warning. Two changed entries and a warning
            // give three parts with “；” between them.
            QStringList notes;
            if (r.status == RowStatus::Refused)
                notes << r.reason;
            notes += r.changed;
            if (!r.warning.isEmpty())
                notes << r.warning;
            return notes.join(QStringLiteral("；"));
        }
        }
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!FPlan || !index.isValid())
            return {};
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return Text(index.row(), index.column());
        const PlannedRow &r = FPlan->rows[std::size_t(index.row())];
        // Rows count from 0 here, so index 1, the second row, takes the even colour, as in the
        // audit grids where records count from 1.
        if (role == Qt::BackgroundRole)
            return ColorToQColor(index.row() % 2 ? GridEvenRowColor() : GridCellColor());
        // The colour follows the planned status alone: a changed row keeps its colour whether its
        // text reads 修改 or 跳过. Unchanged rows fall through to the default colour.
        if (role == Qt::ForegroundRole && index.column() == 1) {
            switch (r.status) {
            case RowStatus::New:
                return QColor(0, 0, 192);
            case RowStatus::Changed:
                return QColor(160, 96, 0);
            case RowStatus::Refused:
                return QColor(192, 0, 0);
            case RowStatus::Unchanged:
                break;
            }
        }
        return {};
    }

    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        static const char16_t *const titles[] = {u"行号",         u"状态",     u"券商代码",
                                                 u"券商名称",     u"席位会员", u"备付金账户",
                                                 u"券商会员类型", u"说明"};
        if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 8)
            return QString::fromUtf16(titles[section]);
        return QAbstractTableModel::headerData(section, o, role);
    }

private:
    const kximport::ImportPlan *FPlan = nullptr; // the form's
    bool FUpdateChanged = true;
};

namespace {

// One hook for the whole process, kept in a function-local static so that it exists from its first
// use. It is empty until SetOpenFileHook fills it, and btnBrowseClick then asks it for a path in
// place of the file dialog.
TFrmETFQSXXSZ_Import::OpenFileHook &fileHook()
{
    static TFrmETFQSXXSZ_Import::OpenFileHook hook;
    return hook;
}

// The form is both owner and parent of the new control: the first ties its lifetime to the form,
// the second puts it on the form's surface.
template <class Control>
Control *Place(TFrmETFQSXXSZ_Import *form, const char *name, int left, int top, int width,
               int height)
{
    auto *c = new Control(form);
    c->SetName(QString::fromLatin1(name));
    c->SetParent(form);
    c->SetBounds(left, top, width, height);
    return c;
}

TLabel *Caption_(TFrmETFQSXXSZ_Import *form, const char *name, const QString &text, int left,
                 int top, int width)
{
    // Moved down by 4 so that a label 12 high sits in the middle of a control 20 high placed at
    // the same top: (20 - 12) / 2 = 4.
    auto *l = Place<TLabel>(form, name, left, top + 4, width, 12);
    l->SetCaption(text);
    return l;
}

} // namespace

// Hands back the hook that was set before, so that a caller can put it back afterwards.
TFrmETFQSXXSZ_Import::OpenFileHook TFrmETFQSXXSZ_Import::SetOpenFileHook(OpenFileHook hook)
{
    return std::exchange(fileHook(), std::move(hook));
}

TFrmETFQSXXSZ_Import::TFrmETFQSXXSZ_Import(TComponent *owner)
    : TBaseDialogForm(owner, DeferCreate{})
{
    // Has to come before DoCreate, because it creates the controls and assigns the OnCreate
    // handler.
    DefineForm();
    DoCreate();
}

TFrmETFQSXXSZ_Import::~TFrmETFQSXXSZ_Import() = default;

// The form definition: the file and its sheet, the target account set and the choice for
// existing codes, the five fields' columns, then the preview over the rest of the form.
void TFrmETFQSXXSZ_Import::DefineForm()
{
    SetName(QStringLiteral("FrmETFQSXXSZ_Import"));
    SetCaption(QStringLiteral("ETF券商信息设置－导入"));
    SetClientWidth(820);
    SetClientHeight(600);
    OnCreate = TNotifyEvent(this, &TFrmETFQSXXSZ_Import::FormCreate);
    OnShow = TNotifyEvent(this, &TFrmETFQSXXSZ_Import::FormShow);
    BBtnOK->OnClick = TNotifyEvent(this, &TFrmETFQSXXSZ_Import::BtnOkClick);
    BBtnOK->SetCaption(QStringLiteral("导入"));
    PlaceFooterButtons();
    LabelTitle->SetCaption(QStringLiteral("ETF券商信息设置－导入"));
    LabelDesc->SetCaption(QStringLiteral("从Excel或文本文件导入ETF券商信息设置"));

    lblFile = Caption_(this, "lblFile", QStringLiteral("文件"), 16, 40, 60);
    edtFile = Place<TEdit>(this, "edtFile", 84, 40, 500, 20);
    edtFile->OnKeyDown = TKeyEvent(this, &TFrmETFQSXXSZ_Import::edtFileKeyDown);
    btnBrowse = Place<TButton>(this, "btnBrowse", 592, 40, 80, 22);
    btnBrowse->SetCaption(QStringLiteral("浏览…"));
    btnBrowse->OnClick = TNotifyEvent(this, &TFrmETFQSXXSZ_Import::btnBrowseClick);
    btnRead = Place<TButton>(this, "btnRead", 680, 40, 80, 22);
    btnRead->SetCaption(QStringLiteral("读取"));
    btnRead->OnClick = TNotifyEvent(this, &TFrmETFQSXXSZ_Import::btnReadClick);

    lblSheet = Caption_(this, "lblSheet", QStringLiteral("工作表"), 16, 70, 60);
    cbSheet = Place<TComboBox>(this, "cbSheet", 84, 70, 200, 20);
    cbSheet->SetStyle(csDropDownList);
    cbSheet->OnChange = TNotifyEvent(this, &TFrmETFQSXXSZ_Import::cbSheetChange);

    lblBook = Caption_(this, "lblBook", QStringLiteral("导入到账套"), 300, 70, 72);
    cbbZtbh = Place<kxlib::TkxComboBook>(this, "cbbZtbh", 380, 70, 200, 20);
    cbbZtbh->SetEntryID(0);
    cbbZtbh->SetBookType(QStringLiteral("ETF基金"));
    cbbZtbh->SetMultiSelect(false);
    cbbZtbh->OnChange = TNotifyEvent(this, &TFrmETFQSXXSZ_Import::cbbZtbhChange);

    rgExisting = Place<TRadioGroup>(this, "rgExisting", 592, 70, 212, 60);
    rgExisting->SetCaption(QStringLiteral("已存在的券商代码"));
    // The order counts: ShowPlan and BtnOkClick take index 0 as the choice to update.
    rgExisting->Items()->Add(QStringLiteral("更新为文件中的内容"));
    rgExisting->Items()->Add(QStringLiteral("跳过，保持原样"));
    rgExisting->SetItemIndex(0);

    lblMapping = Caption_(this, "lblMapping", QStringLiteral("列的对应"), 16, 100, 60);
    // Two to a row, so that each choice shows a column's letter and a title as long as
    // "券商会员类型" whole, left of the choice for existing codes.
    for (int i = 0; i < 5; ++i) {
        // Field 3, for example, lands at left 84 + 254 = 338 and top 100 + 28 = 128. Its list
        // starts at 418 and ends at 578, short of the radio group at 592.
        const int left = 84 + (i % 2) * 254;
        const int top = 100 + (i / 2) * 28;
        const QByteArray n = QByteArray::number(i);
        lblField[i] = Caption_(this, ("lblField" + n).constData(),
                               kximport::FieldTitle(kximport::ImportedFields[i]), left, top, 78);
        cbField[i] = Place<TComboBox>(this, ("cbField" + n).constData(), left + 80, top, 160, 20);
        cbField[i]->SetStyle(csDropDownList);
        cbField[i]->OnChange = TNotifyEvent(this, &TFrmETFQSXXSZ_Import::cbFieldChange);
    }

    lblCounts = Caption_(this, "lblCounts", QString(), 16, 186, 780);

    gridPreview = new QTableView(this);
    gridPreview->setObjectName(QStringLiteral("gridPreview"));
    gridPreview->setGeometry(16, 208, 788, 342);
    gridPreview->setSelectionBehavior(QAbstractItemView::SelectRows);
    gridPreview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gridPreview->verticalHeader()->hide();
    gridPreview->horizontalHeader()->setStretchLastSection(true);
    FModel = new TImportPreviewModel(gridPreview);
    // The model goes in before the widths are set, since the header has no sections to size until
    // a model gives it columns.
    gridPreview->setModel(FModel);
    // Widths of the first seven columns, 616 together. The eighth, with the notes, stretches over
    // what is left of the 788.
    const int widths[] = {48, 48, 90, 170, 80, 90, 90};
    for (int c = 0; c < 7; ++c)
        gridPreview->setColumnWidth(c, widths[c]);
}

void TFrmETFQSXXSZ_Import::FormCreate(TObject *Sender)
{
    TBaseDialogForm::FormCreate(Sender);
    TStringList codes, names;
    FillDictionary(QStringLiteral("券商会员类型"), &codes, &names);
    // The two lists run in parallel, code and name at the same index; the shorter one sets the
    // end, so a code without a name is left out.
    for (int i = 0; i < codes.Count() && i < names.Count(); ++i)
        FMemberTypes.push_back({codes.Get(i), names.Get(i)});
}

void TFrmETFQSXXSZ_Import::FormShow(TObject *Sender)
{
    SetActiveControl(edtFile);
    TBaseDialogForm::FormShow(Sender);
}

// Gives the dialog its starting account set. The stored records are loaded before planning because
// the rows are compared with them; with no file open yet, Replan just shows an empty preview.
void TFrmETFQSXXSZ_Import::SetTargetBook(const QString &fundId)
{
    cbbZtbh->SetSelectedKey(fundId);
    LoadStored();
    Replan();
}

// Runs `work` on this thread and returns its result. The reporter handed to it takes the share
// done, from 0 to 1, and returns false once the user has pressed 取消; it is up to the work to stop
// then.
bool TFrmETFQSXXSZ_Import::WithProgress(
    const QString &text, const std::function<bool(const kximport::ReadProgress &)> &work)
{
    QProgressDialog dialog(text, QStringLiteral("取消"), 0, 1000, this);
    dialog.setWindowTitle(ImportCaption);
    dialog.setWindowModality(Qt::WindowModal);
    // Small files come and go without a window flashing up.
    dialog.setMinimumDuration(500);
    QElapsedTimer clock;
    clock.start();
    // Far enough back for the first report to pass the 50 ms test below, as 0 - (-1000) is 1000.
    qint64 last = -1000;
    const kximport::ReadProgress progress = [&](double done) {
        // At most one update per 50 ms, so that frequent reports do not slow the work down. A
        // share of 0.256 shows as 256 of 1000. Processing events here is what lets a click on 取消
        // arrive while the work holds the thread.
        if (clock.elapsed() - last >= 50) {
            last = clock.elapsed();
            dialog.setValue(int(done * 1000));
            QCoreApplication::processEvents();
        }
        return !dialog.wasCanceled();
    };
    return work(progress);
}

bool TFrmETFQSXXSZ_Import::OpenFile(const QString &path)
{
    edtFile->SetText(path);
    // Opened apart from FFile, which is replaced after the opening has succeeded. A file that
    // cannot be opened thus leaves the earlier file, its sheets and its preview in place, with
    // just the new path in the input.
    auto file = std::make_unique<kximport::SheetFile>();
    kximport::ReadError error;
    if (!file->Open(path, error)) {
        kxlib::kxMsgBox(QStringLiteral("无法读取文件“%1”：%2").arg(path, error.text()),
                        ImportCaption, FlagsWarning);
        return false;
    }
    FFile = std::move(file);
    // Keeps cbSheetChange from reading a sheet while the list is being filled; the default sheet
    // is read once, by the return below.
    FShowingMapping = true;
    cbSheet->Items()->Clear();
    for (const QString &name : FFile->SheetNames())
        cbSheet->Items()->Add(name);
    cbSheet->SetItemIndex(FFile->DefaultSheet());
    FShowingMapping = false;
    return ReadSheet(FFile->DefaultSheet());
}

bool TFrmETFQSXXSZ_Import::ReadSheet(int index)
{
    kximport::ReadError error;
    kximport::SheetTable table;
    const bool ok = WithProgress(QStringLiteral("正在读取文件…"), [&](const auto &progress) {
        return FFile->ReadSheet(index, table, error, progress);
    });
    if (!ok) {
        // A read the user cancelled ends without a message.
        if (!error.cancelled)
            kxlib::kxMsgBox(
                QStringLiteral("无法读取文件“%1”：%2").arg(edtFile->Text(), error.text()),
                ImportCaption, FlagsWarning);
        return false;
    }
    // The table has to be in place first: ShowMapping takes the column titles from it, and Replan
    // then plans with the mapping the lists show.
    FTable = std::move(table);
    ShowMapping(kximport::GuessMapping(FTable));
    Replan();
    return true;
}

void TFrmETFQSXXSZ_Import::ShowMapping(const kximport::ColumnMapping &mapping)
{
    // No control shows the header row, so it is kept here for Mapping to return with the user's
    // columns.
    FHeaderRow = mapping.headerRow;
    // Setting the five lists would otherwise start a replan from cbFieldChange while some of them
    // still show the old mapping.
    FShowingMapping = true;
    for (int i = 0; i < 5; ++i) {
        TStrings *items = cbField[i]->Items();
        items->Clear();
        items->Add(NoColumn);
        for (int c = 0; c < FTable.ColumnCount(); ++c) {
            // With no header row, or an empty title, the entry is the letter alone, such as “C”;
            // otherwise the title follows it, as in “C 券商名称”.
            const QString title = FHeaderRow >= 0 ? FTable.Text(FHeaderRow, c) : QString();
            items->Add(title.isEmpty() ? columnLetters(c)
                                       : columnLetters(c) + QStringLiteral(" ") + title);
        }
        // One is added for the （不导入） entry: column 2 is item 3, and -1, no column, is item 0.
        cbField[i]->SetItemIndex(mapping[kximport::ImportedFields[i]] + 1);
    }
    FShowingMapping = false;
}

// The reverse of ShowMapping: the current choices as column numbers, item 0 becoming -1, with the
// header row found when the sheet was read.
kximport::ColumnMapping TFrmETFQSXXSZ_Import::Mapping() const
{
    kximport::ColumnMapping m;
    m.headerRow = FHeaderRow;
    for (int i = 0; i < 5; ++i)
        m[kximport::ImportedFields[i]] = cbField[i]->ItemIndex() - 1;
    return m;
}

void TFrmETFQSXXSZ_Import::LoadStored()
{
    // Cleared before anything can return, so that no record of the account set chosen earlier is
    // compared with the rows.
    FStored.clear();
    const QString fundId = cbbZtbh->GetSelectedKey();
    if (fundId.isEmpty())
        return;
    bool ok = false;
    const RecordsetPtr rs = ListBrokers(BuildFundParams(fundId, cbbZtbh->Text()), ok);
    if (!ok || !rs)
        return;
    for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext()) {
        TBrokerRecord r;
        // Keyed by the broker code, by which rows of the file find their stored record. A record
        // ReadBroker cannot read is passed over.
        if (ReadBroker(rs, r))
            FStored.insert(r.vc_qsdm, {r.L_ID, r.vc_qsmc, r.vc_xwhy, r.vc_bfjzh, r.l_qshylx});
    }
}

void TFrmETFQSXXSZ_Import::Replan()
{
    if (!FFile) {
        ShowPlan();
        return;
    }
    kximport::PlanInput in;
    // The table is passed by address and read while BuildPlan runs, so FTable must not be replaced
    // before it returns.
    in.table = &FTable;
    in.mapping = Mapping();
    in.stored = FStored;
    in.memberTypes = FMemberTypes;
    bool cancelled = false;
    kximport::ImportPlan plan;
    WithProgress(QStringLiteral("正在检查记录…"), [&](const auto &progress) {
        plan = kximport::BuildPlan(in, progress, &cancelled);
        return !cancelled;
    });
    FPlan = std::move(plan);
    ShowPlan();
}

void TFrmETFQSXXSZ_Import::ShowPlan()
{
    // Done without a file too, so that the model has a plan to show, if an empty one.
    FModel->SetPlan(&FPlan, rgExisting->ItemIndex() == 0);
    if (!FFile) {
        lblCounts->SetCaption(QString());
        return;
    }
    // The four numbers count statuses in the plan, whatever the choice for existing codes: rows
    // that will be skipped are still counted under 修改.
    lblCounts->SetCaption(QStringLiteral("共%1行：新增%2条，修改%3条，不变%4条，拒绝%5条")
                              .arg(FPlan.rows.size())
                              .arg(FPlan.count(RowStatus::New))
                              .arg(FPlan.count(RowStatus::Changed))
                              .arg(FPlan.count(RowStatus::Unchanged))
                              .arg(FPlan.count(RowStatus::Refused)));
}

QString TFrmETFQSXXSZ_Import::PreviewText(int row, int column) const
{
    return FModel->Text(row, column);
}

int TFrmETFQSXXSZ_Import::PreviewRowCount() const
{
    return FModel->rowCount();
}

void TFrmETFQSXXSZ_Import::btnBrowseClick(TObject *)
{
    // Starts in the folder of the file named in the input, or in the home folder when the input is
    // empty.
    const QString start =
        edtFile->Text().isEmpty() ? QDir::homePath() : QFileInfo(edtFile->Text()).absolutePath();
    QString path;
    if (fileHook())
        path = fileHook()(start);
    else
        path = kxlib::GetOpenFileName(this, QStringLiteral("选择要导入的文件"), start,
                                      QStringLiteral("Excel或文本文件 (*.xlsx *.xls *.csv *.txt);;"
                                                     "所有文件 (*)"));
    // An empty path means that no file was chosen; what was read before then stays.
    if (!path.isEmpty())
        OpenFile(path);
}

void TFrmETFQSXXSZ_Import::btnReadClick(TObject *)
{
    const QString path = edtFile->Text().trimmed();
    if (path.isEmpty()) {
        kxlib::kxMsgBox(QStringLiteral("请选择要导入的文件"), ImportCaption, FlagsWarning);
        return;
    }
    OpenFile(path);
}

void TFrmETFQSXXSZ_Import::edtFileKeyDown(TObject *Sender, Word &Key, TShiftState)
{
    // Enter in the file name reads it, as 读取 does.
    if (Key == 13)
        btnReadClick(Sender);
}

void TFrmETFQSXXSZ_Import::cbSheetChange(TObject *)
{
    // Reacts to the user's choice alone; OpenFile fills the list under FShowingMapping and reads
    // the sheet itself.
    if (!FShowingMapping && FFile && cbSheet->ItemIndex() >= 0)
        ReadSheet(cbSheet->ItemIndex());
}

void TFrmETFQSXXSZ_Import::cbbZtbhChange(TObject *)
{
    // The order matters: the new account set's records must be loaded before the rows are compared
    // with them again.
    LoadStored();
    Replan();
}

void TFrmETFQSXXSZ_Import::cbFieldChange(TObject *)
{
    if (!FShowingMapping)
        Replan();
}

void TFrmETFQSXXSZ_Import::BtnOkClick(TObject *)
{
    const QString fundId = cbbZtbh->GetSelectedKey();
    if (fundId.isEmpty()) {
        kxlib::kxMsgBox(QStringLiteral("请选择导入到的账套"), ImportCaption, FlagsWarning);
        return;
    }
    // Equal counts mean that every row is refused, and also cover an empty plan, 0 == 0. Unchanged
    // rows are not refused, so a file holding nothing else still goes through.
    if (!FFile || FPlan.rows.size() == std::size_t(FPlan.count(RowStatus::Refused))) {
        kxlib::kxMsgBox(QStringLiteral("没有可以导入的记录"), ImportCaption, FlagsWarning);
        return;
    }
    const bool update = rgExisting->ItemIndex() == 0;
    // The choice may have changed since the preview was made.
    FModel->SetPlan(&FPlan, update);
    if (ImportBrokerRows(kximport::ImportRequestParams(fundId, FPlan, update), FCounts) < 0)
        return; // the message is shown; the dialog stays with the user's choices
    // The written codes are worked out from the plan: new rows, and changed ones if the choice was
    // to update. The account set is kept with them because the user may have picked another than
    // the dialog was opened for.
    FWrittenCodes.clear();
    FWrittenFund = fundId;
    for (const PlannedRow &r : FPlan.rows) {
        if (r.status == RowStatus::New || (update && r.status == RowStatus::Changed))
            FWrittenCodes << r.texts.qsdm;
    }
    kxlib::kxMsgBox(QStringLiteral("导入完成：新增%1条，修改%2条，跳过%3条。")
                        .arg(FCounts.added)
                        .arg(FCounts.changed)
                        .arg(FCounts.skipped),
                    ImportCaption, kxlib::MB_ICONINFORMATION);
    SetModalResult(mrOk);
}

// Returns true when something was added or changed, not merely when the dialog closed with OK: an
// import of 0 added, 0 changed and 5 skipped gives false.
bool ImportBrokers(const QString &fundId, QStringList *writtenCodes)
{
    // For one showing, owned by the application while it lives, freed on every path.
    const auto dialog =
        std::make_unique<TFrmETFQSXXSZ_Import>(static_cast<TComponent *>(Application.get()));
    dialog->SetTargetBook(fundId);
    if (dialog->ShowModal() != mrOk)
        return false;
    // Codes written to another account set mean nothing to a caller that shows `fundId`, so its
    // list is then left as it was.
    if (writtenCodes && dialog->WrittenFund() == fundId)
        *writtenCodes = dialog->WrittenCodes();
    return dialog->Counts().added + dialog->Counts().changed > 0;
}

} // namespace kxmod
