#pragma once

// The broker list: a list frame over the brokers of one account set. It learns the account
// set only through its parameter provider, answers the frame's node events with the broker
// requests and the edit dialog, and adds the export to Excel and the copy of ticked records
// to other account sets.
//
// Ownership: the frame owns ADODataSet1 and its own actions and menu item (all components
// of the frame); ADODataSet1 owns each recordset a refresh gives it.

#include "listframe/Base_ListFrame.h"
#include "runtime/data/ADODataSet.h"

#include <QString>

namespace kxrt {
class TWinControl;
}

namespace kxmod {

// The parameter provider: fills Params (emptied by the caller) with the account-set context
// document; false when no account set is chosen.
using TGetParamsEvent = kxrt::Event<bool(QString &Params)>;

// The provider as a plain code address and the object it is called with, which is how a
// caller outside this library hands it over.
using TGetParamsCode = bool (*)(void *Self, QString *Params);

class TFrmETFQSXXSZ_List : public TBaseListFrame
{
    Q_OBJECT
    Q_PROPERTY(kxrt::TAction *acExcel READ acExcel)
    Q_PROPERTY(kxrt::TAction *acCopy READ acCopy)
    Q_PROPERTY(kxrt::TAction *acImport READ acImport)
    Q_PROPERTY(kxrt::TAction *acHistory READ acHistory)

public:
    explicit TFrmETFQSXXSZ_List(kxrt::TComponent *AOwner = nullptr);
    ~TFrmETFQSXXSZ_List() override;

    // --- form components (owned by the frame) -------------------------------------------
    kxrt::TADODataSet *ADODataSet1 = nullptr;
    kxrt::TAction *actCopy = nullptr;
    kxrt::TAction *actExcel = nullptr;
    kxrt::TAction *actPrint = nullptr; // no handler; deliberately not published
    kxrt::TMenuItem *NacCopy = nullptr;
    kxrt::TAction *actImport = nullptr;
    kxrt::TMenuItem *NacImport = nullptr;
    kxrt::TAction *actHistory = nullptr;
    kxrt::TMenuItem *NacHistory = nullptr;
    kxrt::TAction *actDeleted = nullptr;
    kxrt::TMenuItem *NacDeleted = nullptr;

    kxrt::TAction *acExcel() const { return actExcel; }
    kxrt::TAction *acCopy() const { return actCopy; }
    kxrt::TAction *acImport() const { return actImport; }
    kxrt::TAction *acHistory() const { return actHistory; }

    TGetParamsEvent OnGetParams;

    // --- handlers -----------------------------------------------------------------------
    void DoRefresh(kxrt::TDataSet *&ADataSet);
    bool DoAddNode(kxrt::Variant &NodeID);
    bool DoEditNode(const kxrt::Variant &NodeID);
    bool DoOpenNode(const kxrt::Variant &NodeID);
    bool DoDelNode(const kxrt::Variant &NodeID);
    void actExcelExecute(kxrt::TObject *Sender);
    void actCopyExecute(kxrt::TObject *Sender);
    // The import dialog for the list's account set; afterwards the list shows the records
    // the import added or changed ticked.
    void actImportExecute(kxrt::TObject *Sender);
    // Ticks the records of these codes among the rows shown, and only them; when the search
    // hides some of them, OnNodeFiltered is asked to show them first.
    void TickCodes(const QStringList &codes);
    // The current record's changes, from the audit trail.
    void actHistoryExecute(kxrt::TObject *Sender);
    void actHistoryUpdate(kxrt::TObject *Sender);
    // The account set's deleted records; one restored is the list's current record after.
    void actDeletedExecute(kxrt::TObject *Sender);
    void actDeletedUpdate(kxrt::TObject *Sender);
    int CopyToAccountSets(QString &Targets);

    // The account-set context document, "" when there is no provider or no account set.
    QString ReadParams() const;
    // A root attribute of the context document, "" when absent.
    QString ParamAttr(const QString &attribute) const;

private:
    void DefineForm();
    void SetupColumns();
    // Closes ADODataSet1 and hands it back: the list shows no rows, of no account set.
    void ClearRows(kxrt::TDataSet *&ADataSet);
    // Tells the user how many records went to which account sets.
    void ReportCopy() const;
    // The account set as the list shows it, id "_" name; the id when it is not listed.
    QString AccountSetText(const QString &id) const;

    // What the last CopyToAccountSets sent with success: the number of records and the
    // target account sets.
    int FCopiedCount = 0;
    QStringList FCopiedTo;
    // The account set whose rows the list shows, "" when it shows none.
    QString FShownFundID;
};

} // namespace kxmod

// Makes a broker list owned by and docked in `parent`, with multi-selection on and the
// given parameter provider. `data` is not used.
extern "C" kxmod::TBaseListFrame *SHOW_ETFQSXXSZList(kxrt::TWinControl *parent, int data,
                                                     kxmod::TGetParamsCode code, void *object);
