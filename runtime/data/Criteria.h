#pragma once

#include "runtime/data/RecordsetData.h"

#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace kxrt {

// A criterion that cannot be parsed or does not fit the fields it is applied to. The position
// is the 1-based character in the criterion text where the fault lies.
class ECriteriaError : public std::runtime_error
{
public:
    ECriteriaError(int position, const QString &reason);
    int position() const { return m_position; }
    QString reason() const { return m_reason; }
    QString message() const;

private:
    int m_position;
    QString m_reason;
};

// A filter criterion in the ADO form: clauses "Field op Value" with < > <= >= <> = LIKE,
// joined by AND / OR (AND binds tighter) and grouped with parentheses. Values are texts in
// single quotes ('' for a quote), or in pound signs when they hold quotes at both ends
// (#'1'# is the text '1'), numbers, currency amounts ($50.00), dates in #...#
// (yyyy-mm-dd [hh:mm[:ss]], mm/dd/yyyy or mm/dd/yy with the years 1930 to 2029), TRUE/FALSE,
// or NULL (only with = and <>). Field names may be written in
// brackets, [like this]. Texts compare without regard to letter case. LIKE takes % or * at
// the start and/or the end of the pattern; a wildcard inside the pattern is refused, as ADO
// refuses it. Unlike ADO, OR groups may be nested in AND freely.
//
// Parsed once, bound to the fields once (unknown fields and values that do not fit a field's
// type are errors then), evaluated per row without allocating.
class Criteria
{
public:
    Criteria();
    ~Criteria();
    Criteria(Criteria &&) noexcept;
    Criteria &operator=(Criteria &&) noexcept;

    // Throws ECriteriaError. An empty or blank text gives a criterion that accepts every row.
    static Criteria parse(QStringView text);

    bool isEmpty() const;
    const QString &text() const;

    // Resolves field names and converts the values to the fields' types. The resolver gives
    // the field's index and fills its info, or gives -1 for an unknown name.
    using FieldResolver = std::function<int(QStringView name, FieldInfo &info)>;
    void bind(const FieldResolver &resolve); // throws ECriteriaError
    void bind(const RecordsetData &data);

    // After bind(data): tests one physical row of that data.
    bool matches(const RecordsetData &data, int row) const;
    // After bind(data): tests every physical row at once where the criterion allows it (a
    // lone LIKE on a text column), setting bit r & 63 of hits[r >> 6] for each row r that
    // matches, deleted rows included, and clearing the others; false, with `hits` left as it
    // was, where it does not.
    bool matchAll(const RecordsetData &data, std::vector<std::uint64_t> &hits) const;
    // After bind(resolver): tests a row whose values come by field index.
    using ValueGetter = std::function<Variant(int field)>;
    bool matches(const ValueGetter &value) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace kxrt
