// Column services of the list frame: finding and adding columns, the column descriptor, the
// column-visibility submenu and sorting by a click on a title.

#include "listframe/Base_ListFrame.h"

#include "hostlib/Kxstrutils.h"

using namespace kxrt;

namespace kxmod {

namespace {

// Upper case for Latin letters only: Chinese titles and other scripts stay as they are.
QString UpperLatin(const QString &s)
{
    QString out = s;
    for (QChar &c : out)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - u'a' + u'A');
    return out;
}

// Succeeds only when the whole text is a decimal integer, so "80PX" returns false. On failure out
// keeps its value and the caller leaves the column alone.
bool ReadInteger(const QString &value, int &out)
{
    bool ok = false;
    const int n = value.toInt(&ok, 10);
    if (ok)
        out = n;
    return ok;
}

// A number (0 false, any other true) or the words TRUE and FALSE (already in upper case).
bool ReadBoolean(const QString &value, bool &out)
{
    if (value == QLatin1String("TRUE") || value == QLatin1String("FALSE")) {
        out = value == QLatin1String("TRUE");
        return true;
    }
    // Fractions count as numbers too: "0.5" reads as true. A word such as "YES" fails and leaves
    // out untouched.
    bool ok = false;
    const double d = value.toDouble(&ok);
    if (ok)
        out = d != 0;
    return ok;
}

// Keys and words are compared exactly, which works because the caller has upper-cased the whole
// descriptor. An unknown key or an unreadable value changes nothing.
void ApplyDescriptorItem(TColumnEh *column, const QString &key, const QString &value)
{
    int n = 0;
    bool b = false;
    if (key == QLatin1String("WIDTH")) {
        if (ReadInteger(value, n))
            column->SetWidth(n);
    } else if (key == QLatin1String("TITLE")) {
        // The caption comes from the upper-cased descriptor as well: "title=Qty" shows as "QTY",
        // while Chinese text stays as written.
        column->Title()->SetCaption(value);
    } else if (key == QLatin1String("ALIGNMENT") || key == QLatin1String("ALIGN")) {
        // Matching by part of the text accepts both short and constant-style names: "left" and
        // "taLeftJustify" (here "TALEFTJUSTIFY") both contain "LEFT".
        if (value.contains(QLatin1String("LEFT")))
            column->SetAlignment(taLeftJustify);
        else if (value.contains(QLatin1String("RIGHT")))
            column->SetAlignment(taRightJustify);
        else if (value.contains(QLatin1String("CENTER")))
            column->SetAlignment(taCenter);
    } else if (key == QLatin1String("WORDWRAP")) {
        if (ReadBoolean(value, b))
            column->SetWordWrap(b);
    } else if (key == QLatin1String("CHECKBOX") || key == QLatin1String("CHECKBOXS")) {
        if (ReadBoolean(value, b))
            column->SetCheckboxes(b);
    } else if (key == QLatin1String("AUTOWIDTH")) {
        if (ReadBoolean(value, b))
            column->SetAutoFitColWidth(b);
    } else if (key == QLatin1String("INDEX")) {
        // Valid positions run from 0 to count - 1. A column outside a collection gets count 0, so
        // no index passes the test and it is not moved.
        const int count = column->Collection() ? column->Collection()->Count() : 0;
        if (ReadInteger(value, n) && n >= 0 && n < count)
            column->SetIndex(n);
    }
}

// Holds the mouse for the frame while a click is acted on, released however it ends.
class TCaptureScope
{
public:
    explicit TCaptureScope(TControl *control)
        : FControl(control)
    {
        FControl->SetMouseCapture(true);
    }
    ~TCaptureScope() { FControl->SetMouseCapture(false); }
    TCaptureScope(const TCaptureScope &) = delete;
    TCaptureScope &operator=(const TCaptureScope &) = delete;

private:
    TControl *FControl; // not owned
};

// Cuts every character up to U+0020 from both ends, control characters included. Unlike
// QString::trimmed it keeps wider Unicode blanks such as the ideographic space U+3000.
QString TrimSpaces(const QString &s)
{
    int b = 0;
    int e = int(s.size());
    while (b < e && s[b].unicode() <= 0x20)
        ++b;
    while (e > b && s[e - 1].unicode() <= 0x20)
        --e;
    return s.mid(b, e - b);
}

} // namespace

// Compares field names without regard to case and returns the first match. With ACreate a missing
// column is added with a centred title, without checking that the data set has such a field.
TColumnEh *TBaseListFrame::FindColumn(const QString &FieldName, bool ACreate)
{
    TDBGridColumnsEh *columns = DBGridEh1->Columns();
    for (int i = 0; i < columns->Count(); ++i) {
        TColumnEh *c = columns->Items(i);
        if (c->FieldName().compare(FieldName, Qt::CaseInsensitive) == 0)
            return c;
    }
    if (!ACreate)
        return nullptr;
    TColumnEh *column = columns->Add();
    column->SetFieldName(FieldName);
    column->Title()->SetAlignment(taCenter);
    return column;
}

