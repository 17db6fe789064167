#include "broker/ETFQSXXSZ.h"

#include "hostlib/Dllinterface.h"
#include "hostlib/Kxctrls.h"
#include "hostlib/Kxexportutils.h"
#include "hostlib/Kxpubedit.h"
#include "hostlib/Kxwinutils.h"
#include "hostlib/Kxxmloperate.h"
#include "hostlib/Rvadodb.h"

#include <QFont>
#include <QHash>
#include <QPainter>
#include <QPixmap>

#include <exception>
#include <memory>
#include <optional>
#include <vector>

using namespace kxrt;

namespace kxmod {

namespace {

// Used for the heading above the tree and for the leaf itself; the leaf's text in turn becomes the
// title of printouts and exports.
const QString LeafCaption = QStringLiteral("ETF券商信息设置");

// The tree's pictures: 0 none, 1 a category folder, 2 a leaf, 3 the selected leaf.
QPixmap TreePicture(int index)
{
    QPixmap pm(20, 20);
    // Index 0 takes neither branch below and stays fully transparent, yet still fills its place in
    // the image list.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
    if (index == 1) {
        p.setBrush(QColor(0xF0, 0xC0, 0x40));
        p.drawRoundedRect(QRectF(2.5, 5.5, 15, 11), 1.5, 1.5);
        p.drawRect(QRectF(2.5, 3.5, 6, 3));
    } else if (index >= 2) {
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4.5, 2.5, 11, 15));
        p.setPen(QPen(index == 3 ? QColor(0xD0, 0x30, 0x30) : QColor(0x30, 0x60, 0xC0), 1.5));
        // Three strokes, at y = 6, 10 and 14, inside a page that spans 2.5 to 17.5.
        for (int y = 6; y <= 14; y += 4)
            p.drawLine(QPointF(7, y), QPointF(13, y));
    }
    return pm;
}

// Strips blanks and control characters up to 0x20 from both ends; wider Unicode spaces such as
// U+3000 stay, unlike with QString::trimmed. For a text of blanks alone the first loop stops at b
// == e, the second never runs and the result is empty.
QString TrimBlanks(const QString &s)
{
    int b = 0;
    int e = int(s.size());
    while (b < e && s[b].unicode() <= 0x20)
        ++b;
    while (e > b && s[e - 1].unicode() <= 0x20)
        --e;
    return s.mid(b, e - b);
}

// Null for no node, for a node of another class and for a leaf whose frame is not made yet, so
// callers can pass the tree's selection without checking it.
TBaseListFrame *FrameOfNode(TTreeNode *node)
{
    auto *leaf = dynamic_cast<TYwlbNode *>(node);
    return leaf ? leaf->FFrame.data() : nullptr;
}

// Finds an action by property name, so a frame class may offer export, print or copy without the
// base class knowing of them. The index test limits this to declared properties, as property()
// would also return dynamic ones. Null means the frame does not offer the action.
TAction *PublishedAction(TBaseListFrame *frame, const char *name)
{
    if (frame->metaObject()->indexOfProperty(name) < 0)
        return nullptr;
    return qobject_cast<TAction *>(qvariant_cast<QObject *>(frame->property(name)));
}

} // namespace

// Both callbacks read cbztbh when they are called, and DefineForm creates it only in the body, so
// FTickedRights must not be asked before then. DoCreate has to follow DefineForm, which sets
// OnCreate and makes the buttons FormCreate binds.
TFrmETFQSXXSZ::TFrmETFQSXXSZ(TComponent *AOwner)
    : TForm(AOwner)
    , FTickedRights([this](const QString &id) { return cbztbh->GetBookGrant(id); },
                    [this] { return BookGrantState(); })
{
    DefineForm();
    DoCreate();
}

TFrmETFQSXXSZ::~TFrmETFQSXXSZ()
{
    // Nodes point to frames and the frames call back into the window: neither may run
    // while the window's members go.
    FFirstLeaf = nullptr;
    if (tvYwlb) {
        tvYwlb->OnChange = nullptr;
        tvYwlb->OnChanging = nullptr;
        tvYwlb->OnCollapsing = nullptr;
    }
    // Frames are looked up as child widgets, not through the nodes, so one that no node points to
    // any more is unhooked too.
    for (TBaseListFrame *frame : findChildren<TBaseListFrame *>(Qt::FindDirectChildrenOnly)) {
        frame->MultiSelectAction = nullptr;
        if (auto *list = qobject_cast<TFrmETFQSXXSZ_List *>(frame))
            list->OnGetParams = nullptr;
    }
}

long TFrmETFQSXXSZ::QueryInterface(const QUuid &iid, void **object)
{
    if (!object)
        return -1;
    // The cast to the interface type must come before the pointer turns into void*: with several
    // base classes the interface part can lie at another address than this. No reference is
    // counted, so the pointer is good only while the window lives.
    if (iid == IID()) {
        *object = static_cast<IFrmETFQSXXSZHost *>(this);
        return 0;
    }
    *object = nullptr;
    return -1; // no such interface
}

// ToolBar1 must exist before the first call. The image is a place in ImageList, -1 for none.
TToolButton *TFrmETFQSXXSZ::NewButton(const char *name, const QString &caption, int image)
{
    auto *button = new TToolButton(this); // owned by the window, placed on ToolBar1
    button->SetName(QString::fromLatin1(name));
    button->SetParent(ToolBar1);
    button->SetCaption(caption);
    button->SetImageIndex(image);
    return button;
}

TToolButton *TFrmETFQSXXSZ::NewSeparator(const char *name)
{
    TToolButton *button = NewButton(name, QString(), -1);
    button->SetStyle(tbsSeparator);
    return button;
}

