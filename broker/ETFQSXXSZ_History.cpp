/*
 * Shows who changed a broker record, and which records of an account set were deleted, each in a
 * modal grid, and lets a deleted one be restored. Load sends a server request through request(),
 * copies the answer row by row into the in-memory data set mdRows, and the grid paints from there
 * through dsRows. The shared base builds the empty grid; each derived constructor then defines its
 * fields and columns and calls DoCreate last. The two Show functions call Load before ShowModal,
 * so a failed request opens no window.
 */
#include "broker/ETFQSXXSZ_History.h"

#include "hostlib/Dllinterface.h"
#include "hostlib/Kxwinutils.h"
#include "hostlib/Kxxmloperate.h"
#include "module/kxPubUtils.h"
#include "runtime/data/MemDataSet.h"
#include "runtime/grid/DBGridEh.h"
#include "runtime/rtl/Strings.h"
#include "runtime/ui/Buttons.h"
#include "runtime/ui/ExtCtrls.h"
#include "runtime/ui/StdCtrls.h"

#include <memory>

using namespace kxrt;

namespace kxmod {

namespace {

const QString HistoryCaption = QStringLiteral("ETF券商信息设置－历史");
const QString DeletedCaption = QStringLiteral("ETF券商信息设置－已删除记录");
const QString RestoreCaption = QStringLiteral("恢复ETF券商信息设置记录");

// Success is told by `ok`, not by the returned pointer: a request that succeeds with an empty
// answer also gives null, which the callers treat as zero rows. A negative result code is the
// failure. Its message is shown here, so callers just leave; with an empty error text nothing is
// shown.
RecordsetPtr request(const char *name, const QString &params, const QString &caption, bool &ok,
                     int *result = nullptr, QByteArray *answerBytes = nullptr)
{
    Variant answer;
    QString error;
    const int rc = kxlib::BussinessMethod(QString::fromLatin1(name), params, answer, error);
    if (result)
        *result = rc;
    ok = rc >= 0;
    if (!ok) {
        if (!error.isEmpty())
            kxlib::kxMsgBox(error, caption, 48);
        return nullptr;
    }
    RecordsetPtr rs;
    if (!answer.isEmpty()) {
        QByteArray bytes = answer.takeBytes();
        // The caller's copy has to be taken here, since the next step moves the buffer away.
        if (answerBytes)
            *answerBytes = bytes;
        kxlib::XmlToRecordSet(std::move(bytes), rs);
    }
    return rs;
}

// Sets the pairs one after another on the template, whose root element differs between the
// requests: Params where a record id is sent, param where an account set is.
QString params(const char *templateText, const std::vector<std::pair<const char *, QString>> &attrs)
{
    kxlib::TXMLOperator xml(QString::fromLatin1(templateText));
    for (const auto &[name, value] : attrs)
        xml.SetElement(QString(), QString::fromLatin1(name), value);
    return xml.xml();
}

// A field the answer lacks gives an empty text instead of an error, so the row is still shown.
QString text(const RecordsetPtr &rs, const char *field)
{
    const int i = rs->fieldIndex(QString::fromLatin1(field));
    return i < 0 ? QString() : VarToStr(rs->value(i));
}

// Codes of the two dictionary fields as the list shows them: the account set as id_name,
// the membership type by its name.
class DictionaryNames
{
public:
    DictionaryNames()
    {
        FillDictionary(QStringLiteral("用户账套"), &FBookCodes, &FBookNames);
        FillDictionary(QStringLiteral("券商会员类型"), &FTypeCodes, &FTypeNames);
    }
    // The field is recognised by its Chinese title in the history row; values of other fields pass
    // unchanged. An empty value skips the lookup, and Load then shows it as （空）.
    QString shown(const QString &field, const QString &value) const
    {
        if (value.isEmpty())
            return value;
        if (field == QStringLiteral("账套"))
            return lookUp(FBookCodes, FBookNames, value);
        if (field == QStringLiteral("券商会员类型"))
            return lookUp(FTypeCodes, FTypeNames, value);
        return value;
    }

private:
    static QString lookUp(const TStringList &codes, const TStringList &names, const QString &v)
    {
        const int k = codes.IndexOf(v);
        // A code the dictionary does not know, or one beyond the end of a shorter name list, is
        // shown as the code itself.
        return k >= 0 && k < names.Count() ? names.Get(k) : v;
    }
    TStringList FBookCodes, FBookNames, FTypeCodes, FTypeNames;
};

} // namespace

// DeferCreate leaves the DoCreate call to the derived constructors, which make it after their
// fields, columns and handlers are set. A new derived dialog has to do the same.
TFrmAuditGrid::TFrmAuditGrid(TComponent *owner)
    : TBaseDialogForm(owner, DeferCreate{})
{
    SetClientWidth(640);
    SetClientHeight(420);
    mdRows = new TMemDataSet(this); // owned as a Qt child
    mdRows->setObjectName(QStringLiteral("mdRows"));
    dsRows = new TDataSource(this);
    dsRows->SetName(QStringLiteral("dsRows"));
    dsRows->SetDataSet(mdRows);
    gridRows = new TDBGridEh(this);
    gridRows->SetName(QStringLiteral("gridRows"));
    gridRows->SetParent(this);
    gridRows->SetAlign(alClient);
    gridRows->SetReadOnly(true);
    gridRows->SetOptions(TDBGridOptions(dgTitles) | dgIndicator | dgColumnResize | dgColLines |
                         dgRowLines | dgTabs);
    gridRows->SetOptionsEh(TDBGridEhOptions(dghFixed3D) | dghHighlightFocus | dghRowHighlight);
    gridRows->OnGetCellParams = TGetCellEhParamsEvent(this, &TFrmAuditGrid::GridCellParams);
    PlaceFooterButtons();
}

TFrmAuditGrid::~TFrmAuditGrid()
{
    // The grid must not read a data set that goes before it does.
    dsRows->SetDataSet(nullptr);
}

// The field has to be one of the FieldDefs the derived constructor adds. A field without a column,
// such as L_ID, stays in the data set unseen.
void TFrmAuditGrid::AddColumn(const char *field, const QString &title, int width)
{
    TColumnEh *c = gridRows->Columns()->Add();
    c->SetFieldName(QString::fromLatin1(field));
    c->Title()->SetCaption(title);
    c->SetWidth(width);
}

// The host's colours, as the broker list paints its rows.
void TFrmAuditGrid::GridCellParams(TObject *, TColumnEh *, TFont *, TColor &Background,
                                   TGridDrawState State)
{
    // Selection wins over the striping. RecNo counts from 1, so the second and fourth records get
    // the even colour.
    if (State & gdSelected)
        Background = GridHighlightColor();
    else if (mdRows->Active() && mdRows->RecNo() % 2 == 0)
        Background = GridEvenRowColor();
    else
        Background = GridCellColor();
}

// Zero also before the first Load, when the data set is not open yet.
int TFrmAuditGrid::RowCount() const
{
    return mdRows->Active() ? mdRows->RecordCount() : 0;
}

// Reading a cell means moving the data set's current record; row 0 is RecNo 1. The former position
// is put back because the deleted list restores whichever record is current. The data set must be
// open and the row in range: neither is checked here.
QString TFrmAuditGrid::CellText(int row, const QString &field) const
{
    const int before = mdRows->RecNo();
    mdRows->SetRecNo(row + 1);
    const QString v = VarToStr(mdRows->FieldValues(field));
    mdRows->SetRecNo(before);
    return v;
}

TFrmETFQSXXSZ_History::TFrmETFQSXXSZ_History(TComponent *owner)
    : TFrmAuditGrid(owner)
{
    SetName(QStringLiteral("FrmETFQSXXSZ_History"));
    SetCaption(HistoryCaption);
    // Wide enough for a name's change, old and new, to be read in one line.
    SetClientWidth(800);
    // Placed again because the base constructor did it for a width of 640.
    PlaceFooterButtons();
    OnShow = TNotifyEvent(this, &TFrmETFQSXXSZ_History::FormShow);
    LabelDesc->SetCaption(QStringLiteral("本记录的修改历史，最近的在前"));
    BBtnOK->SetVisible(false);
    BBtnCancel->SetCaption(QStringLiteral("关闭"));
    // One field for each value Load appends, in the same order, as AppendRecord matches values by
    // position.
    for (const char *f : {"at", "user_name", "action", "field", "change"})
        mdRows->FieldDefs().Add(QString::fromLatin1(f), FieldType::WideString, 200);
    AddColumn("at", QStringLiteral("时间"), 130);
    AddColumn("user_name", QStringLiteral("操作人"), 80);
    AddColumn("action", QStringLiteral("操作"), 50);
    AddColumn("field", QStringLiteral("字段"), 90);
    // The five widths add up to 770, which leaves 30 of the 800 for the indicator and a scroll
    // bar.
    AddColumn("change", QStringLiteral("原值 → 新值"), 420);
    gridRows->SetDataSource(dsRows);
    DoCreate();
}

void TFrmETFQSXXSZ_History::FormShow(TObject *Sender)
{
    TBaseDialogForm::FormShow(Sender);
}

bool TFrmETFQSXXSZ_History::Load(const QString &recordId, const QString &code)
{
    bool ok = false;
    const RecordsetPtr rs = request(ReqHistory, params("<Params/>", {{"id", recordId}}),
                                    QStringLiteral("获取ETF券商信息设置历史"), ok);
    if (!ok)
        return false;
    SetCaption(code.isEmpty() ? HistoryCaption
                              : QStringLiteral("%1（%2）").arg(HistoryCaption, code));
    // Closing and creating anew drops the rows of an earlier Load, so they are replaced and not
    // added to.
    mdRows->Close();
    mdRows->CreateDataSet();
    // Built once for all rows, and after the request has succeeded, so a failed load reads no
    // dictionary.
    const DictionaryNames names;
    if (rs) {
        // The server's order: newest first.
        for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext()) {
            const QString field = text(rs, "field");
            const QString before = names.shown(field, text(rs, "old_value"));
            const QString after = names.shown(field, text(rs, "new_value"));
            QString change;
            // A row without a field name keeps this column blank. Otherwise an empty side is
            // spelled out: an empty old value and a new value 001 read “（空） → 001”.
            if (!field.isEmpty())
                change = QStringLiteral("%1 → %2").arg(
                    before.isEmpty() ? QStringLiteral("（空）") : before,
                    after.isEmpty() ? QStringLiteral("（空）") : after);
            mdRows->AppendRecord(
                {text(rs, "at"), text(rs, "user_name"), text(rs, "action"), field, change});
        }
    }
    // Appending leaves the last row current; this goes back to the newest entry.
    mdRows->First();
    return true;
}

