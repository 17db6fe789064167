#pragma once

// The account-set combo: the account sets of one kind that the current user may see, read
// from the host ("SYS_BookList"), shown by name and chosen by id, with the user's rights on
// each.
//
// The reading is a plain function (ReadBookList) so that the host's account-set dialog and
// the combo share it and it can be used without a widget.

#include "hostlib/Kxcombo.h"

#include <QString>

#include <optional>
#include <vector>

namespace kxlib {

// Rights bits on an account set.
inline constexpr int BookGrantEdit = 1;
inline constexpr int BookGrantDelete = 2;

struct TBookEntry
{
    QString id; // the account set's id as text
    QString name;
    QString kind;
    int grant = 0; // BookGrantEdit | BookGrantDelete
};

// The account sets of `bookType` (empty: every kind) that the user sees, in the host's
// order. Null with the reason in `error` when the request fails or its answer is not
// understood.
std::optional<std::vector<TBookEntry>> ReadBookList(const QString &bookType, int entryId,
                                                    QString &error);

// Whether two account-set ids are the same: numerically when both are integers (" 7" and
// "007" are 7), else as texts.
bool SameBookId(const QString &a, const QString &b);

class TkxComboBook : public TkxCustomComboBox
{
    Q_OBJECT
    Q_PROPERTY(int EntryID READ EntryID WRITE SetEntryID)
    Q_PROPERTY(QString BookType READ BookType WRITE SetBookType)
    Q_PROPERTY(bool MultiSelect READ MultiSelect WRITE SetMultiSelect)
    Q_PROPERTY(int Grant READ Grant)

public:
    explicit TkxComboBook(kxrt::TComponent *owner = nullptr);

    // The host function the combo serves; sent along with the request, so that a host can
    // narrow the list to the sets that function may use. Reloads a loaded list.
    int EntryID() const { return FEntryID; }
    void SetEntryID(int id);
    // The account-set kind; setting it (re)reads the list.
    QString BookType() const { return FBookType; }
    void SetBookType(const QString &kind);
    // Several account sets at once: the list items get check boxes, the selected key is the
    // ids of the ticked sets joined by commas and the shown text their names.
    bool MultiSelect() const { return FMultiSelect; }
    void SetMultiSelect(bool v);

    // Reads the list again, keeping the chosen account sets that are still listed. False
    // when the host refused; the list is then left as it was and LoadError() says why.
    bool Reload();
    bool Loaded() const { return FLoaded; }
    // Reads the list when it could not be read before (the server did not answer when the
    // combo was made); true when the combo has its list.
    bool EnsureLoaded() { return FLoaded || Reload(); }
    const QString &LoadError() const { return FLoadError; }

    // The user's rights on an account set of the list (0 for one that is not listed).
    int GetBookGrant(const QString &id) const;
    int GetBookGrant(qint64 id) const { return GetBookGrant(QString::number(id)); }
    // The rights on the chosen account set; with several chosen, the rights that hold on
    // all of them; 0 when none is chosen.
    int Grant() const;

    QString GetSelectedKey() const override;
    void SetSelectedKey(const QString &key) override;
    // The names of the chosen account sets, joined by commas in multi-selection.
    QString SelectedNames() const;

protected:
    bool SameKey(const QString &a, const QString &b) const override { return SameBookId(a, b); }
    bool ListWndProc(QEvent *e) override;
    // An unread list is read again as the user opens it.
    void DropDown() override;
    void CloseUp() override;

private:
    void Fill(const std::vector<TBookEntry> &books);
    bool IsTicked(int index) const;
    void SetTicked(int index, bool ticked);
    void ShowTickedNames();

    static constexpr int GrantRole = Qt::UserRole + 2;

    int FEntryID = 0;
    QString FBookType;
    bool FMultiSelect = false;
    bool FLoaded = false;
    QString FLoadError;
    // The choice asked for while the list could not be read, made once it is read.
    QString FWantedKey;
};

} // namespace kxlib