// The form definition, in the order of its component tree.
void TFrmETFQSXXSZ::DefineForm()
{
    SetName(QStringLiteral("FrmETFQSXXSZ"));
    SetCaption(QStringLiteral("FrmETFQSXXSZ"));
    QFont formFont(QStringLiteral("宋体"));
    formFont.setPixelSize(13);
    setFont(formFont);
    SetBounds(0, 0, 1000, 600);
    // No smaller than the whole toolbar and filter bar over a grid of a few rows and the
    // status line: a window shrunk further hides the buttons and the list it is for.
    setMinimumSize(MinClientWidth, MinClientHeight);
    OnCreate = TNotifyEvent(this, &TFrmETFQSXXSZ::FormCreate);
    OnShow = TNotifyEvent(this, &TFrmETFQSXXSZ::FormShow);
    SetMessageHandler(WM_SELECTFIRSTLEAF, TMessageHandler(this, &TFrmETFQSXXSZ::WMSelectFirstLeaf));
    SetMessageHandler(WM_SELECTBOOK, TMessageHandler(this, &TFrmETFQSXXSZ::WMSelectBook));

    // The toolbar shows the pictures of the list frame's actions under the same indexes,
    // so that a button bound to an action shows that action's picture; the window's own
    // copy (4), export (9) and print (19) take the frame's copy, table and printer.
    ImageList = new TImageList(this, 36, 34);
    ImageList->SetName(QStringLiteral("ImageList"));
    {
        const TBaseListFrame pictures; // only for its image list
        for (int i = 0; i < pictures.ImageList->Count(); ++i) {
            const int source = i == 4 ? 7 : i == 9 ? 6 : i == 19 ? 5 : i;
            ImageList->Add(pictures.ImageList->GetBitmap(source));
        }
    }
    ilTreeView = new TImageList(this, 20, 20);
    ilTreeView->SetName(QStringLiteral("ilTreeView"));
    for (int i = 0; i < 4; ++i)
        ilTreeView->Add(TreePicture(i));

    ToolBar1 = new TToolBar(this);
    ToolBar1->SetName(QStringLiteral("ToolBar1"));
    ToolBar1->SetParent(this);
    ToolBar1->SetAlign(alTop);
    ToolBar1->SetHeight(58);
    ToolBar1->SetFlat(true);
    ToolBar1->SetShowCaptions(true);
    ToolBar1->SetImages(ImageList);
    ToolBar1->SetButtonWidth(43);
    ToolBar1->SetButtonHeight(54);
    ToolBar1->SetEdgeBottom(true);
    // 关闭 ends the bar. The record's history is a way of looking at it and stands beside
    // 查看; 导入 reads a file and stands beside 导出, which writes one. Each has a picture of
    // its own, so that it is not taken for the button beside it.
    BtnOpen = NewButton("BtnOpen", QStringLiteral("查看"), 17);
    btnHistory = NewButton("btnHistory", QStringLiteral("历史"), 27);
    ToolButton1 = NewSeparator("ToolButton1");
    btnAdd = NewButton("btnAdd", QStringLiteral("新建"), 15);
    btnEdit = NewButton("btnEdit", QStringLiteral("编辑"), 8);
    btnCopy = NewButton("btnCopy", QStringLiteral("复制"), 4);
    btnDel = NewButton("btnDel", QStringLiteral("删除"), 0);
    ToolButton2 = NewSeparator("ToolButton2");
    btnRefresh = NewButton("btnRefresh", QStringLiteral("刷新"), 20);
    ToolButton3 = NewSeparator("ToolButton3");
    btnImport = NewButton("btnImport", QStringLiteral("导入"), 16);
    btnExcel = NewButton("btnExcel", QStringLiteral("导出"), 9);
    btnPrint = NewButton("btnPrint", QStringLiteral("打印"), 19);
    ToolButton4 = NewSeparator("ToolButton4");
    btnClose = NewButton("btnClose", QStringLiteral("关闭"), 3);

    Panel2 = new TPanel(this);
    Panel2->SetName(QStringLiteral("Panel2"));
    Panel2->SetParent(this);
    Panel2->SetAlign(alTop);
    Panel2->SetHeight(42);
    Panel2->SetCaption(QString());
    Panel2->SetBevelOuter(bvNone);

    lblZTBH = new TLabel(this);
    lblZTBH->SetName(QStringLiteral("lblZTBH"));
    lblZTBH->SetParent(Panel2);
    lblZTBH->SetCaption(QStringLiteral("账套"));
    lblZTBH->SetBounds(12, 15, 28, 13);

    cbztbh = new kxlib::TkxComboBook(this);
    cbztbh->SetName(QStringLiteral("cbztbh"));
    cbztbh->SetParent(Panel2);
    cbztbh->SetBounds(44, 11, 240, 21);
    cbztbh->SetEntryID(0);
    cbztbh->SetBookType(QStringLiteral("ETF基金"));
    cbztbh->SetMultiSelect(false);
    cbztbh->OnChange = TNotifyEvent(this, &TFrmETFQSXXSZ::ParamEdtChange);

    edtName = new TEdit(this);
    edtName->SetName(QStringLiteral("edtName"));
    edtName->SetParent(Panel2);
    edtName->SetBounds(300, 11, 180, 21);
    edtName->SetMaxLength(64);
    edtName->OnChange = TNotifyEvent(this, &TFrmETFQSXXSZ::edtNameChange);
    edtName->OnKeyDown = TKeyEvent(this, &TFrmETFQSXXSZ::edtNameKeyDown);

    cbbPosType = new kxlib::TkxComboBoxValue(this);
    cbbPosType->SetName(QStringLiteral("cbbPosType"));
    cbbPosType->SetParent(Panel2);
    cbbPosType->SetBounds(486, 11, 100, 21);
    cbbPosType->SetStyle(csDropDownList);
    cbbPosType->SetDropDownCount(16);
    cbbPosType->AddItemValue(QStringLiteral("券商代码"), QStringLiteral("1"));
    cbbPosType->AddItemValue(QStringLiteral("券商名称"), QStringLiteral("2"));
    cbbPosType->AddItemValue(QStringLiteral("席位会员"), QStringLiteral("3"));
    cbbPosType->SetItemIndex(0);
    cbbPosType->OnChange = TNotifyEvent(this, &TFrmETFQSXXSZ::edtNameChange);

    StatusLine = new TListStatusLine(this);
    StatusLine->SetParent(this);
    StatusLine->SetAlign(alBottom);
    alStatus = new TActionList(this);
    alStatus->SetName(QStringLiteral("alStatus"));
    acStatusLine = new TAction(this, alStatus);
    acStatusLine->SetName(QStringLiteral("acStatusLine"));
    acStatusLine->OnUpdate = TNotifyEvent(this, &TFrmETFQSXXSZ::acStatusLineUpdate);
    alReport = new TActionList(this);
    alReport->SetName(QStringLiteral("alReport"));

    Panel1 = new TPanel(this);
    Panel1->SetName(QStringLiteral("Panel1"));
    Panel1->SetParent(this);
    Panel1->SetAlign(alLeft);
    Panel1->SetWidth(169);
    Panel1->SetCaption(QStringLiteral("导航栏"));

    Panel3 = new TPanel(this);
    Panel3->SetName(QStringLiteral("Panel3"));
    Panel3->SetParent(Panel1);
    Panel3->SetAlign(alTop);
    Panel3->SetHeight(24);
    Panel3->SetCaption(QString());

    Label1 = new TLabel(this);
    Label1->SetName(QStringLiteral("Label1"));
    Label1->SetParent(Panel3);
    Label1->SetCaption(LeafCaption);
    Label1->SetBounds(8, 6, 150, 13);

    tvYwlb = new TTreeView(this);
    tvYwlb->SetName(QStringLiteral("tvYwlb"));
    tvYwlb->SetParent(Panel1);
    tvYwlb->SetAlign(alClient);
    tvYwlb->SetImages(ilTreeView);
    tvYwlb->SetIndent(23);
    tvYwlb->SetReadOnly(true);
    tvYwlb->SetShowRoot(false);
    tvYwlb->SetShowLines(false);
    tvYwlb->OnChange = TTVChangedEvent(this, &TFrmETFQSXXSZ::tvYwlbChange);
    tvYwlb->OnChanging = TTVChangingEvent(this, &TFrmETFQSXXSZ::tvYwlbChanging);
    tvYwlb->OnCollapsing = TTVCollapsingEvent(this, &TFrmETFQSXXSZ::tvYwlbCollapsing);
}

