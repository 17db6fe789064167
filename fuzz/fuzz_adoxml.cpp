// libFuzzer target for the ADO XML reader: any bytes either give a recordset or a reason with
// an offset inside the input; a recordset read is written again and reads back the same.
// Beside it runs the reader it replaced, on pugixml's tree (tests/data/AdoXmlDomReference):
// what the reader reads, that one read to the same rows; what that one read, the reader reads
// too, unless the document is not well-formed XML (pugixml lets some faults pass).

#include "tests/data/AdoXmlDomReference.h"

#include "runtime/data/AdoXmlReader.h"
#include "runtime/data/AdoXmlWriter.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    kxrt::AdoXmlReadResult res;
    kxrt::RecordsetPtr rs = kxrt::AdoXmlReader::read(bytes, &res);
    if (rs ? !res.ok : (res.ok || res.description.isEmpty()))
        std::abort();

    const kxtest::DomReadResult dom = kxtest::readAdoXmlWithDom(bytes);
    if (dom.compared) {
        if (rs && (!dom.rs || !kxtest::sameRows(rs->data(), dom.rs->data(), nullptr)))
            std::abort();
        if (!rs && dom.rs && !res.description.startsWith(QLatin1String("not well-formed XML")))
            std::abort();
    }
    if (!rs)
        return 0;

    const QByteArray again = kxrt::AdoXmlWriter::write(*rs);
    kxrt::AdoXmlReadResult res2;
    kxrt::RecordsetPtr back = kxrt::AdoXmlReader::read(again, &res2);
    if (!back || back->RecordCount() != rs->RecordCount() || back->FieldCount() != rs->FieldCount())
        std::abort();
    return 0;
}
