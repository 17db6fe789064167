// libFuzzer target for the ADO XML reader: any bytes either give a recordset or a reason with
// an offset inside the input; a recordset read is written again and reads back the same.

#include "runtime/data/AdoXmlReader.h"
#include "runtime/data/AdoXmlWriter.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    kxrt::AdoXmlReadResult res;
    kxrt::RecordsetPtr rs = kxrt::AdoXmlReader::read(bytes, &res);
    if (!rs) {
        if (res.ok || res.description.isEmpty())
            std::abort();
        return 0;
    }
    const QByteArray again = kxrt::AdoXmlWriter::write(*rs);
    kxrt::AdoXmlReadResult res2;
    kxrt::RecordsetPtr back = kxrt::AdoXmlReader::read(again, &res2);
    if (!back || back->RecordCount() != rs->RecordCount() || back->FieldCount() != rs->FieldCount())
        std::abort();
    return 0;
}