void TFrmETFQSXXSZ::FormCreate(TObject *)
{
    FPrintAction = new kxlib::TRepPrintAction(this);
    FPrintAction->SetName(QStringLiteral("actReportPrint"));
    FPrintAction->SetCaption(QStringLiteral("打印"));
    FPrintAction->SetHint(QStringLiteral("打印|打印预览"));
    FPrintAction->SetImageIndex(19);
    FPrintAction->SetShowDialog(true);
    FPrintAction->SetActionList(alReport);
    FPrintAction->OnUpdate = TNotifyEvent(this, &TFrmETFQSXXSZ::acExportUpdate);
    btnPrint->SetAction(FPrintAction);

    FExportAction = new kxlib::TRepExportExcel(this);
    FExportAction->SetName(QStringLiteral("actExportExcel"));
    FExportAction->SetCaption(QStringLiteral("导出"));
    FExportAction->SetHint(QStringLiteral("导出|导出到Excel文件"));
    FExportAction->SetImageIndex(9);
    FExportAction->SetShowDialog(true);
    FExportAction->SetShowTitle(true);
    FExportAction->SetActionList(alReport);
    FExportAction->OnUpdate = TNotifyEvent(this, &TFrmETFQSXXSZ::acExportUpdate);
    btnExcel->SetAction(FExportAction);
}

void TFrmETFQSXXSZ::FormShow(TObject *)
{
    // Hidden, the tree still drives the window: selecting its leaf is what makes and shows the
    // list frame.
    Panel1->SetVisible(false);
    // Accountants open the window to work on an account set: the first one they may see
    // is chosen for them, as long as none is.
    if (cbztbh->GetSelectedKey().isEmpty() && cbztbh->EntryCount() > 0)
        cbztbh->SetItemIndex(0);
    BuildNavigation();
    // Posted, not called, so the leaf is selected when the message is handled, after this handler
    // has finished. An account set has been chosen by then if there is one, and the frame's first
    // request finds its key; GetListParams refuses without one.
    PostMessage(this, WM_SELECTFIRSTLEAF, 0, 0);
}

void TFrmETFQSXXSZ::WMSelectFirstLeaf(TMessage &)
{
    // Read when the message arrives, not when it was posted: if the navigation was rebuilt in
    // between, this is the new leaf and not a freed one.
    if (FFirstLeaf)
        tvYwlb->SetSelected(FFirstLeaf);
}

void TFrmETFQSXXSZ::WMSelectBook(TMessage &Message)
{
    if (Message.WParam != SelectBookCommand)
        return;
    // The combo's keys are texts, so the number in the message becomes decimal digits: 12 is
    // looked up as "12".
    const QString id = QString::number(qint64(Message.LParam));
    if (cbztbh->IndexOfKey(id) < 0) {
        // The combo then names no account set and the list empties with it: rows of the set
        // chosen before must not stand under a choice that is not theirs.
        kxlib::kxMsgBox(QStringLiteral("账套“%1”不存在，或您无权查看它；列表已清空。").arg(id),
                        QStringLiteral("选择账套"), 48);
    }
    cbztbh->SetSelectedKey(id);
}

