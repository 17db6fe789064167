#pragma once

// The host's account-set dialog: the account sets of one kind that the user sees, each with
// a check box; OK hands the ticked ids to the caller's method while the dialog is open.

#include "hostlib/KxHostFuncs.h"
#include "hostlib/Kxpubedit.h"
#include "runtime/ui/Forms.h"
#include "runtime/ui/StdCtrls.h"

#include <vector>

class QListWidget;

namespace kxcommon {

class TFrmSelectFund : public kxrt::TForm
{
    Q_OBJECT

public:
    // `books` are listed in order; `currentId` is shown but cannot be ticked. The form keeps
    // `callback` by value; it is called once per accepted OK.
    TFrmSelectFund(const QString &title, const std::vector<kxlib::TBookEntry> &books,
                   const QString &currentId, int mode, kxlib::TSelectFundEvent callback);

    QListWidget *List() const { return FList; }
    kxrt::TButton *BtnOk() const { return FBtnOk; }
    kxrt::TButton *BtnCancel() const { return FBtnCancel; }
    kxrt::TButton *BtnAll() const { return FBtnAll; }

    // The ticked ids in list order, joined by commas.
    QString TickedIds() const;
    // Ticks exactly the listed account sets of these ids (joined by commas).
    void SetTickedIds(const QString &ids);
    // What the last accepted OK's callback returned.
    int CallbackResult() const { return FCallbackResult; }

protected:
    void resizeEvent(QResizeEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void BtnOkClick(kxrt::TObject *Sender);
    void BtnAllClick(kxrt::TObject *Sender);
    void ItemTicked(int row);

    QListWidget *FList;        // owned (Qt child)
    kxrt::TButton *FBtnAll;    // owned by the form
    kxrt::TButton *FBtnOk;     // owned by the form
    kxrt::TButton *FBtnCancel; // owned by the form
    kxlib::TSelectFundEvent FCallback;
    int FMode;
    int FCallbackResult = 0;
    bool FTicking = false;
};

// Reads the account sets and runs the dialog; see TSelectFundForm in KxHostFuncs.h.
bool RunSelectFund(const QString &fundId, const QString &title, int mode, const QString &bookKind,
                   const kxlib::TSelectFundEvent &callback, bool editableOnly);

} // namespace kxcommon