void TBaseListFrame::ApplyColumnDescriptor(TColumnEh *AColumn, const QString &ADescriptor)
{
    if (!AColumn || ADescriptor.isEmpty())
        return;
    // One semicolon anywhere makes semicolons the separator and commas plain text:
    // "WIDTH=80;TITLE=A,B" gives two items, the second with the caption "A,B". Without a
    // semicolon, commas separate.
    const QChar separator = ADescriptor.contains(u';') ? u';' : u',';
    const std::vector<QString> items =
        TStrings::SplitDelimited(UpperLatin(ADescriptor), separator, u'"', false);
    for (const QString &item : items) {
        const int eq = item.indexOf(u'=');
        if (eq < 0)
            continue; // an item without "=" has no value to apply
        // The split is at the first "=", so "TITLE=A=B" yields the value "A=B".
        const QString value = TrimSpaces(item.mid(eq + 1));
        // A blank value is skipped, so a descriptor cannot clear a caption.
        if (value.isEmpty())
            continue;
        ApplyDescriptorItem(AColumn, item.left(eq), value);
    }
}

// --- the column-visibility submenu ---------------------------------------------------------

void TBaseListFrame::SetColVisibility(bool v)
{
    if (v == FColVisibility)
        return;
    FColVisibility = v;
    TPopupMenu *menu = DBGridEh1->PopupMenu();
    const TNotifyEvent mine(this, &TBaseListFrame::ColumnMenuPopup);
    if (v) {
        // Saving happens only when the menu does not already hold this handler. Otherwise
        // FOldOnPopup would become ColumnMenuPopup itself, which would then call itself without
        // end.
        if (menu && !(menu->OnPopup == mine)) {
            FOldOnPopup = menu->OnPopup;
            menu->OnPopup = mine;
        }
        return;
    }
    // With sorting enabled the handler stays in place; ColumnMenuPopup then just passes the event
    // to the old handler and returns, since FColVisibility is already false.
    if (menu && !FSortEnabled)
        menu->OnPopup = FOldOnPopup;
    // The submenu and the line before it are hidden, not deleted, so the next popup after
    // switching on again can show the same items.
    if (TMenuItem *show = FindMenuPath(menu, QStringLiteral("显示"), false, nullptr)) {
        const int i = show->MenuIndex();
        if (i > 0 && show->Parent()->Items(i - 1)->IsLine())
            show->Parent()->Items(i - 1)->SetVisible(false);
        show->SetVisible(false);
    }
}

void TBaseListFrame::ColumnMenuPopup(TObject *Sender)
{
    // The earlier handler runs first and regardless of FColVisibility, so whatever it does to the
    // menu is done before the submenu's position is read.
    if (FOldOnPopup)
        FOldOnPopup(Sender);
    if (!FColVisibility)
        return;
    TPopupMenu *menu = DBGridEh1->PopupMenu();
    TMenuItem *show = FindMenuPath(menu, QStringLiteral("显示"), true, nullptr);
    if (!show)
        return;
    show->SetVisible(true);
    TMenuItem *top = menu->Items();
    const int i = show->MenuIndex();
    // A newly made submenu is appended last. If it lands at index 12 and item 11 is no line, a
    // line goes in at 12 and the submenu moves to 13; the next popup finds that line and adds no
    // second one.
    if (i > 0) {
        if (top->Items(i - 1)->IsLine()) {
            top->Items(i - 1)->SetVisible(true);
        } else {
            auto *separator = new TMenuItem(menu); // owned by the popup menu
            separator->SetCaption(QStringLiteral("-"));
            top->Insert(i, separator);
        }
    }
    const TNotifyEvent click(this, &TBaseListFrame::ColumnMenuClick);
    TDBGridColumnsEh *columns = DBGridEh1->Columns();
    // Runs at each popup, because tags hold column positions and ticks hold visibility, and both
    // may have changed since the last one.
    for (int k = 0; k < columns->Count(); ++k) {
        TColumnEh *column = columns->Items(k);
        const QString path = QStringLiteral("显示|") + column->Title()->Caption();
        if (TMenuItem *item = FindMenuPath(menu, path, true, click)) {
            item->SetTag(k);
            item->SetChecked(column->Visible());
        }
    }
}

void TBaseListFrame::ColumnMenuClick(TObject *Sender)
{
    auto *item = qobject_cast<TMenuItem *>(Sender);
    if (!item || item->Tag() < 0)
        return;
    TPopupMenu *menu = item->GetParentMenu();
    // The grid is taken from the component the menu popped up on, and the tag is checked against
    // that grid's column count before it is used as an index.
    auto *grid = menu ? dynamic_cast<TCustomDBGridEh *>(menu->PopupComponent()) : nullptr;
    if (!grid || item->Tag() >= grid->Columns()->Count())
        return;
    const int index = int(item->Tag());
    TCaptureScope capture(this);
    // The tick still shows the state at popup time: ticked means visible, so this click would hide
    // the column. The loop stops at the first other visible column.
    if (item->Checked()) {
        bool otherVisible = false;
        for (int k = 0; k < grid->Columns()->Count() && !otherVisible; ++k)
            otherVisible = k != index && grid->Columns()->Items(k)->Visible();
        if (!otherVisible)
            return; // the last visible column stays
    }
    grid->Columns()->Items(index)->SetVisible(!item->Checked());
}