// ---- navigation ----------------------------------------------------------------------------

void TFrmETFQSXXSZ::BuildNavigation()
{
    // Must be reset before the nodes are cleared: AddNavigationLeaf records a leaf only while this
    // is null, so an old value would stay behind, pointing to a freed node.
    FFirstLeaf = nullptr;
    TTreeNodes *items = tvYwlb->Items();
    // A new leaf makes a new frame: the frames of the old leaves would stay behind, unseen,
    // each with its rows and its requests, every time the window is shown again.
    std::vector<QPointer<TBaseListFrame>> oldFrames;
    // Collected before Clear, since the nodes hold the links to the frames. The guarded pointers
    // turn null if a frame is freed by other means before the loop below reaches it.
    for (TTreeNode *node : items->AllNodes())
        if (TBaseListFrame *frame = FrameOfNode(node))
            oldFrames.emplace_back(frame);
    {
        items->BeginUpdate();
        // Ends the update when the block is left, also by an exception; otherwise the tree would
        // stay in its update state. The block closes before the old frames are deleted.
        struct EndUpdate
        {
            TTreeNodes *items;
            ~EndUpdate() { items->EndUpdate(); }
        } endUpdate{items};
        items->Clear();
        AddNavigationLeaf(QString(), LeafCaption, 1, &SHOW_ETFQSXXSZList);
    }
    for (const QPointer<TBaseListFrame> &frame : oldFrames) {
        if (!frame)
            continue;
        // The callbacks go first, so that nothing the frame does while it is being destroyed can
        // call back into the window.
        frame->MultiSelectAction = nullptr;
        if (auto *list = qobject_cast<TFrmETFQSXXSZ_List *>(frame.data()))
            list->OnGetParams = nullptr;
        delete frame.data();
    }
}

// A hidden window needs no message: FormShow builds the navigation again and posts one itself.
void TFrmETFQSXXSZ::RebuildNavigation()
{
    BuildNavigation();
    if (isVisible())
        PostMessage(this, WM_SELECTFIRSTLEAF, 0, 0);
}

void TFrmETFQSXXSZ::AddNavigationLeaf(const QString &path, const QString &caption, int leafData,
                                      TFrameFactory factory)
{
    // Without a factory the leaf could never show a frame, so nothing is added, not even the
    // categories of its path.
    if (!factory)
        return;
    TYwlbNode *parent = nullptr;
    // The path names nested categories separated by bars: "A|B" puts the leaf under B, which lies
    // under A. An empty or blank path puts the leaf at the top level.
    const QString trimmed = TrimBlanks(path);
    if (!trimmed.isEmpty())
        for (const QString &name : trimmed.split(QLatin1Char('|')))
            parent = FindOrAddCategory(name, parent);
    auto *leaf = new TYwlbNode(tvYwlb->Items()); // taken over by the node list
    leaf->SetImageIndex(2);
    leaf->SetSelectedIndex(3);
    // Only the factory and its argument are kept here; the frame is made when the leaf is first
    // selected, so leaves nobody opens cost no request.
    leaf->FLeafData = leafData;
    leaf->FFrameFactory = factory;
    tvYwlb->Items()->AddNode(leaf, parent, caption, nullptr, naAddChild);
    if (!FFirstLeaf)
        FFirstLeaf = leaf;
}

// Reuses a category of that name or adds one, so that leaves with the paths "A|B" and "A|C" share
// a single A. Both searches run from the end, so the last of several equal names wins.
TYwlbNode *TFrmETFQSXXSZ::FindOrAddCategory(const QString &name, TYwlbNode *parent)
{
    if (parent) {
        for (int i = parent->Count() - 1; i >= 0; --i)
            if (parent->Item(i)->Text() == name)
                if (auto *node = dynamic_cast<TYwlbNode *>(parent->Item(i)))
                    return node;
    } else {
        const std::vector<TTreeNode *> all = tvYwlb->Items()->AllNodes();
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if ((*it)->Text() == name)
                if (auto *node = dynamic_cast<TYwlbNode *>(*it))
                    return node;
    }
    auto *category = new TYwlbNode(tvYwlb->Items()); // taken over by the node list
    category->SetImageIndex(1);
    category->SetSelectedIndex(1);
    tvYwlb->Items()->AddNode(category, parent, name, nullptr, naAddChild);
    return category;
}

void TFrmETFQSXXSZ::tvYwlbChanging(TObject *, TTreeNode *Node, bool &AllowChange)
{
    auto *node = dynamic_cast<TYwlbNode *>(Node);
    // Only nodes that have a frame or can make one may be selected. Categories have neither and
    // are refused, as is a change to no node at all.
    AllowChange = node && (node->FFrameFactory || node->FFrame);
}

void TFrmETFQSXXSZ::tvYwlbCollapsing(TObject *, TTreeNode *, bool &AllowCollapse)
{
    AllowCollapse = false;
}