TFrmETFQSXXSZ_Deleted::TFrmETFQSXXSZ_Deleted(TComponent *owner)
    : TFrmAuditGrid(owner)
{
    SetName(QStringLiteral("FrmETFQSXXSZ_Deleted"));
    SetCaption(DeletedCaption);
    OnShow = TNotifyEvent(this, &TFrmETFQSXXSZ_Deleted::FormShow);
    BBtnOK->SetCaption(QStringLiteral("恢复"));
    BBtnOK->OnClick = TNotifyEvent(this, &TFrmETFQSXXSZ_Deleted::BtnOkClick);
    BBtnCancel->SetCaption(QStringLiteral("关闭"));
    // L_ID gets no column, but BtnOkClick needs it to name the record to the server. The order is
    // that of the values appended in Load.
    for (const char *f :
         {"L_ID", "vc_qsdm", "vc_qsmc", "vc_xwhy", "vc_bfjzh", "deleted_at", "deleted_by"})
        mdRows->FieldDefs().Add(QString::fromLatin1(f), FieldType::WideString, 200);
    // Together no wider than the dialog, beside the indicator and a vertical scroll bar, so
    // that who deleted a record is seen without scrolling sideways.
    AddColumn("vc_qsdm", QStringLiteral("券商代码"), 70);
    AddColumn("vc_qsmc", QStringLiteral("券商名称"), 160);
    AddColumn("vc_xwhy", QStringLiteral("席位会员"), 70);
    AddColumn("vc_bfjzh", QStringLiteral("备付金账户"), 90);
    AddColumn("deleted_at", QStringLiteral("删除时间"), 130);
    AddColumn("deleted_by", QStringLiteral("删除人"), 80);
    gridRows->SetDataSource(dsRows);
    DoCreate();
}

