#pragma once

// The modal dialog in which one broker record is viewed, added or edited, and the three
// functions that open it for the broker list. It loads the record with "ETFQSXXSZ_Item" and
// saves it with "ETFQSXXSZ_Add" or "ETFQSXXSZ_Edit" through the request unit; a failed save
// keeps the dialog open with what the user typed.

#include "broker/ETFQSXXSZ_Requests.h"
#include "dialogs/Base_DlgForm.h"

#include <QString>

#include <optional>

namespace kxrt {
class TEdit;
class TLabel;
} // namespace kxrt

namespace kxlib {
class TkxComboBook;
class TkxComboBoxValue;
class TKxEdit;
} // namespace kxlib

namespace kxmod {

class TFrmETFQSXXSZ_Edit : public TBaseDialogForm
{
    Q_OBJECT

public:
    enum TMode { ModeView = 0, ModeNew = 1, ModeEdit = 2 };

    explicit TFrmETFQSXXSZ_Edit(kxrt::TComponent *owner = nullptr);
    ~TFrmETFQSXXSZ_Edit() override;

    // The form's own controls, one row each; owned by the form.
    kxrt::TLabel *lbl4 = nullptr;
    kxlib::TkxComboBook *cbbZtbh = nullptr;
    kxrt::TLabel *lbl1 = nullptr;
    kxlib::TKxEdit *edtQSDM = nullptr;
    kxrt::TLabel *Label10 = nullptr;
    kxrt::TEdit *edtQSMC = nullptr;
    kxrt::TLabel *Label2 = nullptr;
    kxrt::TEdit *edtXWHY = nullptr;
    kxrt::TLabel *Label3 = nullptr;
    kxrt::TEdit *edtBFJZH = nullptr;
    kxrt::TLabel *lbl2 = nullptr;
    kxlib::TkxComboBoxValue *cbQshylx = nullptr;

    void FormCreate(kxrt::TObject *Sender);
    void FormShow(kxrt::TObject *Sender);
    // Enter moves to the next control, Ctrl+Y closes the dialog as cancelled.
    void FormKeyPress(kxrt::TObject *Sender, QChar &Key);
    // Checks the required inputs and saves; closes with OK only when the server stored it.
    // An edit that changes nothing of the loaded record closes without a request, as
    // cancelled.
    void BtnOkClick(kxrt::TObject *Sender);

    // Sets the header texts and the window caption; view mode makes every input read-only,
    // hides OK and turns Cancel into "关闭".
    void SetMode(int mode);
    int Mode() const { return FMode; }
    void SetKeyID(const QString &id) { FKeyID = id; }
    const QString &KeyID() const { return FKeyID; }

    // Reads FKeyID's record into the inputs. False when the request failed (its message was
    // shown when it had a text) or answered no recordset; the inputs are then left empty.
    bool LoadItem();
    // Sends the add (new mode) or edit (edit mode) request; its result, -1 when nothing was
    // sent.
    int SaveItem();
    // The add or edit parameter document of what the inputs hold now.
    QString BuildSaveParams() const;
    // The broker the inputs describe, under FKeyID.
    TBrokerRecord EnteredRecord() const;
    // The id the server gave the record stored by the last successful add; empty before, or
    // when the server's answer named none.
    const QString &NewID() const { return FNewID; }
    // Whether the inputs differ from the record as loaded; true when nothing was loaded.
    bool IsChanged() const;

private:
    void DefineForm();

    QString FKeyID;
    int FMode = ModeNew;
    QString FNewID;
    QString FRowVersion; // the loaded record's row version, sent back with the edit
    std::optional<TBrokerRecord> FLoaded; // the inputs as the load filled them
};

// Opens the dialog for a new record of the account set. True when it was stored; `nodeId`
// then receives the new record's L_ID, so that the list lands on it, or Null when the
// server named none and the list stays where it was.
bool AddBroker(const QString &fundId, kxrt::Variant &nodeId);
// Opens the record for editing; true when it was saved.
bool EditBroker(const kxrt::Variant &nodeId);
// Shows the record read-only; it has no OK button, so the result is false.
bool ViewBroker(const kxrt::Variant &nodeId);

} // namespace kxmod
