/*
 * Lets the user tick one or several account sets and hands their ids to a callback while the
 * dialog is still open. RunSelectFund reads and filters the list, the constructor turns it into
 * checkable items, and OK passes the ticked ids on as one comma-separated string. The dialog
 * closes with mrOk only when the callback returns zero or more; otherwise it stays open with the
 * choice restored. The handlers share FTicking, which marks tick changes made by code rather than
 * by the user.
 */
#include "host/kxCommon/SelectFundDialog.h"

#include "hostlib/Kxwinutils.h"

#include <QKeyEvent>
#include <QListWidget>

#include <QResizeEvent>
#include <algorithm>

namespace kxcommon {

namespace {

// The id is stored apart from the item's text, which also holds the name and perhaps a suffix and
// so is no key.
constexpr int IdRole = Qt::UserRole + 1;

} // namespace

TFrmSelectFund::TFrmSelectFund(const QString &title, const std::vector<kxlib::TBookEntry> &books,
                               const QString &currentId, int mode, kxlib::TSelectFundEvent callback)
    : kxrt::TForm(nullptr)
    , FList(new QListWidget(this))
    , FBtnAll(new kxrt::TButton(this))
    , FBtnOk(new kxrt::TButton(this))
    , FBtnCancel(new kxrt::TButton(this))
    , FCallback(std::move(callback))
    , FMode(mode)
{
    SetName(QStringLiteral("FrmSelectFund"));
    SetCaption(title);
    SetBorderStyle(kxrt::bsDialog);
    SetPosition(kxrt::poScreenCenter);
    resize(360, 400);

    for (const kxlib::TBookEntry &b : books) {
        auto *item = new QListWidgetItem(QStringLiteral("%1_%2").arg(b.id, b.name), FList);
        item->setData(IdRole, b.id);
        item->setToolTip(b.kind);
        if (kxlib::SameBookId(b.id, currentId)) {
            // The caller's own account set is the source of what it does with the choice.
            item->setText(item->text() + QStringLiteral("（当前账套）"));
            // Without ItemIsUserCheckable the item gets no check box, and that flag is what every
            // later loop tests to pass over it.
            item->setFlags(Qt::NoItemFlags);
        } else {
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
            item->setCheckState(Qt::Unchecked);
        }
    }
    // Connected after the list is filled, so that the check states set above do not reach
    // ItemTicked.
    connect(FList, &QListWidget::itemChanged, this,
            [this](QListWidgetItem *item) { ItemTicked(FList->row(item)); });
    FList->installEventFilter(this);

    FBtnAll->SetParent(this);
    FBtnAll->SetName(QStringLiteral("BtnAll"));
    FBtnAll->SetCaption(QStringLiteral("全选"));
    FBtnAll->SetVisible(mode == kxlib::SelectFundMulti);
    FBtnAll->OnClick = kxrt::TNotifyEvent(this, &TFrmSelectFund::BtnAllClick);

    FBtnOk->SetParent(this);
    FBtnOk->SetName(QStringLiteral("BtnOk"));
    FBtnOk->SetCaption(QStringLiteral("确定"));
    FBtnOk->SetDefault(true);
    FBtnOk->OnClick = kxrt::TNotifyEvent(this, &TFrmSelectFund::BtnOkClick);

    FBtnCancel->SetParent(this);
    FBtnCancel->SetName(QStringLiteral("BtnCancel"));
    FBtnCancel->SetCaption(QStringLiteral("取消"));
    FBtnCancel->SetCancel(true);
    FBtnCancel->SetModalResult(kxrt::mrCancel);
    DoCreate();
}

bool TFrmSelectFund::eventFilter(QObject *watched, QEvent *e)
{
    // Enter in the list moves on to the buttons, as in the module's dialogs: it would
    // otherwise press OK and copy at once, while the user may still be ticking.
    if (watched == FList && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            SelectNext(nullptr, true, true);
            return true;
        }
    }
    return kxrt::TForm::eventFilter(watched, e);
}

// Three margins come off the height: above the list, between list and buttons, and below the
// buttons. At 360 by 400 the list is 344 by 351 and ends at 359, the buttons start at 367, OK
// spans 194 to 269 and Cancel 277 to 352.
void TFrmSelectFund::resizeEvent(QResizeEvent *e)
{
    kxrt::TForm::resizeEvent(e);
    const int margin = 8, bw = 75, bh = 25;
    const int w = e->size().width(), h = e->size().height();
    FList->setGeometry(margin, margin, w - 2 * margin, h - 3 * margin - bh);
    const int top = h - margin - bh;
    FBtnCancel->SetBounds(w - margin - bw, top, bw, bh);
    FBtnOk->SetBounds(w - 2 * (margin + bw), top, bw, bh);
    FBtnAll->SetBounds(margin, top, bw, bh);
}