void TFrmETFQSXXSZ_Deleted::FormShow(TObject *Sender)
{
    TBaseDialogForm::FormShow(Sender);
    // Decided at showing, when Load has already filled the rows: an empty list offers nothing to
    // restore.
    BBtnOK->SetEnabled(RowCount() > 0);
}

bool TFrmETFQSXXSZ_Deleted::Load(const QString &fundId, const QString &fundName)
{
    bool ok = false;
    const RecordsetPtr rs =
        request(ReqDeleted, params("<param/>", {{"FundID", fundId}, {"FundName", fundName}}),
                QStringLiteral("获取已删除的ETF券商信息设置记录"), ok);
    if (!ok)
        return false;
    LabelDesc->SetCaption(
        fundName.isEmpty()
            ? QStringLiteral("已删除的记录，选中一条后按“恢复”重新建立")
            : QStringLiteral("账套“%1”中已删除的记录，选中一条后按“恢复”重新建立").arg(fundName));
    mdRows->Close();
    mdRows->CreateDataSet();
    if (rs) {
        for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext())
            mdRows->AppendRecord({text(rs, "L_ID"), text(rs, "vc_qsdm"), text(rs, "vc_qsmc"),
                                  text(rs, "vc_xwhy"), text(rs, "vc_bfjzh"), text(rs, "deleted_at"),
                                  text(rs, "deleted_by")});
    }
    // The first record becomes the current one, which 恢复 takes unless the user selects another.
    mdRows->First();
    return true;
}

