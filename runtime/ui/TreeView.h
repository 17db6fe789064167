#pragma once

// The tree view, its nodes and node list.
//
// A TTreeNode stands for one QTreeWidgetItem of the view's native tree. The node list
// (Items) owns the nodes; a node class of one's own derives from TTreeNode, is created with
// `new TMyNode(tree->Items())` and attached with AddNode, or comes from the list's node
// factory for Add/AddChild. Selection changes ask OnChanging first (AllowChange = false
// keeps the old node selected) and report OnChange afterwards; collapsing and expanding ask
// OnCollapsing/OnExpanding likewise. Removing nodes raises no selection events.

#include "runtime/ui/Control.h"
#include "runtime/ui/ImgList.h"

#include <functional>
#include <memory>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;

namespace kxrt {

class TImageList;
class TTreeNodes;
class TTreeView;

enum TNodeAttachMode { naAdd, naAddFirst, naAddChild, naAddChildFirst, naInsert };

class TTreeNode
{
public:
    explicit TTreeNode(TTreeNodes *owner);
    virtual ~TTreeNode();
    TTreeNode(const TTreeNode &) = delete;
    TTreeNode &operator=(const TTreeNode &) = delete;

    TTreeNodes *Owner() const { return FOwner; }
    TTreeView *TreeView() const;
    QString Text() const;
    void SetText(const QString &text);
    void *Data() const { return FData; }
    void SetData(void *data) { FData = data; }
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int i);
    int SelectedIndex() const { return FSelectedIndex; }
    void SetSelectedIndex(int i);

    TTreeNode *Parent() const;
    int Count() const;
    TTreeNode *Item(int index) const;
    bool HasChildren() const { return Count() > 0; }
    int Index() const; // among its siblings
    int Level() const; // 0 for a top-level node
    int AbsoluteIndex() const;
    int DescendantCount() const; // children, grandchildren ...
    TTreeNode *GetFirstChild() const { return Item(0); }
    TTreeNode *GetLastChild() const { return Item(Count() - 1); }
    TTreeNode *GetNextSibling() const;
    TTreeNode *GetPrevSibling() const;

    bool Expanded() const;
    void SetExpanded(bool v);
    void Expand(bool recurse);
    void Collapse(bool recurse);
    bool Selected() const;
    void SetSelected(bool v);
    // Frees the node and its children.
    void Delete();

    QTreeWidgetItem *ItemWidget() const { return FItem; }

private:
    friend class TTreeNodes;
    friend class TTreeView;
    TTreeNodes *FOwner;     // not owned
    QTreeWidgetItem *FItem; // owned until attached, then the tree widget's
    void *FData = nullptr;
    int FImageIndex = -1;
    int FSelectedIndex = -1;
    bool FAttached = false;
};

class TTreeNodes
{
public:
    explicit TTreeNodes(TTreeView *owner);
    ~TTreeNodes();
    TTreeNodes(const TTreeNodes &) = delete;
    TTreeNodes &operator=(const TTreeNodes &) = delete;

    TTreeView *Owner() const { return FOwner; }
    // Nodes in the tree (every depth).
    int Count() const { return FCount; }
    // The node at an absolute index (depth first); null when out of range.
    TTreeNode *Item(int index) const;
    // Every node, depth first, in one walk.
    std::vector<TTreeNode *> AllNodes() const;
    TTreeNode *GetFirstNode() const;
    int TopLevelCount() const;
    TTreeNode *TopLevelItem(int index) const;