void TFrmETFQSXXSZ::tvYwlbChange(TObject *, TTreeNode *Node)
{
    if (IsDestroying())
        return;
    auto *node = dynamic_cast<TYwlbNode *>(Node);
    if (!node)
        return;
    if (!node->FFrame && node->FFrameFactory) {
        TBaseListFrame *frame =
            node->FFrameFactory(this, node->FLeafData, &TFrmETFQSXXSZ::GetListParamsThunk, this);
        node->FFrame = frame;
        if (frame) {
            using F = TFrmETFQSXXSZ;
            frame->acOpen->OnUpdate = TNotifyEvent(this, &F::acOpenUpdate);
            frame->acAdd->OnUpdate = TNotifyEvent(this, &F::acAddUpdate);
            frame->acEdit->OnUpdate = TNotifyEvent(this, &F::acEditUpdate);
            frame->acDel->OnUpdate = TNotifyEvent(this, &F::acDelUpdate);
            frame->SetSortEnabled(true);
            frame->MultiSelectAction = TMultiSelectAction(this, &F::MultiSelectActionHandler);
            // The frame is the window's for the leaf's life and calls this only itself.
            frame->OnNodeFiltered = TNodeFilteredEvent(
                this, [this, frame](const Variant &) { return ShowFilteredNode(frame); });
            if (TAction *a = PublishedAction(frame, "acExcel")) {
                a->OnUpdate = TNotifyEvent(this, &F::acExportUpdate);
                a->SetImageIndex(btnExcel->ImageIndex());
            }
            if (TAction *a = PublishedAction(frame, "acPrint")) {
                a->OnUpdate = TNotifyEvent(this, &F::acExportUpdate);
                a->SetImageIndex(btnPrint->ImageIndex());
            }
            // Importing adds records: the right to add decides.
            if (TAction *a = PublishedAction(frame, "acImport")) {
                a->OnUpdate = TNotifyEvent(this, &F::acAddUpdate);
                a->SetImageIndex(btnImport->ImageIndex());
            }
            if (TAction *a = PublishedAction(frame, "acCopy")) {
                a->OnUpdate = TNotifyEvent(this, &F::acCopyUpdate);
                a->SetImageIndex(btnCopy->ImageIndex());
                a->SetCaption(QStringLiteral("复制"));
            }
        }
    }
    Application->ProcessMessages();

    // Pending messages may have freed the frame or the window's selection.
    TBaseListFrame *frame = node->FFrame;
    if (!frame || IsDestroying())
        return;
    frame->BringToFront();
    FPrintAction->SetControl(frame);
    FPrintAction->SetTitle(node->Text());
    FPrintAction->SetGrid(frame->DBGridEh1);
    FExportAction->SetControl(frame);
    FExportAction->SetTitle(node->Text());
    FExportAction->SetGrid(frame->DBGridEh1);
    BtnOpen->SetAction(frame->acOpen);
    btnAdd->SetAction(frame->acAdd);
    btnEdit->SetAction(frame->acEdit);
    btnDel->SetAction(frame->acDel);
    btnRefresh->SetAction(frame->acRefresh);
    btnClose->SetAction(frame->acClose);
    if (TAction *a = PublishedAction(frame, "acExcel"))
        btnExcel->SetAction(a);
    if (TAction *a = PublishedAction(frame, "acPrint"))
        btnPrint->SetAction(a);
    if (TAction *a = PublishedAction(frame, "acCopy"))
        btnCopy->SetAction(a);
    if (TAction *a = PublishedAction(frame, "acImport"))
        btnImport->SetAction(a);
    if (TAction *a = PublishedAction(frame, "acHistory")) {
        a->SetImageIndex(btnHistory->ImageIndex());
        btnHistory->SetAction(a);
    }
    frame->RefreshCurrent();
    ApplyQuickFilter(frame);
}

TBaseListFrame *TFrmETFQSXXSZ::SelectedFrame() const
{
    return FrameOfNode(tvYwlb->Selected());
}

// ---- parameters and rights -----------------------------------------------------------------

bool TFrmETFQSXXSZ::GetListParamsThunk(void *self, QString *text)
{
    // Lets a plain function pointer reach the window: self must be the window given to the factory
    // along with this function. A null argument counts as "no parameters".
    return self && text && static_cast<TFrmETFQSXXSZ *>(self)->GetListParams(*text);
}

bool TFrmETFQSXXSZ::GetListParams(QString &text)
{
    // With no account set chosen the answer is false and the caller's text stays untouched.
    const QString id = cbztbh->GetSelectedKey();
    if (id.isEmpty())
        return false;
    // An empty text has no root element for the two values to go into, so it starts as a bare
    // param element; a text the caller already filled keeps its own root.
    if (text.isEmpty())
        text = QStringLiteral("<param/>");
    kxlib::TXMLOperator xml(text);
    xml.SetElement(QString(), QStringLiteral("FundID"), Variant(id));
    xml.SetElement(QString(), QStringLiteral("FundName"), Variant(cbztbh->Text()));
    text = xml.xml();
    return true;
}

// True only if there is a record to read; accepts a null frame, a missing data source and a closed
// data set, so callers need no checks of their own before it.
bool TFrmETFQSXXSZ::RecordsPresent(TBaseListFrame *frame)
{
    TDataSet *ds = frame && frame->dsData ? frame->dsData->DataSet() : nullptr;
    return ds && ds->Active() && !ds->IsEmpty();
}

int TFrmETFQSXXSZ::TickedCount(TBaseListFrame *frame)
{
    return frame && frame->Selection() ? frame->Selection()->Count() : 0;
}

// Judges the current record by the account set named in it, or by the form's rights if the records
// have no such column. The bit must not be 0: the mask would then refuse everything, which is why
// CheckActionRights handles "copy", which needs no right, before calling here.
bool TFrmETFQSXXSZ::RecordAllowed(TDataSet *records, int bit)
{
    if (TField *book = records->FindField(QStringLiteral("L_ZTBH")))
        return (cbztbh->GetBookGrant(VarToStr(book->Value())) & bit) != 0;
    return (kxlib::GetFormGrantFunc(this) & bit) != 0;
}

namespace {

Variant KeyOfCurrent(TDataSet *records, const QStringList &keys)
{
    // One key field gives its bare value, several give an array in the order of the fields. The
    // result must have the same shape as the entries of the selection list, or IndexOf finds none
    // of them.
    if (keys.size() == 1)
        return records->FieldValues(keys.front());
    VariantArray values;
    values.reserve(size_t(keys.size()));
    for (const QString &k : keys)
        values.push_back(records->FieldValues(k));
    return VarArrayOf(std::move(values));
}

} // namespace

