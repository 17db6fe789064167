#pragma once

// The import dialog: the user picks a file (.xlsx, .xls, .csv or tab-separated text), its
// sheet, the account set to import into, which column is which field, and what happens to
// codes the set holds already; the dialog shows every row as new, changed (with the fields
// that differ), unchanged or refused with the reason, and on OK sends the accepted rows in
// one "ETFQSXXSZ_Import".
//
// The reading and checking are kximport's (import/); this unit only shows a plan and sends
// it. Ownership: the form owns its controls; the preview's model and the file being read
// belong to the form.

#include "broker/ETFQSXXSZ_Requests.h"
#include "dialogs/Base_DlgForm.h"
#include "import/BrokerImportPlan.h"
#include "import/SheetFile.h"

#include <QStringList>

#include <memory>

class QTableView;

namespace kxrt {
class TButton;
class TComboBox;
class TEdit;
class TLabel;
class TRadioGroup;
} // namespace kxrt

namespace kxlib {
class TkxComboBook;
}

namespace kxmod {

class TImportPreviewModel;

class TFrmETFQSXXSZ_Import : public TBaseDialogForm
{
    Q_OBJECT

public:
    explicit TFrmETFQSXXSZ_Import(kxrt::TComponent *owner = nullptr);
    ~TFrmETFQSXXSZ_Import() override;

    // The form's own controls; owned by the form.
    kxrt::TLabel *lblFile = nullptr;
    kxrt::TEdit *edtFile = nullptr;
    kxrt::TButton *btnBrowse = nullptr;
    kxrt::TButton *btnRead = nullptr;
    kxrt::TLabel *lblSheet = nullptr;
    kxrt::TComboBox *cbSheet = nullptr;
    kxrt::TLabel *lblBook = nullptr;
    kxlib::TkxComboBook *cbbZtbh = nullptr;
    kxrt::TRadioGroup *rgExisting = nullptr;
    kxrt::TLabel *lblMapping = nullptr;
    kxrt::TLabel *lblField[5] = {};
    kxrt::TComboBox *cbField[5] = {}; // in the order of kximport::ImportedFields
    kxrt::TLabel *lblCounts = nullptr;
    QTableView *gridPreview = nullptr; // owned as a Qt child

    void FormCreate(kxrt::TObject *Sender);
    void FormShow(kxrt::TObject *Sender);
    void BtnOkClick(kxrt::TObject *Sender);
    void btnBrowseClick(kxrt::TObject *Sender);
    void btnReadClick(kxrt::TObject *Sender);
    void edtFileKeyDown(kxrt::TObject *Sender, kxrt::Word &Key, kxrt::TShiftState Shift);
    void cbSheetChange(kxrt::TObject *Sender);
    void cbbZtbhChange(kxrt::TObject *Sender);
    void cbFieldChange(kxrt::TObject *Sender);

    // Reads the file's default sheet and shows its plan; false with the message shown when
    // it cannot be read (or the user cancelled).
    bool OpenFile(const QString &path);
    void SetTargetBook(const QString &fundId);

    const kximport::ImportPlan &Plan() const { return FPlan; }
    // The texts of the preview's cell, as shown.
    QString PreviewText(int row, int column) const;
    int PreviewRowCount() const;
    // What the server answered, after OK.
    const TImportCounts &Counts() const { return FCounts; }
    // The codes the import added or changed, and the account set it wrote them into.
    const QStringList &WrittenCodes() const { return FWrittenCodes; }
    const QString &WrittenFund() const { return FWrittenFund; }

    // Replaces the open-file dialog (tests): answers the file to read, "" for cancel.
    using OpenFileHook = std::function<QString(const QString &proposedFolder)>;
    static OpenFileHook SetOpenFileHook(OpenFileHook hook);

private:
    void DefineForm();
    bool ReadSheet(int index);
    void LoadStored();
    void Replan();
    void ShowPlan();
    // The mapping the combos show.
    kximport::ColumnMapping Mapping() const;
    void ShowMapping(const kximport::ColumnMapping &mapping);
    // Runs `work` under a progress window with 取消; false when the user cancelled.
    bool WithProgress(const QString &text,
                      const std::function<bool(const kximport::ReadProgress &)> &work);

    std::unique_ptr<kximport::SheetFile> FFile;
    kximport::SheetTable FTable;
    int FHeaderRow = -1;
    QHash<QString, kximport::StoredBroker> FStored;
    std::vector<kximport::MemberType> FMemberTypes;
    kximport::ImportPlan FPlan;
    TImportPreviewModel *FModel = nullptr; // owned as a Qt child
    TImportCounts FCounts;
    QStringList FWrittenCodes;
    QString FWrittenFund;
    bool FShowingMapping = false; // re-entry guard of the combos' change events
};

// Opens the import dialog for the account set; true when records were written. The codes
// added or changed in that account set come back in `writtenCodes`: none when the user chose
// another set in the dialog, whose codes name other records than the caller shows.
bool ImportBrokers(const QString &fundId, QStringList *writtenCodes = nullptr);

} // namespace kxmod
