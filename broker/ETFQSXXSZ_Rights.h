#pragma once

// The rights behind the edit and delete buttons of a list that ticks records. The buttons are
// updated on every idle pass, after every key release, click and focus change, so what was
// decided is kept and decided again only when the ticked records, the rows or the account
// sets' rights changed; and each question asks only as much as its button needs: edit is
// open for exactly one ticked record, delete as soon as one ticked record may go.
//
// Ownership: holds no frame, rows or list; a weak reference tells whether the rows it
// decided on are still the ones shown.

#include "runtime/data/RecordsetData.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kxlib {
class TVariantList;
}

namespace kxmod {

class TBaseListFrame;

class TTickedRights
{
public:
    // The user's rights on an account set, by its id as a text.
    using BookGrant = std::function<int(const QString &bookId)>;
    // A value that changes whenever the rights on any account set may have changed.
    using GrantState = std::function<quint64()>;
    // The rights bit of the ticked records, decided the slow way (the window's full check).
    using FullCheck = std::function<bool()>;

    TTickedRights(BookGrant grant, GrantState state);

    // Whether the frame's ticked records include one that the right `bit` allows, among the
    // rows shown (delete). With `exactlyOne`, whether exactly one record is ticked and it is
    // allowed (edit). Null when the frame shows no recordset to read.
    std::optional<bool> Allowed(TBaseListFrame *frame, int bit, bool exactlyOne,
                                const FullCheck &fullCheck);

    // How many times a decision was made rather than taken from what was kept.
    int Decisions() const { return FDecisions; }

private:
    struct TMemo
    {
        QPointer<TBaseListFrame> frame;
        const kxlib::TVariantList *selection = nullptr;
        quint64 selectionVersion = 0;
        std::weak_ptr<kxrt::RecordsetData> rows;
        const kxrt::RecordsetData *rowsSeen = nullptr;
        int rowCount = 0;
        std::size_t deletions = 0;
        quint64 grants = 0;
        QString lookField;
        int bit = 0;
        bool exactlyOne = false;
        bool allowed = false;
        bool valid = false;
    };
    // The fast road: one key column and an account-set column read straight from the rows,
    // stopping at the first record that decides. Null when the rows do not have that form.
    std::optional<bool> Decide(TBaseListFrame *frame, const kxrt::RecordsetData &rows, int bit,
                               bool exactlyOne);
    TMemo &MemoFor(int bit, bool exactlyOne);

    BookGrant FGrant;
    GrantState FState;
    TMemo FMemos[2]; // [0] any allowed (delete), [1] exactly one allowed (edit)
    int FDecisions = 0;
};

} // namespace kxmod
