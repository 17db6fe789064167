// libFuzzer target for the filter criteria: any text either filters a small recordset of
// every field kind or is refused with a position inside the text; never a partial filter.

#include "runtime/data/Recordset.h"
#include "runtime/rtl/DateTime.h"

#include <cstdint>
#include <cstdlib>

namespace {

kxrt::RecordsetPtr sample()
{
    using kxrt::FieldType;
    std::vector<kxrt::FieldInfo> f(6);
    const FieldType types[] = {FieldType::Integer, FieldType::WideString, FieldType::BCD,
                               FieldType::Float,   FieldType::DateTime,   FieldType::Boolean};
    const char *names[] = {"id", "vc_qsmc", "amt", "rate", "d", "flag"};
    for (int i = 0; i < 6; ++i) {
        f[size_t(i)].name = QString::fromLatin1(names[i]);
        f[size_t(i)].type = types[i];
        f[size_t(i)].scale = types[i] == FieldType::BCD ? 2 : 0;
    }
    auto data = std::make_shared<kxrt::RecordsetData>(f);
    for (int r = 0; r < 8; ++r) {
        if (r != 3) {
            data->appendInt(0, r);
            data->appendText(1, QStringLiteral("中信%1'a").arg(r));
            data->appendReal(2, r * 1.25);
            data->appendReal(3, r / 3.0);
            data->appendReal(4, kxrt::EncodeDate(2026, 12, 1 + r));
            data->appendInt(5, r % 2);
        }
        data->endRow();
    }
    return kxrt::Recordset::create(data);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const kxrt::RecordsetPtr rows = sample();
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    kxrt::RecordsetPtr rs = rows->Clone();
    rs->setFilter(QStringLiteral("id > 5"));
    try {
        rs->setFilter(text);
    } catch (const kxrt::ECriteriaError &e) {
        if (e.position() < 1 || e.position() > text.size() + 1)
            std::abort();
        if (rs->Filter() != QStringLiteral("id > 5") || rs->RecordCount() != 2)
            std::abort(); // a refused criterion must leave the old filter whole
        return 0;
    }
    if (rs->RecordCount() > 8)
        std::abort();
    return 0;
}