// Returns Null if the user may act on nothing, otherwise an array with the number of allowed
// records at 0 and their keys from 1 on. Callers test for Null, so an empty array must never be
// returned.
Variant TFrmETFQSXXSZ::CheckActionRights(TObject *frame, const QString &actionName)
{
    Variant result = Null;
    const QString act = actionName.toLower();
    TBaseListFrame *selected = SelectedFrame();
    if (!selected || frame != static_cast<TObject *>(selected) || !RecordsPresent(selected))
        return result;
    // In multi-select mode only ticks count; the current record is not used as a substitute when
    // nothing is ticked.
    if (selected->MultiSelect() && TickedCount(selected) == 0)
        return result;

    // The bit stays 0 for "copy", which means no right is needed. Any other unknown action name
    // ends here with Null.
    int bit = 0;
    if (act == QLatin1String("edit"))
        bit = kxlib::BookGrantEdit;
    else if (act == QLatin1String("delete"))
        bit = kxlib::BookGrantDelete;
    else if (act != QLatin1String("copy"))
        return result;

    TDataSet *records = selected->dsData->DataSet();
    if (!selected->MultiSelect()) {
        if (bit == 0 || RecordAllowed(records, bit))
            result = VarArrayOf({Variant(1), selected->GetNodeID()});
        return result;
    }

    // A copy with its own cursor, so that the grid's current record stays where it is.
    auto *ado = qobject_cast<TCustomADODataSet *>(records);
    // The walk below needs a recordset it can clone; other data sets yield Null.
    if (!ado || !ado->Recordset())
        return result;
    std::unique_ptr<kxlib::TrvADOData> copy(new kxlib::TrvADOData(this));
    copy->SetRecordset(ado->Recordset()->Clone(LockType::ReadOnly));
    QString keys = selected->LookField();
    // The frame may separate its key fields by semicolons or bars, while the copy is given commas:
    // "A;B" becomes "A,B".
    keys.replace(QLatin1Char(';'), QLatin1Char(',')).replace(QLatin1Char('|'), QLatin1Char(','));
    copy->SetIndexFields(keys);
    const QStringList keyFields = copy->IndexFields();
    // Without key fields no record could be matched to a tick.
    if (keyFields.isEmpty())
        return result;

    // The rights of one account set (or of the form) are asked once per call.
    TField *book = copy->FindField(QStringLiteral("L_ZTBH"));
    QHash<QString, bool> allowedIn;
    // Remembers the answer for each account set, so ticks spread over 4 sets cost 4 look-ups
    // however many they are. Without an account-set column the callers pass an empty id, and the
    // form's rights are held under that one entry.
    auto allowed = [&](const QString &bookId) {
        if (bit == 0)
            return true;
        auto it = allowedIn.constFind(bookId);
        if (it != allowedIn.constEnd())
            return *it;
        const int rights = book ? cbztbh->GetBookGrant(bookId) : kxlib::GetFormGrantFunc(this);
        return *allowedIn.insert(bookId, (rights & bit) != 0);
    };

    // One pass over the copy decides every ticked record, kept by its place in the
    // selection list; locating each ticked id in turn would cost the ticked count times a
    // search, on every idle pass that updates the buttons. -1: not among the records.
    const kxlib::TVariantList *ticked = selected->Selection();
    const int t = ticked->Count();
    std::vector<signed char> decided(size_t(t), -1);
    int found = 0;
    // Stops as soon as every tick is decided, so a few ticks near the top do not cost a walk over
    // the whole list.
    for (copy->First(); !copy->Eof() && found < t; copy->Next()) {
        const int at = ticked->IndexOf(KeyOfCurrent(copy.get(), keyFields));
        // Passes over unticked rows and over further rows with a key already decided. Counting
        // such a repeat in found would end the walk before the other ticks were seen.
        if (at < 0 || decided[size_t(at)] >= 0)
            continue;
        ++found;
        decided[size_t(at)] = allowed(book ? VarToStr(book->Value()) : QString()) ? 1 : 0;
    }

    int a = 0;
    // Collects the allowed keys in the order they were ticked. With 3 ticks decided as 1, -1, 1
    // the array runs from 0 to 3: places 1 and 2 hold the first and third key, place 0 holds 2,
    // and place 3 stays unset. Readers must therefore go by the count at 0, not by the array's
    // size.
    for (int i = 0; i < t; ++i) {
        if (decided[size_t(i)] != 1)
            continue;
        if (a == 0)
            result = VarArrayCreate(0, t);
        result.setElement(++a, ticked->Get(i));
    }
    if (a > 0)
        result.setElement(0, Variant(a));
    return result;
}

void TFrmETFQSXXSZ::MultiSelectActionHandler(TObject *Sender, Variant &ASelects, const QString &act)
{
    // Replaces whatever selection came in by the keys the user may act on; Null if there are none
    // or if the sender is not the selected frame.
    ASelects = CheckActionRights(Sender, act);
}

// ---- action updates ------------------------------------------------------------------------

void TFrmETFQSXXSZ::acOpenUpdate(TObject *Sender)
{
    auto *action = qobject_cast<TAction *>(Sender);
    if (!action)
        return;
    TBaseListFrame *frame = SelectedFrame();
    // Needs exactly one record: the current one, or the single ticked one in multi-select mode.
    // The owner test switches off actions of frames that are not selected.
    action->SetEnabled(frame && action->Owner() == static_cast<TComponent *>(frame) &&
                       RecordsPresent(frame) && (!frame->MultiSelect() || TickedCount(frame) == 1));
}

