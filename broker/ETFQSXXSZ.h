#pragma once

// The module's main window: a toolbar, the filter bar (account set, search text, search
// field), a navigation tree whose leaves make their list frame on first selection, and the
// client area where the selected leaf's frame is shown. It binds the toolbar to the frame's
// actions, decides from the user's rights which of them are enabled, gives the frame its
// account-set context and narrows the grid by the search text.
//
// Ownership: the window owns every component of its form, the print and export actions and
// the list frames of its leaves (the frames outlive the tree's nodes, which only point to
// them).

#include "broker/ETFQSXXSZ_List.h"
#include "broker/ETFQSXXSZ_Rights.h"
#include "broker/ETFQSXXSZ_Status.h"
#include "runtime/ui/ComCtrls.h"
#include "runtime/ui/ExtCtrls.h"
#include "runtime/ui/Forms.h"
#include "runtime/ui/Messages.h"
#include "runtime/ui/StdCtrls.h"
#include "runtime/ui/TreeView.h"

#include <QPointer>
#include <QUuid>

namespace kxlib {
class TkxComboBook;
class TkxComboBoxValue;
class TRepExportExcel;
class TRepPrintAction;
} // namespace kxlib

namespace kxmod {

// The window's interface for the host, {49ABFB68-728E-467A-95FF-FA0C042DD4B4}. The reference
// count does not govern the window's life: the host (or the application object) frees it.
class IFrmETFQSXXSZHost
{
public:
    static QUuid IID() { return QUuid(QStringLiteral("{49ABFB68-728E-467A-95FF-FA0C042DD4B4}")); }
    virtual long QueryInterface(const QUuid &iid, void **object) = 0;
    virtual unsigned AddRef() = 0;
    virtual unsigned Release() = 0;
    // Answers 0; what it means is the host's business.
    virtual int GetFormState() = 0;
    // Fills the navigation tree again.
    virtual void RebuildNavigation() = 0;

protected:
    ~IFrmETFQSXXSZHost() = default;
};

// Frame factories have the form of SHOW_ETFQSXXSZList.
using TFrameFactory = TBaseListFrame *(*)(kxrt::TWinControl *parent, int data, TGetParamsCode code,
                                          void *object);

// A node of the navigation tree: a category (no factory) or a leaf.
class TYwlbNode : public kxrt::TTreeNode
{
public:
    using kxrt::TTreeNode::TTreeNode;
    int FLeafData = 0;
    TFrameFactory FFrameFactory = nullptr;
    QPointer<TBaseListFrame> FFrame; // owned by the window, made once for the leaf
};

// The smallest client area: the filter bar's last control ends at 586 and the toolbar's last
// button at 505; toolbar 58 + filter bar 42 + the grid's titles and six rows with its
// scroll bar (157) + the status line 22.
inline constexpr int MinClientWidth = 600;
inline constexpr int MinClientHeight = 280;

inline constexpr unsigned WM_SELECTFIRSTLEAF = 1123; // WM_USER + 99
inline constexpr unsigned WM_SELECTBOOK = 1594;      // WM_USER + 570
inline constexpr kxrt::WPARAM SelectBookCommand = 9999;

class TFrmETFQSXXSZ : public kxrt::TForm, public IFrmETFQSXXSZHost
{
    Q_OBJECT

public:
    explicit TFrmETFQSXXSZ(kxrt::TComponent *AOwner = nullptr);
    ~TFrmETFQSXXSZ() override;

    // --- form components (owned by the window) ------------------------------------------
    kxrt::TToolBar *ToolBar1 = nullptr;
    kxrt::TToolButton *BtnOpen = nullptr, *btnHistory = nullptr, *ToolButton1 = nullptr,
                      *btnAdd = nullptr, *btnEdit = nullptr, *btnCopy = nullptr, *btnDel = nullptr,
                      *ToolButton2 = nullptr, *btnRefresh = nullptr, *ToolButton3 = nullptr,
                      *btnImport = nullptr, *btnExcel = nullptr, *btnPrint = nullptr,
                      *ToolButton4 = nullptr, *btnClose = nullptr;
    kxrt::TPanel *Panel2 = nullptr;
    kxrt::TLabel *lblZTBH = nullptr;
    kxlib::TkxComboBook *cbztbh = nullptr;
    kxrt::TEdit *edtName = nullptr;
    kxlib::TkxComboBoxValue *cbbPosType = nullptr;
    kxrt::TPanel *Panel1 = nullptr;
    kxrt::TPanel *Panel3 = nullptr;
    kxrt::TLabel *Label1 = nullptr;
    kxrt::TTreeView *tvYwlb = nullptr;
    kxrt::TImageList *ImageList = nullptr;
    kxrt::TImageList *ilTreeView = nullptr;
    // Under the list: its counts and the signed-in user; kept up to date by acStatusLine's
    // update on every idle pass.
    TListStatusLine *StatusLine = nullptr;
    kxrt::TActionList *alStatus = nullptr;
    kxrt::TAction *acStatusLine = nullptr;
    // Holds the print and export actions, so that the idle pass updates them as it updates the
    // frame's: a button bound to them follows acExportUpdate.
    kxrt::TActionList *alReport = nullptr;