// Walks the "|"-separated captions down from the menu's root, adding missing levels when ACreate
// is set. Returns null as soon as a level can be neither found nor made.
TMenuItem *TBaseListFrame::FindMenuPath(TPopupMenu *AMenu, const QString &APath, bool ACreate,
                                        const TNotifyEvent &AOnClick)
{
    const QString path = APath.trimmed();
    if (!AMenu || path.isEmpty())
        return nullptr;
    const QStringList pieces = kxlib::StrToArray(path, QStringLiteral("|"));
    TMenuItem *current = AMenu->Items();
    for (const QString &piece : pieces) {
        current = FindMenuChild(current, piece, ACreate, AMenu);
        if (!current)
            return nullptr;
    }
    // If no piece led below the root, there is no item to return, and the root must not receive
    // the click handler.
    if (current == AMenu->Items())
        return nullptr;
    // Assigned on every call, also to an item that already existed, so passing nullptr clears its
    // handler. Levels passed on the way keep theirs.
    current->OnClick = AOnClick;
    return current;
}

TMenuItem *TBaseListFrame::FindMenuChild(TMenuItem *AParent, const QString &ACaption, bool ACreate,
                                         TPopupMenu *AMenu)
{
    if (!AParent || ACaption.isEmpty())
        return nullptr;
    if (TMenuItem *found = AParent->Find(ACaption))
        return found;
    if (!ACreate || !AMenu)
        return nullptr;
    auto *item = new TMenuItem(AMenu); // owned by the popup menu
    item->SetCaption(ACaption);
    AParent->Add(item);
    return item;
}

// --- sorting -------------------------------------------------------------------------------

void TBaseListFrame::ApplySortButtons(bool on)
{
    DBGridEh1->ColumnDefValues()->Title()->SetTitleButton(on);
    DBGridEh1->OnTitleBtnClick =
        on ? TTitleEhClickEvent(this, &TBaseListFrame::SortTitleClick) : nullptr;
}

void TBaseListFrame::SetSortEnabled(bool v)
{
    if (v == FSortEnabled)
        return;
    FSortEnabled = v;
    ApplySortButtons(v);
}

void TBaseListFrame::SortTitleClick(TObject *, int, TColumnEh *Column)
{
    if (!Column || !Column->Field())
        return;
    TCaptureScope capture(this);
    TWaitCursor wait;
    // Read before sorting, as the comparison below needs to know which record was current
    // beforehand.
    const Variant node = GetNodeID();
    SortByField(Column->Grid(), Column->FieldName());
    TDataSet *ds = BoundDataSet();
    // The sort keeps the current record where it can; only when it did not is the record
    // looked for, which on the first click would build an index over every row for nothing.
    if (!VarIsNull(node) && ds && !(GetNodeID() == node))
        LocateNode(ds, HiddenKeyFinder(ds).get(), node);
}

void TBaseListFrame::SortByField(TCustomDBGridEh *AGrid, const QString &AFieldName)
{
    if (AFieldName.isEmpty() || !AGrid)
        return;
    // The data source is read as a Qt property by name; if that yields none, or its data set is
    // not an open ADO one, the call ends with sort and markers unchanged.
    auto *source = qobject_cast<TDataSource *>(AGrid->property("DataSource").value<QObject *>());
    auto *ado = source ? qobject_cast<TCustomADODataSet *>(source->DataSet()) : nullptr;
    if (!ado || !ado->Active())
        return;
    const QString asc = QStringLiteral(" ASC"), desc = QStringLiteral(" DESC");
    // Ascending applies when no column carries a marker. A marker on the clicked column is
    // reversed, while one on another column passes its direction on: with A marked down, clicking
    // B sorts B descending, and a second click on B makes it ascending.
    QString direction = asc;
    TDBGridColumnsEh *columns = AGrid->Columns();
    for (int i = 0; i < columns->Count(); ++i) {
        TColumnEh *c = columns->Items(i);
        TSortMarkerEh m = c->Title()->SortMarker();
        if (m == smNoneEh)
            continue;
        if (c->FieldName().compare(AFieldName, Qt::CaseInsensitive) == 0)
            m = m == smUpEh ? smDownEh : smUpEh;
        direction = m == smUpEh ? asc : desc;
    }
    ado->SetSort(AFieldName + direction);
    // Clearing the other columns' markers leaves just the sorted field marked, and the next call
    // derives its direction from that.
    for (int i = 0; i < columns->Count(); ++i) {
        TColumnEh *c = columns->Items(i);
        if (c->FieldName().compare(AFieldName, Qt::CaseInsensitive) != 0)
            c->Title()->SetSortMarker(smNoneEh);
        else
            c->Title()->SetSortMarker(direction == desc ? smDownEh : smUpEh);
    }
}

} // namespace kxmod
