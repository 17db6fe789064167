#pragma once

#include "runtime/data/Recordset.h"

#include <vector>

namespace kxtest {

// A recordset from field infos and rows of variants (Null where a row is short).
inline kxrt::RecordsetPtr makeRecordset(std::vector<kxrt::FieldInfo> fields,
                                        const std::vector<std::vector<kxrt::Variant>> &rows)
{
    auto data = std::make_shared<kxrt::RecordsetData>(std::move(fields));
    for (const auto &r : rows) {
        for (size_t c = 0; c < r.size(); ++c)
            if (!data->appendVariant(int(c), r[c]))
                throw std::runtime_error("test row does not fit its column");
        data->endRow();
    }
    return kxrt::Recordset::create(data);
}

inline kxrt::FieldInfo field(const char *name, kxrt::FieldType t, int scale = 0,
                             bool hidden = false)
{
    kxrt::FieldInfo f;
    f.name = QString::fromUtf8(name);
    f.type = t;
    f.scale = scale;
    f.precision = t == kxrt::FieldType::BCD ? 18 : 0;
    f.hidden = hidden;
    return f;
}

// The values of one column for every record under the cursor's filter and sort, in order.
inline std::vector<qint64> column(const kxrt::Recordset &rs, int col)
{
    std::vector<qint64> out;
    for (int i = 0; i < rs.RecordCount(); ++i)
        out.push_back(rs.data().intAt(col, rs.rowAt(i)));
    return out;
}

} // namespace kxtest
