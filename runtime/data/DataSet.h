#pragma once

#include "runtime/data/FieldType.h"
#include "runtime/rtl/Variant.h"
#include "runtime/ui/Events.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace kxrt {

class TDataSet;
class TDataSource;
class TField;

// The data-set layer's error ("Field 'x' not found", "Dataset not in edit mode" ...).
class EDatabaseError : public std::runtime_error
{
public:
    explicit EDatabaseError(const QString &message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

enum TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

enum TFieldAttribute : unsigned { faHiddenCol = 1, faReadonly = 2, faRequired = 4, faFixed = 8 };

enum TLocateOption : unsigned { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = unsigned;

// A remembered record; valid until freed or until its record goes.
struct TBookmark
{
    qint64 id = -1;
    bool isNull() const { return id < 0; }
};

// What a data set tells its sources' links.
enum class TDataEvent { Active, Changed, Scrolled, Record, Editing, Layout };

using TDataSetNotifyEvent = Event<void(TDataSet *DataSet)>;
using TFilterRecordEvent = Event<void(TDataSet *DataSet, bool &Accept)>;

// One field definition: what the data set knows of a column before fields exist.
struct TFieldDef
{
    QString Name;
    FieldType DataType = FieldType::Unknown;
    int Size = 0;      // characters for texts, decimals for BCD
    int Precision = 0; // digits for BCD
    unsigned Attributes = 0;
    int FieldNo = 0; // 1-based
};

class TFieldDefs
{
public:
    int Count() const { return int(m_defs.size()); }
    const TFieldDef &Items(int i) const { return m_defs.at(size_t(i)); }
    const TFieldDef &operator[](int i) const { return m_defs.at(size_t(i)); }
    int IndexOf(const QString &name) const;           // letter case does not count; -1 when absent
    const TFieldDef *Find(const QString &name) const; // nullptr when absent
    TFieldDef &Add(const QString &name, FieldType type, int size = 0, bool required = false);
    void Clear() { m_defs.clear(); }
    bool HiddenFields = false; // create fields for hidden columns too

private:
    std::vector<TFieldDef> m_defs;
};

// A client of a data source (a grid, a data-aware control): told of the data set's changes.
class TDataLink
{
public:
    TDataLink() = default;
    TDataLink(const TDataLink &) = delete;
    TDataLink &operator=(const TDataLink &) = delete;
    virtual ~TDataLink();

    TDataSource *DataSource() const { return m_source; }
    void SetDataSource(TDataSource *source);
    TDataSet *DataSet() const;
    bool Active() const; // the source is enabled and its data set open

    virtual void ActiveChanged() {}
    virtual void DataSetChanged() {} // rows, filter, order or the whole record changed
    virtual void DataSetScrolled(int distance) { (void)distance; }
    virtual void RecordChanged(TField *field) { (void)field; }
    virtual void EditingChanged() {}
    virtual void LayoutChanged() {}

private:
    friend class TDataSource;
    TDataSource *m_source = nullptr; // not owned; the source unhooks us when it goes
};

// The component between a data set and the controls that show it.
class TDataSource : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject *DataSet READ dataSetObject)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)

public:
    explicit TDataSource(QObject *owner = nullptr);
    ~TDataSource() override;

    QString Name() const { return objectName(); }
    void SetName(const QString &name) { setObjectName(name); }
    QObject *Owner() const { return parent(); }

    TDataSet *DataSet() const { return m_dataSet; }
    void SetDataSet(TDataSet *dataSet); // not owned
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool on);
    TDataSetState State() const;

    TNotifyEvent OnDataChange;  // rows or position changed
    TNotifyEvent OnStateChange; // opened, closed, edit state

private:
    friend class TDataSet;
    friend class TDataLink;
    QObject *dataSetObject() const;
    void notify(TDataEvent e, int info = 0, TField *field = nullptr);

    TDataSet *m_dataSet = nullptr; // not owned; the data set unhooks us when it goes
    bool m_enabled = true;
    std::vector<TDataLink *> m_links; // not owned
};

// The navigational data set: fields, a current record, moves, filter, locate, bookmarks and
// the data links of its sources. Descendants supply the rows (an ADO recordset, rows in
// memory); record positions they deal in are 0-based indexes of the visible records.
class TDataSet : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool Active READ Active WRITE SetActive)
    Q_PROPERTY(QString Filter READ Filter WRITE SetFilter)
    Q_PROPERTY(bool Filtered READ Filtered WRITE SetFiltered)

