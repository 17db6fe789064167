#include "broker/ETFQSXXSZ_List.h"

#include "broker/ETFQSXXSZ_Edit.h"
#include "broker/ETFQSXXSZ_History.h"
#include "broker/ETFQSXXSZ_Import.h"
#include "broker/ETFQSXXSZ_Requests.h"
#include "hostlib/Kxexportutils.h"
#include "hostlib/Kxpubedit.h"
#include "hostlib/Kxwinutils.h"
#include "hostlib/Kxxmloperate.h"
#include "module/kxPubUtils.h"

#include <QSet>

#include <memory>

using namespace kxrt;

namespace kxmod {

namespace {

const QString ListTitle = QStringLiteral("ETF券商信息设置");

} // namespace

TFrmETFQSXXSZ_List::TFrmETFQSXXSZ_List(TComponent *AOwner)
    : TBaseListFrame(AOwner)
{
    DefineForm();
    // Amounts are shown and exported as plain numbers; BCD would only add digits nobody
    // reads in a broker list.
    ADODataSet1->SetEnableBCD(false);
    SetupColumns();
    SetLookField(QStringLiteral("L_ID"));
    OnRefresh = TRefreshEvent(this, &TFrmETFQSXXSZ_List::DoRefresh);
    SetOnOpenNode(TEditNodeEvent(this, &TFrmETFQSXXSZ_List::DoOpenNode));
    OnAddNode = TAddNodeEvent(this, &TFrmETFQSXXSZ_List::DoAddNode);
    OnEditNode = TEditNodeEvent(this, &TFrmETFQSXXSZ_List::DoEditNode);
    OnDelNode = TEditNodeEvent(this, &TFrmETFQSXXSZ_List::DoDelNode);
}

TFrmETFQSXXSZ_List::~TFrmETFQSXXSZ_List()
{
    // The grid must not read a data set that goes before it does.
    if (dsData)
        dsData->SetDataSet(nullptr);
}

// The components added to the inherited form definition, and the inherited ones changed.
void TFrmETFQSXXSZ_List::DefineForm()
{
    SetName(QStringLiteral("FrmETFQSXXSZ_List"));

    ADODataSet1 = new TADODataSet(this); // owned as a Qt child
    ADODataSet1->setObjectName(QStringLiteral("ADODataSet1"));
    dsData->SetDataSet(ADODataSet1);

    actCopy = new TAction(this, ActionList1);
    actCopy->SetName(QStringLiteral("actCopy"));
    actCopy->SetCaption(QStringLiteral("复制"));
    actCopy->OnExecute = TNotifyEvent(this, &TFrmETFQSXXSZ_List::actCopyExecute);

    actExcel = new TAction(this, ActionList1);
    actExcel->SetName(QStringLiteral("actExcel"));
    actExcel->SetCaption(QStringLiteral("导出"));
    actExcel->OnExecute = TNotifyEvent(this, &TFrmETFQSXXSZ_List::actExcelExecute);

    actPrint = new TAction(this, ActionList1);
    actPrint->SetName(QStringLiteral("actPrint"));
    actPrint->SetCaption(QStringLiteral("打印"));

    PopupMenu1->SetAutoHotkeys(maManual);
    NacCopy = new TMenuItem(this);
    NacCopy->SetName(QStringLiteral("NacCopy"));
    NacCopy->SetAction(actCopy);
    PopupMenu1->Items()->Insert(6, NacCopy);

    actImport = new TAction(this, ActionList1);
    actImport->SetName(QStringLiteral("actImport"));
    actImport->SetCaption(QStringLiteral("导入"));
    actImport->OnExecute = TNotifyEvent(this, &TFrmETFQSXXSZ_List::actImportExecute);
    NacImport = new TMenuItem(this);
    NacImport->SetName(QStringLiteral("NacImport"));
    NacImport->SetAction(actImport);
    PopupMenu1->Items()->Insert(7, NacImport);

    actHistory = new TAction(this, ActionList1);
    actHistory->SetName(QStringLiteral("actHistory"));
    actHistory->SetCaption(QStringLiteral("历史"));
    actHistory->OnExecute = TNotifyEvent(this, &TFrmETFQSXXSZ_List::actHistoryExecute);
    actHistory->OnUpdate = TNotifyEvent(this, &TFrmETFQSXXSZ_List::actHistoryUpdate);
    NacHistory = new TMenuItem(this);
    NacHistory->SetName(QStringLiteral("NacHistory"));
    NacHistory->SetAction(actHistory);
    // 历史 and 已删除记录 look at what was done to the records rather than change them: a
    // group of their own, after the separator that ends the writing actions.
    PopupMenu1->Items()->Insert(PopupMenu1->Items()->IndexOf(Nac_SepCheck) + 1, NacHistory);

    actDeleted = new TAction(this, ActionList1);
    actDeleted->SetName(QStringLiteral("actDeleted"));
    actDeleted->SetCaption(QStringLiteral("已删除记录"));
    actDeleted->OnExecute = TNotifyEvent(this, &TFrmETFQSXXSZ_List::actDeletedExecute);
    actDeleted->OnUpdate = TNotifyEvent(this, &TFrmETFQSXXSZ_List::actDeletedUpdate);
    NacDeleted = new TMenuItem(this);
    NacDeleted->SetName(QStringLiteral("NacDeleted"));
    NacDeleted->SetAction(actDeleted);
    PopupMenu1->Items()->Insert(PopupMenu1->Items()->IndexOf(NacHistory) + 1, NacDeleted);

    // The broker list offers no find or filter.
    acFind->SetShortCut(scNone);
    NacFind->SetAction(nullptr);
    NacFind->SetVisible(false);
}

void TFrmETFQSXXSZ_List::SetupColumns()
{
    TColumnEh *column = FindColumn(QStringLiteral("l_ztbh"), true);
    ApplyColumnDescriptor(column, QStringLiteral("width=200;title=账套;align=left"));
    FillDictionary(QStringLiteral("用户账套"), column->KeyList(), column->PickList());

    struct TextColumn
    {
        const char *field;
        const char *descriptor;
    };
    static const TextColumn textColumns[] = {
        {"vc_qsdm", "width=120;title=券商代码;align=left"},
        {"vc_qsmc", "width=300;title=券商名称;align=left"},
        {"vc_xwhy", "width=200;title=席位会员;align=left"},
        {"vc_bfjzh", "width=200;title=备付金账户;align=left"},
    };
    for (const TextColumn &c : textColumns)
        ApplyColumnDescriptor(FindColumn(QString::fromLatin1(c.field), true),
                              QString::fromUtf8(c.descriptor));

    column = FindColumn(QStringLiteral("l_qshylx"), true);
    ApplyColumnDescriptor(column, QStringLiteral("width=100;title=券商会员类型;align=center"));
    FillDictionary(QStringLiteral("券商会员类型"), column->KeyList(), column->PickList());

    DBGridEh1->SetFrozenCols(2);
}

QString TFrmETFQSXXSZ_List::ReadParams() const
{
    QString params;
    if (!OnGetParams || !OnGetParams(params))
        return QString();
    return params;
}

QString TFrmETFQSXXSZ_List::ParamAttr(const QString &attribute) const
{
    const QString params = ReadParams();
    if (params.isEmpty())
        return QString();
    const kxlib::TXMLOperator xml(params);
    return VarToStr(xml.GetElementAttr(QString(), attribute));
}

void TFrmETFQSXXSZ_List::DoRefresh(TDataSet *&ADataSet)
{
    if (!OnGetParams)
        return;
    QString params;
    const bool named = OnGetParams(params);
    const QString fundId = named ? VarToStr(kxlib::TXMLOperator(params).GetElementAttr(
                                       QString(), QStringLiteral("FundID")))
                                 : QString();
    // The list never shows the rows of an account set other than the one named: when none is
    // named, or another one, the rows read before go at once. A failed read of the same set
    // keeps its rows, with the failure shown, unless the failure says the set is gone for
    // this user. On success the old rows go once the answer is there, before it becomes rows:
    // the window holds one list at a time, not the old one beside the new.
    if (!named || fundId != FShownFundID)
        ClearRows(ADataSet);
    if (!named)
        return;
    bool ok = false;
    int result = 0;
    RecordsetPtr rs = ListBrokers(params, ok, &result, [&] { ClearRows(ADataSet); });
    if (!ok) {
        if (ListFailureDropsTheSet(result))
            ClearRows(ADataSet);
        else
            ADataSet = ADODataSet1;
        return;
    }
    FShownFundID = fundId;
    if (!rs)
        return;
    ADODataSet1->SetRecordset(rs);
    ADODataSet1->First();
    ADataSet = ADODataSet1;
}

void TFrmETFQSXXSZ_List::ClearRows(TDataSet *&ADataSet)
{
    ADODataSet1->SetRecordset(nullptr);
    ADataSet = ADODataSet1;
    FShownFundID.clear();
}

bool TFrmETFQSXXSZ_List::DoAddNode(Variant &NodeID)
{
    QString params;
    if (!OnGetParams || !OnGetParams(params))
        return false;
    const kxlib::TXMLOperator xml(params);
    const QString fundId = VarToStr(xml.GetElementAttr(QString(), QStringLiteral("FundID")));
    return AddBroker(fundId, NodeID);
}

bool TFrmETFQSXXSZ_List::DoEditNode(const Variant &NodeID)
{
    return EditBroker(NodeID);
}

bool TFrmETFQSXXSZ_List::DoOpenNode(const Variant &NodeID)
{
    return ViewBroker(NodeID);
}

bool TFrmETFQSXXSZ_List::DoDelNode(const Variant &)
{
    if (!MultiSelectAction)
        return false;
    Variant selects = Null;
    MultiSelectAction(this, selects, QStringLiteral("delete"));
    if (!VarIsArray(selects))
        return false;
    const int n = selects.element(0).toInt();
    if (n <= 0)
        return false;

    int answer;
    if (MultiSelect() && n != 1)
        answer = kxlib::kxMsgBox(
            QStringLiteral("当前选择的记录有%1条可删除，请确认是否批量删除？").arg(n),
            QStringLiteral("批量删除"), 289);
    else
        answer = kxlib::kxMsgBox(QStringLiteral("请确认是否删除当前所选的记录？"),
                                 QStringLiteral("确认删除"), 289);
    if (answer != 1)
        return false;

    VariantArray ids;
    ids.reserve(size_t(n));
    for (int i = 1; i <= n; ++i)
        ids.push_back(selects.element(i));
    return DeleteBrokers(ids) >= 0;
}

void TFrmETFQSXXSZ_List::actExcelExecute(TObject *)
{
    const QString fundName = ParamAttr(QStringLiteral("FundName"));
    // Made for this one export and freed on every path.
    std::unique_ptr<kxlib::TRepExportExcel> xls(new kxlib::TRepExportExcel(this));
    xls->SetGrid(DBGridEh1);
    xls->SetDefaultFileName(ListTitle + QLatin1Char('_') + fundName);
    xls->SetTitle(ListTitle);
    xls->SetShowDialog(true);
    xls->SetShowTitle(true);
    xls->Execute();
}

void TFrmETFQSXXSZ_List::actCopyExecute(TObject *)
{
    QString source = ParamAttr(QStringLiteral("FundID"));
    FCopiedCount = 0;
    FCopiedTo.clear();
    if (SelectFund(source, QStringLiteral("ETF券商信息设置复制到账套"), 1,
                   QStringLiteral("ETF基金"),
                   kxlib::TSelectFundEvent(this, &TFrmETFQSXXSZ_List::CopyToAccountSets), true))
        RefreshCurrent();
    // After the account-set dialog has closed, so that the word of it stands on its own.
    ReportCopy();
}

void TFrmETFQSXXSZ_List::actImportExecute(TObject *)
{
    const QString fundId = ParamAttr(QStringLiteral("FundID"));
    QStringList written;
    if (!ImportBrokers(fundId, &written))
        return;
    RefreshCurrent();
    TickCodes(written);
}

void TFrmETFQSXXSZ_List::actHistoryExecute(TObject *)
{
    const QString id = VarToStr(GetNodeID());
    const QString code = ADODataSet1->Active() && !ADODataSet1->IsEmpty()
                             ? VarToStr(ADODataSet1->FieldValues(QStringLiteral("vc_qsdm")))
                             : QString();
    ShowBrokerHistory(id, code);
}

void TFrmETFQSXXSZ_List::actHistoryUpdate(TObject *)
{
    actHistory->SetEnabled(ADODataSet1->Active() && !ADODataSet1->IsEmpty() &&
                           !GetNodeID().isNull());
}

void TFrmETFQSXXSZ_List::actDeletedExecute(TObject *)
{
    QString restored;
    if (!ShowDeletedBrokers(ParamAttr(QStringLiteral("FundID")),
                            ParamAttr(QStringLiteral("FundName")), &restored))
        return;
    if (restored.isEmpty())
        RefreshCurrent();
    else
        RefreshNode(Variant(std::int64_t(restored.toLongLong())));
}

void TFrmETFQSXXSZ_List::actDeletedUpdate(TObject *)
{
    actDeleted->SetEnabled(!FShownFundID.isEmpty());
}

void TFrmETFQSXXSZ_List::TickCodes(const QStringList &codes)
{
    kxlib::TVariantList *selection = Selection();
    const RecordsetPtr shown = ADODataSet1->Recordset();
    if (!selection || !shown || codes.isEmpty())
        return;
    const int code = shown->fieldIndex(u"vc_qsdm");
    const int id = shown->fieldIndex(u"L_ID");
    if (code < 0 || id < 0)
        return;
    const QSet<QString> wanted(codes.cbegin(), codes.cend());
    // The ids of those codes among the rows, all of them or the ones the search lets through;
    // a cursor of its own, so that the grid's current record stays where it is.
    auto idsOf = [&](bool shownOnly) {
        const RecordsetPtr rows = shown->Clone();
        if (shownOnly && !shown->Filter().isEmpty())
            rows->setFilter(shown->Filter());
        VariantArray ids;
        for (rows->MoveFirst(); !rows->Eof(); rows->MoveNext())
            if (wanted.contains(VarToStr(rows->value(code))))
                ids.push_back(rows->value(id));
        return ids;
    };
    VariantArray ticks = idsOf(true);
    // A tick on a row the search hides would be deleted or copied unseen: the records written
    // are shown as a saved one is, or only the shown ones are ticked.
    if (!shown->Filter().isEmpty() && OnNodeFiltered) {
        const VariantArray every = idsOf(false);
        QSet<QString> seen;
        for (const Variant &v : ticks)
            seen.insert(VarToStr(v));
        for (const Variant &v : every) {
            if (seen.contains(VarToStr(v)))
                continue;
            if (OnNodeFiltered(v))
                ticks = idsOf(true);
            break;
        }
    }
    selection->Clear();
    for (const Variant &v : ticks)
        selection->Add(v);
    DBGridEh1->Invalidate();
}

int TFrmETFQSXXSZ_List::CopyToAccountSets(QString &Targets)
{
    const QString source = ParamAttr(QStringLiteral("FundID"));
    VariantArray ids;
    if (const kxlib::TVariantList *selection = Selection()) {
        ids.reserve(size_t(selection->Count()));
        for (int i = 0; i < selection->Count(); ++i)
            ids.push_back(selection->Get(i));
    }
    QStringList copiedTo;
    const QStringList targets = Targets.split(QLatin1Char(','));
    const int result = CopyBrokers(source, targets, ids, &copiedTo);
    FCopiedCount = int(ids.size());
    FCopiedTo += copiedTo;
    if (result < 0) {
        // The dialog stays open on a failure: what is still to do stays ticked, and the sets
        // the records already went to are not offered again, where they would now conflict.
        QStringList left;
        for (const QString &t : targets)
            if (!t.trimmed().isEmpty() && !copiedTo.contains(t.trimmed()) &&
                !kxlib::SameBookId(t.trimmed(), source))
                left << t.trimmed();
        Targets = left.join(QLatin1Char(','));
    }
    return result;
}

QString TFrmETFQSXXSZ_List::AccountSetText(const QString &id) const
{
    TColumnEh *column = DBGridEh1->Columns()->FindColumnByFieldName(QStringLiteral("l_ztbh"));
    const int k = column ? column->KeyList()->IndexOf(id) : -1;
    return k >= 0 && k < column->PickList()->Count() ? column->PickList()->Get(k) : id;
}

void TFrmETFQSXXSZ_List::ReportCopy() const
{
    if (FCopiedTo.isEmpty() || FCopiedCount <= 0)
        return;
    QStringList names;
    for (const QString &id : FCopiedTo)
        names << QStringLiteral("“%1”").arg(AccountSetText(id));
    kxlib::kxMsgBox(QStringLiteral("已将%1条记录复制到账套%2。")
                        .arg(FCopiedCount)
                        .arg(names.join(QStringLiteral("、"))),
                    QStringLiteral("复制ETF券商信息设置记录"), kxlib::MB_ICONINFORMATION);
}

} // namespace kxmod

extern "C" __attribute__((visibility("default"))) kxmod::TBaseListFrame *
SHOW_ETFQSXXSZList(kxrt::TWinControl *parent, int, kxmod::TGetParamsCode code, void *object)
{
    auto *frame = new kxmod::TFrmETFQSXXSZ_List(parent); // owned by parent
    frame->SetName(QString());
    if (code)
        frame->OnGetParams = kxmod::TGetParamsEvent(
            object, [code, object](QString &params) { return code(object, &params); });
    frame->SetMultiSelect(true);
    frame->SetParent(parent);
    frame->SetAlign(kxrt::alClient);
    return frame;
}