    // Add: last sibling of `sibling` (top level when null); AddChild: last child of
    // `parent` (top level when null); Insert: before `sibling`.
    TTreeNode *Add(TTreeNode *sibling, const QString &text);
    TTreeNode *AddObject(TTreeNode *sibling, const QString &text, void *data);
    TTreeNode *AddFirst(TTreeNode *sibling, const QString &text);
    TTreeNode *AddChild(TTreeNode *parent, const QString &text);
    TTreeNode *AddChildObject(TTreeNode *parent, const QString &text, void *data);
    TTreeNode *AddChildFirst(TTreeNode *parent, const QString &text);
    TTreeNode *Insert(TTreeNode *sibling, const QString &text);
    // Attaches a node made by the caller (a node class of its own) and takes it over.
    TTreeNode *AddNode(TTreeNode *node, TTreeNode *relative, const QString &text, void *data,
                       TNodeAttachMode mode);
    void Delete(TTreeNode *node);
    void Clear();

    // Redrawing is suspended until the outermost EndUpdate.
    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return FUpdateCount; }

    // Makes the nodes for Add/AddChild (a TTreeNode by default).
    using TNodeFactory = std::function<TTreeNode *(TTreeNodes *nodes)>;
    void SetNodeFactory(TNodeFactory factory) { FFactory = std::move(factory); }

    TTreeNode *NodeOf(const QTreeWidgetItem *item) const;

private:
    friend class TTreeNode;
    friend class TTreeView;
    TTreeNode *MakeNode();
    void Detach(TTreeNode *node);
    QTreeWidget *Tree() const;

    void Invalidate() { FOrderValid = false; }

    TTreeView *FOwner; // not owned
    TNodeFactory FFactory;
    // Depth-first order, kept between structure changes so that Item(i) in a loop over all
    // nodes stays linear.
    mutable std::vector<TTreeNode *> FOrder;
    mutable bool FOrderValid = false;
    int FCount = 0;
    int FUpdateCount = 0;
};

class TTreeView : public TWinControl
{
    Q_OBJECT
    Q_PROPERTY(int Color READ Color WRITE SetColor)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)

public:
    explicit TTreeView(TComponent *owner = nullptr);
    ~TTreeView() override;

    TTreeNodes *Items() const { return FItems.get(); }
    TTreeNode *Selected() const;
    // Asks OnChanging like a user's choice; false when it was refused.
    bool SetSelected(TTreeNode *node);
    TImageList *Images() const { return FImages; }
    void SetImages(TImageList *images);
    int Indent() const;
    void SetIndent(int i);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool v);
    bool ShowRoot() const;
    void SetShowRoot(bool v);
    bool ShowLines() const { return FShowLines; }
    void SetShowLines(bool v) { FShowLines = v; }
    void FullExpand();
    void FullCollapse();
    TTreeNode *GetNodeAt(int x, int y) const;
    bool ClicksOnMouseUp() const override { return false; } // clicks come per node
    QTreeWidget *TreeWidget() const { return FTree; }

    TTVChangedEvent OnChange;
    TTVChangingEvent OnChanging;
    TTVExpandingEvent OnExpanding;
    TTVCollapsingEvent OnCollapsing;
    TTVExpandedEvent OnExpanded, OnCollapsed;

protected:
    virtual bool CanChange(TTreeNode *node);
    virtual void Change(TTreeNode *node);
    virtual bool CanExpand(TTreeNode *node);
    virtual bool CanCollapse(TTreeNode *node);
    bool NativeEvent(QObject *watched, QEvent *e) override;

private:
    friend class TTreeNodes;
    friend class TTreeNode;
    void CurrentItemChanged(QTreeWidgetItem *current, QTreeWidgetItem *previous);
    void ItemExpanded(QTreeWidgetItem *item);
    void ItemCollapsed(QTreeWidgetItem *item);
    void UpdateIcon(TTreeNode *node);

    QTreeWidget *FTree; // owned (native window)
    std::unique_ptr<TTreeNodes> FItems;
    QPointer<TImageList> FImages;
    bool FReadOnly = false;
    bool FShowLines = true;
    // Set while the view itself moves the selection or the expansion (a refused change is
    // undone, nodes are removed): no events then.
    int FQuiet = 0;
    QTreeWidgetItem *FApproved = nullptr; // a click's target that OnChanging already allowed
};

} // namespace kxrt