public:
    explicit TDataSet(QObject *owner = nullptr);
    ~TDataSet() override;

    QString Name() const { return objectName(); }
    void SetName(const QString &name) { setObjectName(name); }
    QObject *Owner() const { return parent(); }

    bool Active() const { return m_state != dsInactive; }
    void SetActive(bool on);
    void Open();
    void Close();
    TDataSetState State() const { return m_state; }

    TFieldDefs &FieldDefs() { return m_defs; }
    const TFieldDefs &FieldDefs() const { return m_defs; }
    const std::vector<TField *> &Fields() const { return m_fields; } // owned by this set
    int FieldCount() const { return int(m_fields.size()); }
    TField *FieldByName(const QString &name) const; // EDatabaseError naming the field
    TField *FindField(const QString &name) const;   // nullptr when absent
    Variant FieldValues(const QString &name) const; // FieldByName(name)->Value()

    void First();
    void Last();
    void Next();
    void Prior();
    int MoveBy(int distance); // the records actually moved, signed
    bool Bof() const { return m_bof; }
    bool Eof() const { return m_eof; }
    int RecNo() const;        // 1-based; 0 when there is no record
    void SetRecNo(int recNo); // clamped to the records
    int RecordCount() const;
    bool IsEmpty() const { return RecordCount() == 0; }

    // Key fields separated by ';', a value or a variant array of values (one per field).
    bool Locate(const QString &keyFields, const Variant &keyValues, TLocateOptions options = 0);

    QString Filter() const { return m_filter; }
    void SetFilter(const QString &criteria); // ECriteriaError, and the old filter stays
    bool Filtered() const { return m_filtered; }
    void SetFiltered(bool on);

    void Delete();
    virtual void Append();
    virtual void Insert();
    virtual void Edit();
    virtual void Post();
    virtual void Cancel();

    TBookmark GetBookmark() const;
    void GotoBookmark(const TBookmark &b); // EDatabaseError for an invalid bookmark
    void FreeBookmark(TBookmark &b) const { b = TBookmark(); }
    bool BookmarkValid(const TBookmark &b) const;

    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return m_disableCount > 0; }

    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeScroll, AfterScroll;
    TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforePost, AfterPost;
    TFilterRecordEvent OnFilterRecord; // asked per record while Filtered is on

    // The value of a field of the active record (the painted one while a paint scope is on).
    Variant fieldValue(int defIndex) const;
    void setFieldValue(int defIndex, const Variant &v);
    // The visible record at a 0-based index, without moving.
    virtual Variant recordValue(int defIndex, int index) const = 0;

protected:
    // Descendants: rows and cursor.
    virtual void doOpen() = 0; // fill FieldDefs; throw when there is nothing to open
    virtual void doClose() = 0;
    virtual int doRecordCount() const = 0;
    virtual int doCurrentIndex() const = 0; // -1 when there is no record
    virtual void doSetCurrentIndex(int index) = 0;
    virtual void doDelete(int index) = 0;
    virtual qint64 doBookmark(int index) const = 0;
    virtual int doIndexOfBookmark(qint64 id) const = 0; // -1 when gone
    virtual void doApplyFilter() = 0;                   // Filter/Filtered/OnFilterRecord changed
    virtual quint64 doRowsVersion() const = 0;     // changes with the visible rows or their order
    // Descendants whose bookmarks number all of their rows 0..n-1, those filtered out or
    // deleted included, give n: Locate then keeps its index by bookmark, and it survives a
    // new order, a filter and deletions. -1: bookmarks are not such numbers.
    virtual int doBookmarkSpan() const { return -1; }
    virtual Variant bookmarkValue(int defIndex, qint64 bookmark) const;
    // With a bookmark span: changes when the values of the rows change.
    virtual quint64 doKeysVersion() const { return 0; }
    virtual Variant editValue(int defIndex) const; // the record being edited
    virtual void setEditValue(int defIndex, const Variant &v);

    // A field of the active record; descendants with a record of their own to show (the one
    // an OnFilterRecord handler is asked about) override it.
    virtual Variant activeValue(int defIndex) const;
    bool acceptRecord();    // asks OnFilterRecord about the record activeValue() reads
    void checkBrowseMode(); // posts a pending edit before a move
    void setState(TDataSetState s);
    void dataSetChanged(); // rows changed in place: tell the links, drop the locate indexes
    void rowsReset();      // the rows or the filter changed: to the first record
    void checkActive() const;
    void createFields();
    void destroyFields();
    int activeIndex() const;
    int paintIndex() const { return m_paintIndex; } // the painted record, -1 when none
    void scrollTo(int index, bool bof, bool eof);

private:
    friend class TDataSource;
    friend class TActiveRecordScope;
    void dataEvent(TDataEvent e, int info = 0, TField *field = nullptr);
    void addSource(TDataSource *s);
    void removeSource(TDataSource *s);

    struct LocateIndex;
    const LocateIndex &locateIndex(const std::vector<int> &defs, bool caseInsensitive);

    TDataSetState m_state = dsInactive;
    TFieldDefs m_defs;
    std::vector<TField *> m_fields; // owned (QObject children), in definition order
    QString m_filter;
    bool m_filtered = false;
    bool m_bof = true;
    bool m_eof = true;
    int m_disableCount = 0;
    bool m_activeAtDisable = false;
    bool m_opening = false;               // fields exist, the filter is being applied
    int m_paintIndex = -1;                // the painted record, -1 when none
    std::vector<TDataSource *> m_sources; // not owned
    std::map<std::pair<std::vector<int>, bool>, std::unique_ptr<LocateIndex>> m_locate;
    // The same by bookmark, for descendants with a bookmark span; kept until the data set
    // closes, checked against doKeysVersion().
    std::map<std::pair<std::vector<int>, bool>, std::unique_ptr<LocateIndex>> m_locateRows;
    QString m_locateFields;        // the key-field list Locate resolved last ...
    std::vector<int> m_locateDefs; // ... and its field definitions
};

// Makes one record the data set's active record for the scope's life: field reads and RecNo
// follow it, the cursor does not move and no link is told. The grid paints a row inside one.
class TActiveRecordScope
{
public:
    TActiveRecordScope(TDataSet *dataSet, int recNo); // recNo 1-based
    ~TActiveRecordScope();
    TActiveRecordScope(const TActiveRecordScope &) = delete;
    TActiveRecordScope &operator=(const TActiveRecordScope &) = delete;

private:
    QPointer<TDataSet> m_dataSet;
    int m_previous = -1;
};

} // namespace kxrt
