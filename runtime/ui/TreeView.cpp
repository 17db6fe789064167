/*
 * Shows a tree of nodes on a QTreeWidget. A TTreeNode owns one QTreeWidgetItem, and the item
 * carries the node's address, so the shape of the tree lives in Qt and nodes find their parents,
 * children and siblings through it. TTreeNodes attaches and removes nodes and keeps their count
 * and a cached flat order. TTreeView turns the widget's signals into events that a handler can
 * refuse, and undoes a refused change. The FQuiet counter is shared by all three: while it is
 * above zero, selection and expansion changes raise no events.
 */
#include "runtime/ui/TreeView.h"

#include "runtime/ui/ImgList.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QTreeWidget>

namespace kxrt {

namespace {

// Item data slot that holds the node's address as an integer; NodeOf reads it back.
constexpr int kNodeRole = Qt::UserRole + 1;

// Counts the quiet sections of a tree view: no selection or expansion events inside.
class Quiet
{
public:
    explicit Quiet(int &counter)
        : FCounter(counter)
    {
        // A counter rather than a flag lets sections nest, as when a node deletes its children:
        // events return when the outermost section ends.
        ++FCounter;
    }
    ~Quiet() { --FCounter; }
    // A copy would lower the counter a second time.
    Quiet(const Quiet &) = delete;
    Quiet &operator=(const Quiet &) = delete;

private:
    int &FCounter;
};

} // namespace

// --- TTreeNode -------------------------------------------------------------------------------

TTreeNode::TTreeNode(TTreeNodes *owner)
    : FOwner(owner)
    , FItem(new QTreeWidgetItem)
{
    FItem->setData(0, kNodeRole, QVariant::fromValue(quintptr(this)));
}

TTreeNode::~TTreeNode()
{
    if (FAttached && FOwner) {
        TTreeView *view = FOwner->Owner();
        Quiet quiet(view->FQuiet);
        // Children go through their nodes and before this item. QTreeWidgetItem deletes its child
        // items itself, so the other order would leave child nodes with dangling FItem pointers. A
        // child's destructor takes its item out of this one, which is what ends the loop.
        while (FItem->childCount() > 0)
            delete FOwner->NodeOf(FItem->child(FItem->childCount() - 1));
        // Only attached nodes come here, since AddNode counts a node when it attaches it.
        --FOwner->FCount;
        FOwner->Invalidate();
    }
    delete FItem; // takes the item out of the tree widget
}

TTreeView *TTreeNode::TreeView() const
{
    return FOwner ? FOwner->Owner() : nullptr;
}

QString TTreeNode::Text() const
{
    return FItem->text(0);
}

void TTreeNode::SetText(const QString &text)
{
    FItem->setText(0, text);
}

void TTreeNode::SetImageIndex(int i)
{
    FImageIndex = i;
    if (TTreeView *v = TreeView())
        v->UpdateIcon(this);
}

void TTreeNode::SetSelectedIndex(int i)
{
    FSelectedIndex = i;
    if (TTreeView *v = TreeView())
        v->UpdateIcon(this);
}

// Null for a top-level node, whose item has no parent item.
TTreeNode *TTreeNode::Parent() const
{
    return FOwner ? FOwner->NodeOf(FItem->parent()) : nullptr;
}

int TTreeNode::Count() const
{
    return FItem->childCount();
}

TTreeNode *TTreeNode::Item(int index) const
{
    if (index < 0 || index >= FItem->childCount() || !FOwner)
        return nullptr;
    return FOwner->NodeOf(FItem->child(index));
}

int TTreeNode::Index() const
{
    if (QTreeWidgetItem *p = FItem->parent())
        return p->indexOfChild(FItem);
    if (QTreeWidget *t = FItem->treeWidget())
        return t->indexOfTopLevelItem(FItem);
    // A node that is not attached has no position.
    return -1;
}

int TTreeNode::Level() const
{
    int level = 0;
    for (QTreeWidgetItem *p = FItem->parent(); p; p = p->parent())
        ++level;
    return level;
}

int TTreeNode::AbsoluteIndex() const
{
    if (!FOwner || !FAttached)
        return -1;
    // Nodes before this one: every node before its ancestors' and its own position, plus
    // the ancestors themselves.
    int index = 0;
    // In a tree A (A1, A2), B: for A2 the sibling A1 adds 1 and the parent A adds 1, giving 2; for
    // B the sibling A adds 1 + 2 = 3. These are the indexes TTreeNodes::Item takes. Nothing is
    // cached, so a call counts the subtrees of earlier siblings anew.
    const TTreeNode *n = this;
    while (n) {
        const TTreeNode *parent = n->Parent();
        for (const TTreeNode *s = n->GetPrevSibling(); s; s = s->GetPrevSibling())
            index += 1 + s->DescendantCount();
        if (parent)
            index += 1;
        n = parent;
    }
    return index;
}

int TTreeNode::DescendantCount() const
{
    int n = 0;
    for (int i = 0; i < Count(); ++i)
        n += 1 + Item(i)->DescendantCount();
    return n;
}

TTreeNode *TTreeNode::GetNextSibling() const
{
    const int i = Index();
    if (i < 0 || !FOwner)
        return nullptr;
    // For the last sibling i + 1 is out of range, and Item or TopLevelItem returns null.
    if (TTreeNode *p = Parent())
        return p->Item(i + 1);
    return FOwner->TopLevelItem(i + 1);
}

TTreeNode *TTreeNode::GetPrevSibling() const
{
    const int i = Index();
    if (i <= 0 || !FOwner)
        return nullptr;
    if (TTreeNode *p = Parent())
        return p->Item(i - 1);
    return FOwner->TopLevelItem(i - 1);
}

bool TTreeNode::Expanded() const
{
    return FItem->isExpanded();
}

void TTreeNode::SetExpanded(bool v)
{
    FItem->setExpanded(v);
}

void TTreeNode::Expand(bool recurse)
{
    // The node opens before its children are counted, so children that an expand handler adds are
    // reached too.
    SetExpanded(true);
    if (recurse)
        for (int i = 0; i < Count(); ++i)
            Item(i)->Expand(true);
}

// Without recurse the children keep their own state and show it again at the next expansion.
void TTreeNode::Collapse(bool recurse)
{
    if (recurse)
        for (int i = 0; i < Count(); ++i)
            Item(i)->Collapse(true);
    SetExpanded(false);
}

bool TTreeNode::Selected() const
{
    TTreeView *v = TreeView();
    return v && v->Selected() == this;
}

void TTreeNode::SetSelected(bool v)
{
    if (TTreeView *view = TreeView()) {
        // Passing false clears the selection only if this node holds it; another selected node is
        // left alone.
        if (v)
            view->SetSelected(this);
        else if (Selected())
            view->SetSelected(nullptr);
    }
}

// The node is destroyed on return and must not be used again.
void TTreeNode::Delete()
{
    if (FOwner)
        FOwner->Delete(this);
    else
        delete this;
}

// --- TTreeNodes ------------------------------------------------------------------------------

TTreeNodes::TTreeNodes(TTreeView *owner)
    : FOwner(owner)
{}

TTreeNodes::~TTreeNodes()
{
    // Clear works on the view's tree widget, so this must run while that widget still exists.
    Clear();
}

QTreeWidget *TTreeNodes::Tree() const
{
    return FOwner->FTree;
}

TTreeNode *TTreeNodes::NodeOf(const QTreeWidgetItem *item) const
{
    if (!item)
        return nullptr;
    return reinterpret_cast<TTreeNode *>(item->data(0, kNodeRole).value<quintptr>());
}

// Walks the tree with a stack, parents before children. Items are pushed last to first so that the
// first is popped first: for A (A1, A2), B the stack starts as B, A; popping A pushes A2, A1, and
// the result is A, A1, A2, B.
std::vector<TTreeNode *> TTreeNodes::AllNodes() const
{
    std::vector<TTreeNode *> out;
    out.reserve(size_t(FCount));
    std::vector<QTreeWidgetItem *> stack;
    QTreeWidget *t = Tree();
    for (int i = t->topLevelItemCount() - 1; i >= 0; --i)
        stack.push_back(t->topLevelItem(i));
    while (!stack.empty()) {
        QTreeWidgetItem *item = stack.back();
        stack.pop_back();
        out.push_back(NodeOf(item));
        for (int i = item->childCount() - 1; i >= 0; --i)
            stack.push_back(item->child(i));
    }
    return out;
}

TTreeNode *TTreeNodes::Item(int index) const
{
    if (index < 0 || index >= FCount)
        return nullptr;
    // The flat order is built on the first access after a change, so a loop over the indexes costs
    // one walk. Code that attaches or removes nodes must therefore call Invalidate() and keep
    // FCount equal to the number of nodes in the tree.
    if (!FOrderValid) {
        FOrder = AllNodes();
        FOrderValid = true;
    }
    return FOrder[size_t(index)];
}

TTreeNode *TTreeNodes::GetFirstNode() const
{
    return TopLevelItem(0);
}

int TTreeNodes::TopLevelCount() const
{
    return Tree()->topLevelItemCount();
}

TTreeNode *TTreeNodes::TopLevelItem(int index) const
{
    if (index < 0 || index >= Tree()->topLevelItemCount())
        return nullptr;
    return NodeOf(Tree()->topLevelItem(index));
}

TTreeNode *TTreeNodes::MakeNode()
{
    // A factory may return null to get a plain node. A node it makes must have this object as its
    // owner, or AddNode deletes it and returns null.
    TTreeNode *node = FFactory ? FFactory(this) : nullptr;
    return node ? node : new TTreeNode(this);
}

TTreeNode *TTreeNodes::Add(TTreeNode *sibling, const QString &text)
{
    return AddNode(MakeNode(), sibling, text, nullptr, naAdd);
}

TTreeNode *TTreeNodes::AddObject(TTreeNode *sibling, const QString &text, void *data)
{
    return AddNode(MakeNode(), sibling, text, data, naAdd);
}

TTreeNode *TTreeNodes::AddFirst(TTreeNode *sibling, const QString &text)
{
    return AddNode(MakeNode(), sibling, text, nullptr, naAddFirst);
}

TTreeNode *TTreeNodes::AddChild(TTreeNode *parent, const QString &text)
{
    return AddNode(MakeNode(), parent, text, nullptr, naAddChild);
}

TTreeNode *TTreeNodes::AddChildObject(TTreeNode *parent, const QString &text, void *data)
{
    return AddNode(MakeNode(), parent, text, data, naAddChild);
}

TTreeNode *TTreeNodes::AddChildFirst(TTreeNode *parent, const QString &text)
{
    return AddNode(MakeNode(), parent, text, nullptr, naAddChildFirst);
}

TTreeNode *TTreeNodes::Insert(TTreeNode *sibling, const QString &text)
{
    return AddNode(MakeNode(), sibling, text, nullptr, naInsert);
}

// Takes over the node: a refused one is deleted, so the caller must go on with the returned
// pointer. A node that is already attached is returned as it is and not moved. A null relative
// means the top level.
TTreeNode *TTreeNodes::AddNode(TTreeNode *node, TTreeNode *relative, const QString &text,
                               void *data, TNodeAttachMode mode)
{
    if (!node || node->FAttached)
        return node;
    // Nodes of another tree, or a relative that is not in this tree, are refused.
    if (node->FOwner != this || (relative && (relative->FOwner != this || !relative->FAttached))) {
        delete node;
        return nullptr;
    }
    node->FItem->setText(0, text);
    node->FData = data;
    QTreeWidgetItem *parent = nullptr;
    int index = 0;
    // In the child modes relative is the parent; in the others it is a sibling, whose parent is
    // used. With top-level nodes X and Y and Y as relative, naInsert gives index 1, naAdd 2 and
    // naAddFirst 0. naInsert without a sibling appends.
    switch (mode) {
    case naAddChild:
    case naAddChildFirst:
        parent = relative ? relative->FItem : nullptr;
        index = mode == naAddChildFirst ? 0
                : parent                ? parent->childCount()
                                        : Tree()->topLevelItemCount();
        break;
    case naAdd:
    case naAddFirst:
    case naInsert:
        parent = relative ? relative->FItem->parent() : nullptr;
        if (mode == naAddFirst)
            index = 0;
        else if (mode == naInsert && relative)
            index = relative->Index();
        else
            index = parent ? parent->childCount() : Tree()->topLevelItemCount();
        break;
    }
    // Whatever the insertion does to the current item raises no event.
    Quiet quiet(FOwner->FQuiet);
    if (parent)
        parent->insertChild(index, node->FItem);
    else
        Tree()->insertTopLevelItem(index, node->FItem);
    // Must be set before UpdateIcon, which ignores a node that is not attached.
    node->FAttached = true;
    ++FCount;
    Invalidate();
    FOwner->UpdateIcon(node);
    return node;
}

void TTreeNodes::Delete(TTreeNode *node)
{
    if (!node || node->FOwner != this)
        return;
    // The destructor's own quiet section ends before it deletes the item, and removing the current
    // item moves the selection. This one covers the whole deletion, so no OnChanging or OnChange
    // is raised for it.
    Quiet quiet(FOwner->FQuiet);
    delete node;
}

void TTreeNodes::Clear()
{
    Quiet quiet(FOwner->FQuiet);
    QTreeWidget *t = Tree();
    // Deleting a top-level node deletes its subtree, so this loop reaches the whole tree.
    while (t->topLevelItemCount() > 0)
        delete NodeOf(t->topLevelItem(t->topLevelItemCount() - 1));
    FCount = 0;
    Invalidate();
}

void TTreeNodes::BeginUpdate()
{
    // Calls nest: painting stops at the first BeginUpdate and resumes at the EndUpdate that
    // matches it.
    if (FUpdateCount++ == 0)
        Tree()->setUpdatesEnabled(false);
}

void TTreeNodes::EndUpdate()
{
    // An EndUpdate without a BeginUpdate is ignored, which keeps the counter from going below
    // zero.
    if (FUpdateCount == 0)
        return;
    if (--FUpdateCount == 0)
        Tree()->setUpdatesEnabled(true);
}

// --- TTreeView -------------------------------------------------------------------------------

TTreeView::TTreeView(TComponent *owner)
    : TWinControl(owner)
    , FTree(new QTreeWidget)
{
    FTree->setColumnCount(1);
    FTree->header()->hide();
    FTree->setSelectionMode(QAbstractItemView::SingleSelection);
    FTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Created before the signals are connected, because their handlers go through FItems.
    FItems = std::make_unique<TTreeNodes>(this);
    SetNativeWindow(FTree);
    // Mouse events of a scroll area arrive at its viewport, the widget NativeEvent looks for.
    WatchWidget(FTree->viewport());
    SetTabStop(true);
    SetColor(clWindow);
    resize(121, 97);
    connect(FTree, &QTreeWidget::currentItemChanged, this, &TTreeView::CurrentItemChanged);
    connect(FTree, &QTreeWidget::itemExpanded, this, &TTreeView::ItemExpanded);
    connect(FTree, &QTreeWidget::itemCollapsed, this, &TTreeView::ItemCollapsed);
    // A click on a node: the mouse press is checked before the view moves the selection,
    // so that a refused change leaves no trace.
    connect(FTree, &QTreeWidget::itemClicked, this, [this] { Click(); });
}

TTreeView::~TTreeView()
{
    // Raised for good, as the handlers must not run any more: reset() makes FItems null before it
    // deletes the nodes, and removing their items still emits signals. Selected() tests FItems for
    // the same reason.
    ++FQuiet;
    FItems.reset();
    DestroyComponents();
}

TTreeNode *TTreeView::Selected() const
{
    return FItems ? FItems->NodeOf(FTree->currentItem()) : nullptr;
}

// False when the change did not take. setCurrentItem runs CurrentItemChanged before it returns,
// and a refusal there has already put the old item back.
bool TTreeView::SetSelected(TTreeNode *node)
{
    FTree->setCurrentItem(node ? node->FItem : nullptr);
    return Selected() == node;
}

void TTreeView::SetImages(TImageList *images)
{
    FImages = images;
    if (images)
        FTree->setIconSize(QSize(images->Width(), images->Height()));
    // Runs for null images too, and UpdateIcon then clears the icons.
    for (TTreeNode *n : FItems->AllNodes())
        UpdateIcon(n);
}

int TTreeView::Indent() const
{
    return FTree->indentation();
}

void TTreeView::SetIndent(int i)
{
    FTree->setIndentation(std::max(0, i));
}

void TTreeView::SetReadOnly(bool v)
{
    FReadOnly = v;
}

bool TTreeView::ShowRoot() const
{
    return FTree->rootIsDecorated();
}

void TTreeView::SetShowRoot(bool v)
{
    FTree->setRootIsDecorated(v);
}

// The list is taken before the first node opens, so nodes that a handler adds meanwhile are not
// expanded. Nodes without children are skipped and raise no events.
void TTreeView::FullExpand()
{
    for (TTreeNode *n : FItems->AllNodes())
        if (n->HasChildren())
            n->SetExpanded(true);
}

void TTreeView::FullCollapse()
{
    for (TTreeNode *n : FItems->AllNodes())
        n->SetExpanded(false);
}

TTreeNode *TTreeView::GetNodeAt(int x, int y) const
{
    // itemAt expects viewport coordinates, while x and y are relative to this control.
    const QPoint p = FTree->viewport()->mapFrom(this, QPoint(x, y));
    return FItems->NodeOf(FTree->itemAt(p));
}

// Without a handler the answer is yes; a handler refuses by setting allow to false. CanExpand and
// CanCollapse work the same way.
bool TTreeView::CanChange(TTreeNode *node)
{
    bool allow = true;
    OnChanging(this, node, allow);
    return allow;
}

void TTreeView::Change(TTreeNode *node)
{
    OnChange(this, node);
}

bool TTreeView::CanExpand(TTreeNode *node)
{
    bool allow = true;
    OnExpanding(this, node, allow);
    return allow;
}

bool TTreeView::CanCollapse(TTreeNode *node)
{
    bool allow = true;
    OnCollapsing(this, node, allow);
    return allow;
}

void TTreeView::CurrentItemChanged(QTreeWidgetItem *current, QTreeWidgetItem *previous)
{
    if (FQuiet > 0)
        return;
    TTreeNode *node = FItems->NodeOf(current);
    // A press that NativeEvent has approved is not asked about again, so OnChanging runs once for
    // a click. Keyboard moves and SetSelected arrive unapproved and are asked about here, after
    // the widget has already moved.
    const bool approved = current && current == FApproved;
    FApproved = nullptr;
    if (!approved && !CanChange(node)) {
        // Putting the old item back emits this same signal; the quiet section keeps it from asking
        // again.
        Quiet quiet(FQuiet);
        FTree->setCurrentItem(previous);
        return;
    }
    // Both icons depend on which item is current, so the old and the new node are refreshed before
    // OnChange runs.
    if (TTreeNode *old = FItems->NodeOf(previous))
        UpdateIcon(old);
    if (node)
        UpdateIcon(node);
    Change(node);
}

bool TTreeView::NativeEvent(QObject *watched, QEvent *e)
{
    if (watched != FTree->viewport() ||
        (e->type() != QEvent::MouseButtonPress && e->type() != QEvent::MouseButtonDblClick))
        return false;
    // Ask before the view moves its selection: a refused click must not even highlight.
    const QPoint pos = static_cast<QMouseEvent *>(e)->position().toPoint();
    QTreeWidgetItem *target = FTree->itemAt(pos);
    // A press on the expand button of a row is no choice of that row.
    if (!target || target == FTree->currentItem() || FQuiet > 0 ||
        !FTree->visualItemRect(target).contains(pos))
        return false;
    if (!CanChange(FItems->NodeOf(target)))
        return true;
    // Remembered for CurrentItemChanged, which runs when the view handles this press.
    FApproved = target;
    return false;
}

void TTreeView::ItemExpanded(QTreeWidgetItem *item)
{
    if (FQuiet > 0)
        return;
    TTreeNode *node = FItems->NodeOf(item);
    // The signal comes after the item has opened, so a refusal closes it again, quietly, or the
    // closing would raise OnCollapsing and OnCollapsed.
    if (!CanExpand(node)) {
        Quiet quiet(FQuiet);
        item->setExpanded(false);
        return;
    }
    OnExpanded(this, node);
}

void TTreeView::ItemCollapsed(QTreeWidgetItem *item)
{
    if (FQuiet > 0)
        return;
    TTreeNode *node = FItems->NodeOf(item);
    // The mirror case: a refused collapse opens the item again without raising the expand events.
    if (!CanCollapse(node)) {
        Quiet quiet(FQuiet);
        item->setExpanded(true);
        return;
    }
    OnCollapsed(this, node);
}

void TTreeView::UpdateIcon(TTreeNode *node)
{
    if (!node || !node->FAttached)
        return;
    // The selected image applies only while the node is current and has one. With image 2 and
    // selected image 5 the index is 5 while current and 2 otherwise; with selected image -1 it
    // stays 2.
    const bool selected = FTree->currentItem() == node->FItem;
    const int index =
        selected && node->FSelectedIndex >= 0 ? node->FSelectedIndex : node->FImageIndex;
    node->FItem->setIcon(0, FImages ? FImages->GetIcon(index) : QIcon());
}

} // namespace kxrt