// Ids come in list order, not in the order of ticking: 003 ticked before 001 gives "001,003" if
// 001 is listed first. Empty when nothing is ticked.
QString TFrmSelectFund::TickedIds() const
{
    QStringList ids;
    for (int i = 0; i < FList->count(); ++i) {
        const QListWidgetItem *item = FList->item(i);
        if ((item->flags() & Qt::ItemIsUserCheckable) && item->checkState() == Qt::Checked)
            ids << item->data(IdRole).toString();
    }
    return ids.join(QLatin1Char(','));
}

// Runs on every itemChanged, so unticking arrives here too and is let through; in single choice
// the user can therefore end with nothing ticked, which BtnOkClick catches. Any mode other than
// SelectFundMulti counts as single choice.
void TFrmSelectFund::ItemTicked(int row)
{
    if (FTicking || FMode == kxlib::SelectFundMulti)
        return;
    QListWidgetItem *ticked = FList->item(row);
    if (!ticked || ticked->checkState() != Qt::Checked)
        return;
    // One account set at most: ticking one clears the others.
    FTicking = true;
    // Clearing another item emits itemChanged and re-enters this method, which FTicking ends at
    // its first test.
    for (int i = 0; i < FList->count(); ++i) {
        QListWidgetItem *item = FList->item(i);
        if (i != row && (item->flags() & Qt::ItemIsUserCheckable))
            item->setCheckState(Qt::Unchecked);
    }
    FTicking = false;
}

void TFrmSelectFund::BtnAllClick(kxrt::TObject *)
{
    FTicking = true;
    for (int i = 0; i < FList->count(); ++i) {
        QListWidgetItem *item = FList->item(i);
        if (item->flags() & Qt::ItemIsUserCheckable)
            item->setCheckState(Qt::Checked);
    }
    FTicking = false;
}

void TFrmSelectFund::BtnOkClick(kxrt::TObject *)
{
    QString ids = TickedIds();
    if (ids.isEmpty()) {
        kxlib::kxMsgBox(QStringLiteral("请至少选择一个账套"), QStringLiteral("提示"),
                        kxlib::MB_ICONWARNING);
        return;
    }
    // The ids are passed as a plain variable and read again below, so if the callback changes
    // them, the ticks after a failure follow the changed list.
    FCallbackResult = FCallback(ids);
    if (FCallbackResult < 0) {
        // What failed was said; the choice stays for another try or a cancel.
        SetTickedIds(ids);
        return;
    }
    SetModalResult(kxrt::mrOk);
}

// Sets every checkable item both ways, so an item missing from ids loses its tick, and an id
// missing from the list is ignored. Parts are trimmed: "001, 003" ticks 001 and 003.
void TFrmSelectFund::SetTickedIds(const QString &ids)
{
    const QStringList wanted = ids.split(QLatin1Char(','), Qt::SkipEmptyParts);
    FTicking = true;
    for (int i = 0; i < FList->count(); ++i) {
        QListWidgetItem *item = FList->item(i);
        if (!(item->flags() & Qt::ItemIsUserCheckable))
            continue;
        const QString id = item->data(IdRole).toString();
        const bool ticked = std::any_of(wanted.begin(), wanted.end(), [&](const QString &w) {
            return kxlib::SameBookId(w.trimmed(), id);
        });
        item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    }
    FTicking = false;
}

// True means the callback has already run and accepted the choice, so the caller has nothing left
// to carry out; false covers both a cancel and a list that could not be read.
bool RunSelectFund(const QString &fundId, const QString &title, int mode, const QString &bookKind,
                   const kxlib::TSelectFundEvent &callback, bool editableOnly)
{
    QString error;
    std::optional<std::vector<kxlib::TBookEntry>> books = kxlib::ReadBookList(bookKind, 0, error);
    if (!books) {
        kxlib::kxMsgBox(error, title, kxlib::MB_ICONERROR);
        return false;
    }
    // The caller's own account set stays even without the edit grant, so that the dialog can still
    // show it, marked as current and not selectable.
    if (editableOnly)
        std::erase_if(*books, [&](const kxlib::TBookEntry &b) {
            return !(b.grant & kxlib::BookGrantEdit) && !kxlib::SameBookId(b.id, fundId);
        });
    TFrmSelectFund form(title, *books, fundId, mode, callback);
    return form.ShowModal() == kxrt::mrOk;
}

} // namespace kxcommon