void TFrmETFQSXXSZ::acAddUpdate(TObject *Sender)
{
    auto *action = qobject_cast<TAction *>(Sender);
    if (!action)
        return;
    TBaseListFrame *frame = SelectedFrame();
    // No record exists yet to judge a new one by, so the combo's own grant decides, and an empty
    // list does not matter.
    action->SetEnabled(frame && action->Owner() == static_cast<TComponent *>(frame) &&
                       (cbztbh->Grant() & kxlib::BookGrantEdit) != 0);
}

// Condenses the combo's keys and their rights into one number, handed to FTickedRights to tell
// whether they changed. Order counts too, since each step multiplies before mixing in the next
// value. Overflow wraps harmlessly in unsigned arithmetic. qHash may be seeded per process, so the
// number must not be stored or compared across runs.
quint64 TFrmETFQSXXSZ::BookGrantState() const
{
    quint64 h = quint64(cbztbh->EntryCount());
    for (int i = 0; i < cbztbh->EntryCount(); ++i) {
        const QString id = cbztbh->KeyOf(i);
        h = h * 1000003u ^ qHash(id);
        h = h * 1000003u ^ quint64(cbztbh->GetBookGrant(id));
    }
    return h;
}

bool TFrmETFQSXXSZ::ActionAllowed(TBaseListFrame *frame, int bit, bool exactlyOne,
                                  const QString &act)
{
    if (!frame || frame != SelectedFrame() || !RecordsPresent(frame))
        return false;
    // Takes its yes or no from CheckActionRights: the count at 0 must be 1 where exactly one
    // record is wanted, otherwise any result but Null will do.
    auto fullCheck = [&] {
        const Variant rights = CheckActionRights(frame, act);
        return exactlyOne ? VarIsArray(rights) && rights.element(0).toInt() == 1
                          : !VarIsNull(rights);
    };
    if (!frame->MultiSelect())
        return fullCheck(); // the current record's rights: one look-up
    // An empty optional means FTickedRights has no answer for this case, and the full check below
    // decides.
    if (const std::optional<bool> kept = FTickedRights.Allowed(frame, bit, exactlyOne, fullCheck))
        return *kept;
    // The full check counts allowed records only: with 5 ticked and 1 of them editable it would
    // say yes to "exactly one". The number of ticks is therefore tested as well, and first, as it
    // saves the walk over the records.
    return (!exactlyOne || TickedCount(frame) == 1) && fullCheck();
}

void TFrmETFQSXXSZ::acEditUpdate(TObject *Sender)
{
    auto *action = qobject_cast<TAction *>(Sender);
    if (!action)
        return;
    // The owner may turn out not to be a frame; ActionAllowed takes the null and also refuses a
    // frame that is not selected.
    auto *frame = dynamic_cast<TBaseListFrame *>(action->Owner());
    action->SetEnabled(ActionAllowed(frame, kxlib::BookGrantEdit, true, QStringLiteral("edit")));
}

void TFrmETFQSXXSZ::acDelUpdate(TObject *Sender)
{
    auto *action = qobject_cast<TAction *>(Sender);
    if (!action)
        return;
    auto *frame = dynamic_cast<TBaseListFrame *>(action->Owner());
    // One deletable record among the ticked ones is enough, because MultiSelectActionHandler hands
    // on only the allowed keys.
    action->SetEnabled(
        ActionAllowed(frame, kxlib::BookGrantDelete, false, QStringLiteral("delete")));
}

void TFrmETFQSXXSZ::acExportUpdate(TObject *Sender)
{
    auto *action = qobject_cast<TAction *>(Sender);
    TBaseListFrame *frame = SelectedFrame();
    if (!action || !frame)
        return;
    // A report action's own work is its execute handler; an assigned one replaces it.
    const bool executes =
        bool(action->OnExecute) || qobject_cast<kxlib::TRepExportAction *>(action) != nullptr;
    action->SetEnabled(RecordsPresent(frame) && executes);
}

void TFrmETFQSXXSZ::acCopyUpdate(TObject *Sender)
{
    auto *action = qobject_cast<TAction *>(Sender);
    TBaseListFrame *frame = SelectedFrame();
    if (!action || !frame)
        return;
    action->SetEnabled(RecordsPresent(frame) && bool(action->OnExecute) &&
                       (!frame->MultiSelect() || TickedCount(frame) > 0) && AnyOtherEditableBook());
}

bool TFrmETFQSXXSZ::AnyOtherEditableBook() const
{
    // The copy's dialog offers only the account sets the user may edit, never the current
    // one: without such a set it would open with nothing to choose.
    const QString current = cbztbh->GetSelectedKey();
    for (int i = 0; i < cbztbh->EntryCount(); ++i) {
        const QString id = cbztbh->KeyOf(i);
        if (!id.isEmpty() && !kxlib::SameBookId(id, current) &&
            (cbztbh->GetBookGrant(id) & kxlib::BookGrantEdit))
            return true;
    }
    return false;
}

void TFrmETFQSXXSZ::acStatusLineUpdate(TObject *)
{
    StatusLine->UpdateFrom(SelectedFrame());
}

// ---- filter bar ----------------------------------------------------------------------------

void TFrmETFQSXXSZ::edtNameChange(TObject *)
{
    StatusLine->SetNote(QString());
    if (TBaseListFrame *frame = SelectedFrame())
        ApplyQuickFilter(frame);
}

void TFrmETFQSXXSZ::edtNameKeyDown(TObject *Sender, Word &Key, TShiftState)
{
    // Key 13 is Enter: it runs the search again although the text has not changed.
    if (Key == 13)
        edtNameChange(Sender);
}