void TFrmETFQSXXSZ_Deleted::BtnOkClick(TObject *)
{
    if (RowCount() == 0)
        return;
    const QString id = VarToStr(mdRows->FieldValues(QStringLiteral("L_ID")));
    const QString code = VarToStr(mdRows->FieldValues(QStringLiteral("vc_qsdm")));
    // Any answer but 1 ends here, with nothing sent and the dialog still open.
    if (kxlib::kxMsgBox(QStringLiteral("请确认是否恢复券商代码为“%1”的记录？").arg(code),
                        RestoreCaption, 289) != 1)
        return;
    bool ok = false;
    const RecordsetPtr rs =
        request(ReqRestore, params("<Params/>", {{"id", id}}), RestoreCaption, ok);
    if (!ok)
        return; // the dialog stays, with the server's reason shown
    // Stored before the dialog closes, as ShowDeletedBrokers reads it after ShowModal. It is empty
    // when the answer holds no row; the restore still counts as done.
    FRestoredId = rs && !rs->Eof() ? text(rs, "L_ID") : QString();
    SetModalResult(mrOk);
}

void ShowBrokerHistory(const QString &recordId, const QString &code)
{
    if (recordId.isEmpty())
        return;
    // For one showing, owned by the application while it lives, freed on every path.
    const auto dialog =
        std::make_unique<TFrmETFQSXXSZ_History>(static_cast<TComponent *>(Application.get()));
    if (dialog->Load(recordId, code))
        dialog->ShowModal();
}

// True follows from mrOk, which BtnOkClick sets after the restore request succeeded; it can come
// with an empty id. In the other cases `restoredId` keeps what the caller had in it.
bool ShowDeletedBrokers(const QString &fundId, const QString &fundName, QString *restoredId)
{
    if (fundId.isEmpty())
        return false;
    const auto dialog =
        std::make_unique<TFrmETFQSXXSZ_Deleted>(static_cast<TComponent *>(Application.get()));
    if (!dialog->Load(fundId, fundName) || dialog->ShowModal() != mrOk)
        return false;
    if (restoredId)
        *restoredId = dialog->RestoredId();
    return true;
}

} // namespace kxmod
