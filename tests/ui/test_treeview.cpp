// Tree view: own node class, selection events with veto, refused collapsing, quiet removal.

#include "runtime/ui/Forms.h"
#include "runtime/ui/TreeView.h"
#include "tests/support/TestSupport.h"

#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace kxrt;

namespace {

// Checks a tree view whose leaves are objects of a derived node class and whose handlers can
// refuse selecting and collapsing. The fixture fills the tree with one category and two leaves,
// installs the handlers, shows the form and empties the log, so a test sees only its own events.
// Tests then act by mouse or by code and compare the log in exact order. The derived node counts
// destructor runs in a static member that outlives a single test, so it has to be zeroed before it
// is read.
struct TLeafNode : TTreeNode
{
    using TTreeNode::TTreeNode;
    int leafData = 0;
    ~TLeafNode() override { ++destroyed; }
    static inline int destroyed = 0;
};

// Built anew for each test. The node pointers are plain references into the tree and are valid
// only until their node is deleted.
struct TreeFixture : ::testing::Test
{
    TForm form;
    TTreeView *tree = new TTreeView(&form);
    TTreeNode *category = nullptr;
    TLeafNode *leaf1 = nullptr;
    TLeafNode *leaf2 = nullptr;
    QStringList log;

    void SetUp() override
    {
        tree->SetParent(&form);
        tree->SetBounds(0, 0, 200, 200);
        TTreeNodes *items = tree->Items();
        items->BeginUpdate();
        category = items->AddChild(nullptr, "Category");
        // A node of a derived class is constructed by the caller against the node list and gets
        // its place only through AddNode. AddChild makes a plain node, which is how the handler
        // below tells the category from a leaf.
        leaf1 = new TLeafNode(items);
        leaf1->leafData = 1;
        items->AddNode(leaf1, category, "Leaf 1", nullptr, naAddChild);
        leaf2 = new TLeafNode(items);
        // naAdd makes the new node a sibling of the one given, so this leaf lands under the
        // category too.
        items->AddNode(leaf2, leaf1, "Leaf 2", nullptr, naAdd);
        items->EndUpdate();
        // Expanded before the collapse handler exists; the leaves must be visible to be clicked.
        tree->FullExpand();
        // Only leaves can be selected; nothing collapses.
        tree->OnChanging = TTVChangingEvent(&form, [this](QObject *, TTreeNode *n, bool &allow) {
            // The cast also yields null for a null node, so moving to no selection is refused as
            // well.
            allow = dynamic_cast<TLeafNode *>(n) != nullptr;
            log << "changing " + (n ? n->Text() : "-") + (allow ? "" : " refused");
        });
        tree->OnChange = TTVChangedEvent(
            &form, [this](QObject *, TTreeNode *n) { log << "change " + (n ? n->Text() : "-"); });
        tree->OnCollapsing =
            TTVCollapsingEvent(&form, [](QObject *, TTreeNode *, bool &allow) { allow = false; });
        kxtest::ShowActive(&form);
        log.clear(); // the view may try to make its first node current when it gets the focus
    }

    QPoint centerOf(TTreeNode *n) const
    {
        // The rectangle is in viewport coordinates, so clicks at this point must be sent to
        // viewport() and not to the tree widget.
        return tree->TreeWidget()->visualItemRect(n->ItemWidget()).center();
    }
};

} // namespace

TEST_F(TreeFixture, StructureAndOwnNodeClass)
{
    EXPECT_EQ(tree->Items()->Count(), 3);
    EXPECT_EQ(category->Count(), 2);
    EXPECT_EQ(leaf2->Parent(), category);
    EXPECT_EQ(leaf2->Index(), 1);
    EXPECT_EQ(leaf2->Level(), 1);
    EXPECT_EQ(tree->Items()->Item(2), leaf2);
    EXPECT_EQ(leaf1->GetNextSibling(), leaf2);
    EXPECT_EQ(dynamic_cast<TLeafNode *>(tree->Items()->Item(1))->leafData, 1);
    EXPECT_TRUE(category->Expanded());

    // Absolute indexes follow insertions in the middle.
    TTreeNode *first = tree->Items()->AddChildFirst(category, "Leaf 0");
    // Becomes a sibling of the category at top level. Its absolute index is 4, after the category,
    // Leaf 0 and the two older leaves, and it is not among the three descendants counted below.
    TTreeNode *top = tree->Items()->Add(category, "Other");
    EXPECT_EQ(tree->Items()->Item(1), first);
    EXPECT_EQ(tree->Items()->Item(4), top);
    for (int i = 0; i < tree->Items()->Count(); ++i)
        EXPECT_EQ(tree->Items()->Item(i)->AbsoluteIndex(), i);
    EXPECT_EQ(category->DescendantCount(), 3);
}

TEST_F(TreeFixture, ChangingCanVetoByClickAndByCode)
{
    QTest::mouseClick(tree->TreeWidget()->viewport(), Qt::LeftButton, {}, centerOf(leaf1));
    EXPECT_EQ(tree->Selected(), leaf1);
    QTest::mouseClick(tree->TreeWidget()->viewport(), Qt::LeftButton, {}, centerOf(category));
    EXPECT_EQ(tree->Selected(), leaf1) << "refused: the old node stays selected";
    EXPECT_FALSE(category->ItemWidget()->isSelected()) << "and the refused node is not highlighted";
    EXPECT_FALSE(tree->SetSelected(category));
    EXPECT_TRUE(tree->SetSelected(leaf2));
    // A refused attempt logs "changing" without a "change" after it. Category appears twice, once
    // for the click and once for SetSelected.
    EXPECT_EQ(log, (QStringList{"changing Leaf 1", "change Leaf 1", "changing Category refused",
                                "changing Category refused", "changing Leaf 2", "change Leaf 2"}));
}

TEST_F(TreeFixture, CollapsingCanBeRefused)
{
    category->Collapse(false);
    EXPECT_TRUE(category->Expanded());
    // An empty event takes the handler away; with nothing to refuse it, the same call now
    // collapses.
    tree->OnCollapsing = TTVCollapsingEvent();
    category->Collapse(false);
    EXPECT_FALSE(category->Expanded());
}

TEST_F(TreeFixture, RemovingNodesIsQuietAndFreesThem)
{
    // The node to be deleted is the selected one, so its removal also ends the selection, and even
    // that must log nothing.
    tree->SetSelected(leaf1);
    log.clear();
    TLeafNode::destroyed = 0;
    leaf1->Delete();
    EXPECT_EQ(TLeafNode::destroyed, 1);
    EXPECT_EQ(tree->Items()->Count(), 2);
    // Frees the category and the second leaf, but only the leaf adds to the counter.
    tree->Items()->Clear();
    EXPECT_EQ(TLeafNode::destroyed, 2);
    EXPECT_EQ(tree->Items()->Count(), 0);
    EXPECT_TRUE(log.isEmpty()) << log.join(", ").toStdString();
    EXPECT_EQ(tree->Selected(), nullptr);
}