    kxlib::TRepPrintAction *FPrintAction = nullptr;  // owned by the window
    kxlib::TRepExportExcel *FExportAction = nullptr; // owned by the window
    TYwlbNode *FFirstLeaf = nullptr;                 // a node of tvYwlb, or none

    // --- host interface -----------------------------------------------------------------
    long QueryInterface(const QUuid &iid, void **object) override;
    unsigned AddRef() override { return 1; }
    unsigned Release() override { return 1; }
    int GetFormState() override { return 0; }
    // The tree is filled again and, on a shown window, its first leaf selected again: the
    // frames of the old leaves are gone with them.
    void RebuildNavigation() override;

    // --- operations and handlers ----------------------------------------------------------
    void FormCreate(kxrt::TObject *Sender);
    void FormShow(kxrt::TObject *Sender);
    void BuildNavigation();
    void AddNavigationLeaf(const QString &path, const QString &caption, int leafData,
                           TFrameFactory factory);
    TYwlbNode *FindOrAddCategory(const QString &name, TYwlbNode *parent);
    void tvYwlbChanging(kxrt::TObject *Sender, kxrt::TTreeNode *Node, bool &AllowChange);
    void tvYwlbCollapsing(kxrt::TObject *Sender, kxrt::TTreeNode *Node, bool &AllowCollapse);
    void tvYwlbChange(kxrt::TObject *Sender, kxrt::TTreeNode *Node);
    bool GetListParams(QString &text);
    kxrt::Variant CheckActionRights(kxrt::TObject *frame, const QString &actionName);
    void acOpenUpdate(kxrt::TObject *Sender);
    void acAddUpdate(kxrt::TObject *Sender);
    void acEditUpdate(kxrt::TObject *Sender);
    void acDelUpdate(kxrt::TObject *Sender);
    void acExportUpdate(kxrt::TObject *Sender);
    void acCopyUpdate(kxrt::TObject *Sender);
    void acStatusLineUpdate(kxrt::TObject *Sender);
    // Whether the user may edit an account set of the list other than the current one: a
    // target a copy could go to.
    bool AnyOtherEditableBook() const;
    void edtNameChange(kxrt::TObject *Sender);
    void edtNameKeyDown(kxrt::TObject *Sender, kxrt::Word &Key, kxrt::TShiftState Shift);
    void ParamEdtChange(kxrt::TObject *Sender);
    // The filter text the search box stands for; "" for none.
    QString QuickFilterText() const;
    // Whether the filter language can say what the search box holds: a wildcard is only
    // understood at the start or the end of a pattern, so "%" or "*" typed after the first
    // character cannot be searched for.
    bool QuickFilterExpressible() const;
    void ApplyQuickFilter(TBaseListFrame *frame);
    // The frame's list stands after a save on a record the search text hides: the text goes,
    // so that the user sees what they saved, and the status line says why. False when no
    // search text narrows the list.
    bool ShowFilteredNode(TBaseListFrame *frame);

    // The selected node's frame, null when there is none.
    TBaseListFrame *SelectedFrame() const;

private:
    void DefineForm();
    kxrt::TToolButton *NewButton(const char *name, const QString &caption, int image);
    kxrt::TToolButton *NewSeparator(const char *name);
    void WMSelectFirstLeaf(kxrt::TMessage &Message);
    void WMSelectBook(kxrt::TMessage &Message);
    void MultiSelectActionHandler(kxrt::TObject *Sender, kxrt::Variant &ASelects,
                                  const QString &act);
    // The right bit of one record: from the account set's rights when it has one, else
    // from the form's rights.
    bool RecordAllowed(kxrt::TDataSet *records, int bit);
    // Whether the frame shows records: its data set exists, is open and not empty.
    static bool RecordsPresent(TBaseListFrame *frame);
    static int TickedCount(TBaseListFrame *frame);
    // Whether the frame's action with the right `bit` ("edit" or "delete") may run: on the
    // current record, or in multi-selection on exactly one (`exactlyOne`) or at least one
    // ticked record, as kept by FTickedRights while nothing it depends on changed.
    bool ActionAllowed(TBaseListFrame *frame, int bit, bool exactlyOne, const QString &act);
    // A value that changes when the rights on any account set of the combo change.
    quint64 BookGrantState() const;

    TTickedRights FTickedRights;
    static bool GetListParamsThunk(void *self, QString *text);

    // The search text that could not be searched for has been reported; it is reported
    // once, not on every keystroke, until a text can be searched for again.
    bool FQuickFilterRefused = false;
};

} // namespace kxmod
