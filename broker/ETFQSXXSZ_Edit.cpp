#include "broker/ETFQSXXSZ_Edit.h"

#include "hostlib/Kxctrls.h"
#include "hostlib/Kxpubedit.h"
#include "module/kxPubUtils.h"
#include "runtime/ui/Buttons.h"
#include "runtime/ui/ExtCtrls.h"
#include "runtime/ui/StdCtrls.h"

#include <memory>

using namespace kxrt;

namespace kxmod {

namespace {

const QString MembershipDictionary = QStringLiteral("券商会员类型");

// One row of the dialog: a label ending at the input's left, with its text's top four
// pixels below the input's, so that the label at the left of each input names its field.
TLabel *RowLabel(TFrmETFQSXXSZ_Edit *form, const char *name, const QString &caption, int left,
                 int inputTop)
{
    auto *label = new TLabel(form);
    label->SetName(QString::fromLatin1(name));
    label->SetParent(form);
    label->SetCaption(caption);
    label->SetBounds(left, inputTop + 4, 120 - left, 12);
    return label;
}

template <class Input> Input *RowInput(TFrmETFQSXXSZ_Edit *form, const char *name, int top)
{
    auto *input = new Input(form);
    input->SetName(QString::fromLatin1(name));
    input->SetParent(form);
    input->SetBounds(128, top, 200, 20);
    return input;
}

} // namespace

TFrmETFQSXXSZ_Edit::TFrmETFQSXXSZ_Edit(TComponent *owner)
    : TBaseDialogForm(owner, DeferCreate{})
{
    DefineForm();
    DoCreate();
}

TFrmETFQSXXSZ_Edit::~TFrmETFQSXXSZ_Edit() = default;

// The form definition: the inherited header and footer, then one row per input, 32 pixels
// apart, so that the tab order by position follows the rows.
void TFrmETFQSXXSZ_Edit::DefineForm()
{
    SetName(QStringLiteral("FrmETFQSXXSZ_Edit"));
    SetCaption(QStringLiteral("ETF券商信息设置_新建"));
    SetClientWidth(392);
    SetClientHeight(293);
    SetKeyPreview(true);
    OnCreate = TNotifyEvent(this, &TFrmETFQSXXSZ_Edit::FormCreate);
    OnShow = TNotifyEvent(this, &TFrmETFQSXXSZ_Edit::FormShow);
    OnKeyPress = TKeyPressEvent(this, &TFrmETFQSXXSZ_Edit::FormKeyPress);
    BBtnOK->OnClick = TNotifyEvent(this, &TFrmETFQSXXSZ_Edit::BtnOkClick);
    Bevel2->SetTop(PanelFoot->Top() - 1); // at the top of the footer
    PlaceFooterButtons();                 // the footer is narrower than the frame's

    lbl4 = RowLabel(this, "lbl4", QStringLiteral("账      套"), 60, 48);
    cbbZtbh = RowInput<kxlib::TkxComboBook>(this, "cbbZtbh", 48);
    cbbZtbh->SetEntryID(0);
    cbbZtbh->SetBookType(QStringLiteral("ETF基金"));
    cbbZtbh->SetMultiSelect(false);

    lbl1 = RowLabel(this, "lbl1", QStringLiteral("＊券商代码"), 60, 80);
    edtQSDM = RowInput<kxlib::TKxEdit>(this, "edtQSDM", 80);
    edtQSDM->SetKind(kxlib::heString);
    edtQSDM->SetAllowEmpty(true);
    edtQSDM->SetCaption(QStringLiteral("字符串"));
    edtQSDM->SetMaxLength(20);
    edtQSDM->SetCommaUsed(false);
    edtQSDM->SetMax(1000000000);
    edtQSDM->SetMaxAllow(true);
    edtQSDM->SetMinAllow(true);
    edtQSDM->SetNumericPrec(0);

    Label10 = RowLabel(this, "Label10", QStringLiteral("＊券商名称"), 60, 112);
    edtQSMC = RowInput<TEdit>(this, "edtQSMC", 112);
    edtQSMC->SetMaxLength(100);

    Label2 = RowLabel(this, "Label2", QStringLiteral("＊席位会员"), 60, 144);
    edtXWHY = RowInput<TEdit>(this, "edtXWHY", 144);
    edtXWHY->SetMaxLength(20);

    Label3 = RowLabel(this, "Label3", QStringLiteral("备付金账户"), 60, 176);
    Label3->SetAutoSize(false);
    Label3->SetBounds(60, 180, 60, 12);
    Label3->SetAlignment(taRightJustify);
    edtBFJZH = RowInput<TEdit>(this, "edtBFJZH", 176);
    edtBFJZH->SetMaxLength(20);

    lbl2 = RowLabel(this, "lbl2", QStringLiteral("券商会员类型"), 48, 208);
    cbQshylx = RowInput<kxlib::TkxComboBoxValue>(this, "cbQshylx", 208);
    // A dictionary choice: the list only, so that no typed text stands for a key.
    cbQshylx->SetStyle(csDropDownList);
    cbQshylx->SetDropDownCount(16);
}

void TFrmETFQSXXSZ_Edit::FormCreate(TObject *Sender)
{
    TBaseDialogForm::FormCreate(Sender);
    FillDictionary(MembershipDictionary, cbQshylx->Values(), cbQshylx->Items());
    // The blank first choice: no membership type.
    cbQshylx->Values()->Insert(0, QString());
    cbQshylx->Items()->Insert(0, QString());
}

void TFrmETFQSXXSZ_Edit::FormShow(TObject *Sender)
{
    // The account set comes chosen from the list, and letters typed into its drop-down list
    // would pick another one: the user starts at the broker code. View mode leaves the
    // choice to the base form, which lands on 关闭.
    if (FMode != ModeView)
        SetActiveControl(edtQSDM);
    TBaseDialogForm::FormShow(Sender);
    Bevel2->Show();
}

void TFrmETFQSXXSZ_Edit::FormKeyPress(TObject *, QChar &Key)
{
    if (Key == QChar(13)) {
        Key = QChar();
        Perform(WM_NEXTDLGCTL, 0, 0);
    } else if (Key == QChar(25)) { // Ctrl+Y
        Key = QChar();
        SetModalResult(mrCancel);
    }
}

void TFrmETFQSXXSZ_Edit::BtnOkClick(TObject *)
{
    // A dialog opened while the server did not answer has no account sets: read them now,
    // and the set it was opened for is chosen, rather than sending no set at all.
    if (FMode != ModeView)
        cbbZtbh->EnsureLoaded();
    if (!CheckRequired({edtQSDM, edtQSMC, edtXWHY}))
        return;
    // An edit that changes nothing is not sent: it would raise the record's version and make
    // a colleague's open edit of the same record fail as a conflict for no change at all.
    if (FMode == ModeEdit && !IsChanged()) {
        SetModalResult(mrCancel);
        return;
    }
    if (SaveItem() >= 0)
        SetModalResult(mrOk);
}

bool TFrmETFQSXXSZ_Edit::IsChanged() const
{
    if (!FLoaded)
        return true;
    const TBrokerRecord now = EnteredRecord();
    const TBrokerRecord &was = *FLoaded;
    return now.l_ztbh != was.l_ztbh || now.vc_qsdm != was.vc_qsdm || now.vc_qsmc != was.vc_qsmc ||
           now.vc_xwhy != was.vc_xwhy || now.vc_bfjzh != was.vc_bfjzh ||
           now.l_qshylx != was.l_qshylx;
}

void TFrmETFQSXXSZ_Edit::SetMode(int mode)
{
    FMode = mode;
    switch (mode) {
    case ModeView:
        LabelTitle->SetCaption(QStringLiteral("ETF券商信息设置－查看"));
        LabelDesc->SetCaption(QStringLiteral("查看ETF券商信息设置"));
        SetAllReadOnly();
        BBtnOK->Hide();
        BBtnCancel->SetCaption(QStringLiteral("关闭"));
        break;
    case ModeNew:
        LabelTitle->SetCaption(QStringLiteral("ETF券商信息设置－新建"));
        LabelDesc->SetCaption(QStringLiteral("维护ETF券商信息设置"));
        break;
    case ModeEdit:
        LabelTitle->SetCaption(QStringLiteral("ETF券商信息设置－编辑"));
        LabelDesc->SetCaption(QStringLiteral("维护ETF券商信息设置"));
        break;
    default:
        break;
    }
    SetCaption(LabelTitle->Caption());
}

bool TFrmETFQSXXSZ_Edit::LoadItem()
{
    bool ok = false;
    const RecordsetPtr rs = LoadBroker(FKeyID, ok);
    if (!ok || !rs)
        return false;
    FRowVersion.clear();
    FLoaded.reset();
    if (rs->RecordCount() > 0) {
        rs->MoveFirst();
        TBrokerRecord loaded;
        if (ReadBroker(rs, loaded))
            FRowVersion = loaded.row_version;
        FillControls(rs, {cbbZtbh, edtQSDM, edtQSMC, edtXWHY, edtBFJZH, cbQshylx},
                     {"l_ztbh", "vc_qsdm", "vc_qsmc", "vc_xwhy", "vc_bfjzh", "l_qshylx"});
        // What the inputs show of the record, as they would send it: a value the inputs
        // cannot show (an unknown membership type) counts as shown.
        FLoaded = EnteredRecord();
    }
    return true;
}

TBrokerRecord TFrmETFQSXXSZ_Edit::EnteredRecord() const
{
    TBrokerRecord r;
    r.L_ID = FKeyID;
    r.l_ztbh = cbbZtbh->GetSelectedKey();
    r.vc_qsdm = edtQSDM->Text();
    r.vc_qsmc = edtQSMC->Text();
    r.vc_xwhy = edtXWHY->Text();
    r.vc_bfjzh = edtBFJZH->Text();
    r.l_qshylx = cbQshylx->GetValue();
    if (FMode == ModeEdit)
        r.row_version = FRowVersion;
    return r;
}

QString TFrmETFQSXXSZ_Edit::BuildSaveParams() const
{
    return kxmod::BuildSaveParams(EnteredRecord());
}

int TFrmETFQSXXSZ_Edit::SaveItem()
{
    switch (FMode) {
    case ModeNew: {
        QString newId;
        const int result = SaveNewBroker(EnteredRecord(), &newId);
        if (result >= 0)
            FNewID = newId;
        return result;
    }
    case ModeEdit:
        return SaveBroker(EnteredRecord());
    default:
        return -1;
    }
}

// ---- Opening functions ----------------------------------------------------------------------

namespace {

// A dialog for one showing, owned by the application while it lives and freed on every
// path when the opening function returns or throws.
std::unique_ptr<TFrmETFQSXXSZ_Edit> NewDialog()
{
    return std::make_unique<TFrmETFQSXXSZ_Edit>(static_cast<TComponent *>(Application.get()));
}

} // namespace

bool AddBroker(const QString &fundId, Variant &nodeId)
{
    const std::unique_ptr<TFrmETFQSXXSZ_Edit> dialog = NewDialog();
    dialog->SetMode(TFrmETFQSXXSZ_Edit::ModeNew);
    dialog->cbbZtbh->SetSelectedKey(fundId);
    if (dialog->ShowModal() != mrOk)
        return false;
    // The list looks the node id up in L_ID: the id the server gave the new record lands it
    // there; Null keeps the list where it was.
    bool isNumber = false;
    const qint64 id = dialog->NewID().toLongLong(&isNumber);
    nodeId = isNumber ? Variant(std::int64_t(id)) : Null;
    return true;
}

bool EditBroker(const Variant &nodeId)
{
    const std::unique_ptr<TFrmETFQSXXSZ_Edit> dialog = NewDialog();
    dialog->SetMode(TFrmETFQSXXSZ_Edit::ModeEdit);
    dialog->SetKeyID(VarToStr(nodeId));
    dialog->LoadItem();
    return dialog->ShowModal() == mrOk;
}

bool ViewBroker(const Variant &nodeId)
{
    const std::unique_ptr<TFrmETFQSXXSZ_Edit> dialog = NewDialog();
    dialog->SetMode(TFrmETFQSXXSZ_Edit::ModeView);
    dialog->SetKeyID(VarToStr(nodeId));
    dialog->LoadItem();
    return dialog->ShowModal() == mrOk;
}

} // namespace kxmod
