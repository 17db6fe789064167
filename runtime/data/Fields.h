#pragma once

#include "runtime/data/DataSet.h"
#include "runtime/rtl/DateTime.h"

#include <QObject>

namespace kxrt {

// A field of a data set: reads and writes one column of the active record. Created by the
// data set when it opens (owned by it as a QObject child) and freed when it closes.
class TField : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString FieldName READ FieldName)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(QString DisplayLabel READ DisplayLabel WRITE SetDisplayLabel)

public:
    TField(TDataSet *dataSet, const TFieldDef &def, int defIndex);

    QString FieldName() const { return m_name; }
    FieldType DataType() const { return m_type; }
    int Size() const { return m_size; }
    int Index() const; // position among the data set's fields
    int FieldNo() const { return m_defIndex + 1; }
    TDataSet *DataSet() const { return m_dataSet; }
    bool Visible() const { return m_visible; }
    void SetVisible(bool on) { m_visible = on; }
    QString DisplayLabel() const { return m_label.isEmpty() ? m_name : m_label; }
    void SetDisplayLabel(const QString &s) { m_label = s; }
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool on) { m_readOnly = on; }

    Variant Value() const;
    void SetValue(const Variant &v);
    Variant AsVariant() const { return Value(); }
    void SetAsVariant(const Variant &v) { SetValue(v); }
    bool IsNull() const;
    void Clear() { SetValue(Variant::null()); }

    virtual QString AsString() const;
    void SetAsString(const QString &s);
    int AsInteger() const; // EDatabaseError when the value is not a number
    qint64 AsLargeInt() const;
    double AsFloat() const;
    bool AsBoolean() const;
    TDateTime AsDateTime() const;
    void SetAsInteger(int v) { SetValue(Variant(v)); }
    void SetAsFloat(double v) { SetValue(Variant(v)); }
    void SetAsBoolean(bool v) { SetValue(Variant(v)); }
    void SetAsDateTime(TDateTime v) { SetValue(Variant::fromDate(v)); }
    // The text a control shows; "" for Null.
    virtual QString DisplayText() const { return AsString(); }

    // The value converted to this field's kind; EDatabaseError when it does not convert.
    virtual Variant convert(const Variant &v) const;

protected:
    [[noreturn]] void conversionError(const Variant &v, const char *kind) const;

private:
    TDataSet *m_dataSet; // the owner
    QString m_name;
    FieldType m_type;
    int m_size;
    int m_defIndex;
    bool m_visible = true;
    bool m_readOnly = false;
    QString m_label;
};

class TStringField : public TField
{
    Q_OBJECT
public:
    using TField::TField;
    Variant convert(const Variant &v) const override;
};

class TWideStringField : public TStringField
{
    Q_OBJECT
public:
    using TStringField::TStringField;
};

class TNumericField : public TField
{
    Q_OBJECT
public:
    using TField::TField;
};

class TIntegerField : public TNumericField
{
    Q_OBJECT
public:
    using TNumericField::TNumericField;
    Variant convert(const Variant &v) const override;
};

class TSmallintField : public TIntegerField
{
    Q_OBJECT
public:
    using TIntegerField::TIntegerField;
};

class TWordField : public TIntegerField
{
    Q_OBJECT
public:
    using TIntegerField::TIntegerField;
};

class TAutoIncField : public TIntegerField
{
    Q_OBJECT
public:
    using TIntegerField::TIntegerField;
};

class TLargeintField : public TNumericField
{
    Q_OBJECT
public:
    using TNumericField::TNumericField;
    Variant convert(const Variant &v) const override;
};

class TFloatField : public TNumericField
{
    Q_OBJECT
public:
    using TNumericField::TNumericField;
    Variant convert(const Variant &v) const override;
    QString AsString() const override;
};

class TCurrencyField : public TFloatField
{
    Q_OBJECT
public:
    using TFloatField::TFloatField;
};

class TBCDField : public TNumericField
{
    Q_OBJECT
public:
    using TNumericField::TNumericField;
    Variant convert(const Variant &v) const override;
    QString AsString() const override;
};

class TFMTBCDField : public TBCDField
{
    Q_OBJECT
public:
    using TBCDField::TBCDField;
};

class TBooleanField : public TField
{
    Q_OBJECT
public:
    using TField::TField;
    Variant convert(const Variant &v) const override;
    QString AsString() const override; // "True" / "False"
};

class TDateTimeField : public TField
{
    Q_OBJECT
public:
    using TField::TField;
    Variant convert(const Variant &v) const override;
    QString AsString() const override; // yyyy-MM-dd[ hh:mm:ss]
};

class TDateField : public TDateTimeField
{
    Q_OBJECT
public:
    using TDateTimeField::TDateTimeField;
    QString AsString() const override;
};

class TTimeField : public TDateTimeField
{
    Q_OBJECT
public:
    using TDateTimeField::TDateTimeField;
    QString AsString() const override;
};

// The field class for a kind; the caller owns nothing (the data set is the QObject parent).
TField *createField(TDataSet *dataSet, const TFieldDef &def, int defIndex);

} // namespace kxrt