void TFrmETFQSXXSZ::ParamEdtChange(TObject *)
{
    StatusLine->SetNote(QString());
    TBaseListFrame *frame = SelectedFrame();
    if (!frame)
        return;
    frame->RefreshCurrent();
    ApplyQuickFilter(frame);
}

bool TFrmETFQSXXSZ::ShowFilteredNode(TBaseListFrame *frame)
{
    // The search box is what filters the window's list; another filter is not ours to lift.
    const QString text = edtName->Text();
    if (frame != SelectedFrame() || QuickFilterText().isEmpty())
        return false;
    // Keeping the search would leave the record just saved unseen and another one current,
    // for the next 编辑 or 删除 to act on.
    edtName->SetText(QString()); // its change handler takes the filter off
    TDataSet *ds = frame->dsData->DataSet();
    if (ds && ds->Filtered())
        return false;
    StatusLine->SetNote(
        QStringLiteral("刚保存的记录不符合查询内容“%1”，已清除查询内容。").arg(text));
    return true;
}

// Accepts wildcards only at the two ends of the text: "%ab*" passes, "a%b" does not. For a text of
// wildcards alone both loops meet, nothing is left to test and the answer is true.
bool TFrmETFQSXXSZ::QuickFilterExpressible() const
{
    const QString text = edtName->Text();
    auto wild = [](QChar c) { return c == u'%' || c == u'*'; };
    qsizetype b = 0, e = text.size();
    while (b < e && wild(text[b]))
        ++b; // a wildcard typed first widens the search to "contains"
    while (e > b && wild(text[e - 1]))
        --e; // one typed last changes nothing: the pattern ends in a wildcard anyway
    for (qsizetype k = b; k < e; ++k)
        if (wild(text[k]))
            return false;
    return true;
}

// Builds the filter, or an empty text for "no filter" if the box is blank or the kind unknown. For
// the code, "60" becomes vc_qsdm like '60%'; for the name, "ab" becomes vc_qsmc like '%ab%'.
// Blanks around the text only matter for the first test and otherwise stay in the pattern.
QString TFrmETFQSXXSZ::QuickFilterText() const
{
    if (TrimBlanks(edtName->Text()).isEmpty())
        return QString();
    const QString kind = cbbPosType->GetValue();
    QString field;
    if (kind == QLatin1String("1"))
        field = QStringLiteral("vc_qsdm");
    else if (kind == QLatin1String("2"))
        field = QStringLiteral("vc_qsmc");
    else if (kind == QLatin1String("3"))
        field = QStringLiteral("vc_xwhy");
    else
        return QString();
    QString text = edtName->Text();
    // A quote inside the text is doubled so that it does not end the literal: O'N becomes O''N.
    text.replace(QLatin1Char('\''), QStringLiteral("''"));
    const bool wildFirst = text.startsWith(QLatin1Char('%')) || text.startsWith(QLatin1Char('*'));
    if (kind != QLatin1String("2") && !wildFirst)
        return field + QStringLiteral(" like '") + text + QStringLiteral("%'");
    return field + QStringLiteral(" like '%") + text + QStringLiteral("%'");
}

void TFrmETFQSXXSZ::ApplyQuickFilter(TBaseListFrame *frame)
{
    TDataSet *ds = frame && frame->dsData ? frame->dsData->DataSet() : nullptr;
    if (!ds || !ds->Active())
        return;
    // Repaints the grid on every way out from here on, including the early returns and an
    // exception.
    struct Redraw
    {
        TBaseListFrame *frame;
        ~Redraw() { frame->DBGridEh1->update(); }
    } redraw{frame};
    // The rows of the last text that could be searched for stay; the user hears of it
    // once, not with a box on every further keystroke.
    auto refuse = [this](const QString &why) {
        if (FQuickFilterRefused)
            return;
        FQuickFilterRefused = true;
        kxlib::kxMsgBox(why + QStringLiteral("列表仍按上一次的查询内容显示。"),
                        QStringLiteral("查询"), 48);
    };
    const QString pattern = QuickFilterText();
    // Only a text that yields a pattern can be refused; a blank box goes on to switch the filter
    // off.
    if (!pattern.isEmpty() && !QuickFilterExpressible()) {
        refuse(QStringLiteral("查询内容只能在开头或结尾使用通配符“%”或“*”。"));
        return;
    }
    // A search runs over every row: the hourglass shows while it does, not over a message.
    std::optional<TWaitCursor> wait(std::in_place);
    // Both values are kept so that a pattern the data set rejects can be undone below.
    const bool wasFiltered = ds->Filtered();
    const QString before = ds->Filter();
    // The new filter replaces the old one in one step: turning the old one off first would
    // build the list's order once more for nothing.
    if (pattern.isEmpty() || (!wasFiltered && ds->IsEmpty())) {
        // Reached without a pattern, or when an unfiltered list has no rows to search. A filtered
        // list that looks empty does not count, as its filter may be hiding rows the new text
        // would find. The ticks need no pruning, since switching a filter off hides nothing.
        ds->SetFiltered(false);
        FQuickFilterRefused = false;
        return;
    }
    try {
        ds->SetFilter(pattern);
        ds->SetFiltered(true);
    } catch (const std::exception &) {
        // The old pattern goes back before the switch does, so that the rejected one is never
        // turned on again.
        ds->SetFilter(before);
        ds->SetFiltered(wasFiltered);
        wait.reset();
        refuse(QStringLiteral("无法按该查询内容筛选。"));
        return;
    }
    // A search that worked ends the silence: the next text that is refused brings up the message
    // again.
    FQuickFilterRefused = false;
    // Ticks on rows the search hides would be deleted or copied unseen: the selection keeps
    // only what the list shows, as a refresh keeps only what is still there.
    frame->PruneSelection();
    // Comes last, so that the list starts at the first match of the new search.
    ds->First();
}

} // namespace kxmod
