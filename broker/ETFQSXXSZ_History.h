#pragma once

// What the audit trail shows in the window: a record's history (who changed which field
// when, from what to what, newest first), and the deleted records of an account set, one of
// which 恢复 brings back as a new record with its last values.
//
// Both dialogs read through the server requests "ETFQSXXSZ_History", "ETFQSXXSZ_Deleted" and
// "ETFQSXXSZ_Restore"; what they show sits in an in-memory data set the grid paints in the
// host's colours. Ownership: each form owns its grid, data source and data set.

#include "dialogs/Base_DlgForm.h"
#include "runtime/grid/DBGridEh.h"

#include <QString>

namespace kxrt {
class TMemDataSet;
}

namespace kxmod {

inline constexpr const char *ReqHistory = "ETFQSXXSZ_History";
inline constexpr const char *ReqDeleted = "ETFQSXXSZ_Deleted";
inline constexpr const char *ReqRestore = "ETFQSXXSZ_Restore";

// The dialogs' shared base: the grid over the form's area between header and footer.
class TFrmAuditGrid : public TBaseDialogForm
{
    Q_OBJECT

public:
    explicit TFrmAuditGrid(kxrt::TComponent *owner);
    ~TFrmAuditGrid() override;

    kxrt::TDBGridEh *gridRows = nullptr;
    kxrt::TDataSource *dsRows = nullptr;
    kxrt::TMemDataSet *mdRows = nullptr;

    int RowCount() const;
    // The shown text of a cell, by field name, in a row from 0.
    QString CellText(int row, const QString &field) const;

protected:
    void AddColumn(const char *field, const QString &title, int width);
    void GridCellParams(kxrt::TObject *, kxrt::TColumnEh *, kxrt::TFont *, kxrt::TColor &Background,
                        kxrt::TGridDrawState State);
};

class TFrmETFQSXXSZ_History : public TFrmAuditGrid
{
    Q_OBJECT

public:
    explicit TFrmETFQSXXSZ_History(kxrt::TComponent *owner = nullptr);

    // Reads the record's history; false with the server's message shown when it cannot.
    bool Load(const QString &recordId, const QString &code);

private:
    void FormShow(kxrt::TObject *Sender);
};

class TFrmETFQSXXSZ_Deleted : public TFrmAuditGrid
{
    Q_OBJECT

public:
    explicit TFrmETFQSXXSZ_Deleted(kxrt::TComponent *owner = nullptr);

    bool Load(const QString &fundId, const QString &fundName);
    // After 恢复: the id of the record brought back.
    const QString &RestoredId() const { return FRestoredId; }

private:
    void FormShow(kxrt::TObject *Sender);
    void BtnOkClick(kxrt::TObject *Sender);

    QString FRestoredId;
};

// Opens the history of the record; nothing when the id is empty.
void ShowBrokerHistory(const QString &recordId, const QString &code);
// Opens the deleted records of the account set; true when one was restored, its new id in
// `restoredId`.
bool ShowDeletedBrokers(const QString &fundId, const QString &fundName, QString *restoredId);

} // namespace kxmod
