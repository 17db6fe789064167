// .xlsx workbooks. Mutated archives rarely get past the zip's checksums, so most inputs are
// parts of a workbook wrapped into a valid archive here: byte 0 chooses what the rest is.
//   0: a whole archive as it stands
//   1: the sheet's XML      2: the shared strings      3: the styles
//   4: the workbook part    5: the sheet's XML, with shared strings and styles of a sample
// Whatever the input, the reader gives a table within its limits or a reason.

#include "fuzz/ImportFileFuzz.h"

#include <zip.h>

#include <cstdint>
#include <map>
#include <string>

namespace {

// Both namespaces stand on each part's root element; the r prefix must be bound because the
// workbook part uses r:id.
const char *const Ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                       "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                       "relationships\"";

// A small workbook whose parts lead to one another: _rels/.rels names xl/workbook.xml, whose sheet
// has r:id rId1, which the workbook's own relationships resolve to worksheets/sheet1.xml. Cell A1
// holds index 0 into the shared strings, and B1 has style 1, the second xf, whose format 000000
// shows 12 as 000012.
std::map<std::string, QByteArray> sampleParts()
{
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    return {
        {"_rels/.rels", "<Relationships><Relationship Id=\"rId1\" Type=\"" + rel +
                            "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml", QByteArray("<workbook ") + Ns +
                                "><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/>"
                                "</sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels", "<Relationships><Relationship Id=\"rId1\" Type=\"" + rel +
                                           "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                                           "</Relationships>"},
        {"xl/worksheets/sheet1.xml",
         QByteArray("<worksheet ") + Ns +
             "><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" s=\"1\">"
             "<v>12</v></c></row></sheetData><mergeCells><mergeCell ref=\"A2:B3\"/></mergeCells>"
             "</worksheet>"},
        {"xl/sharedStrings.xml", QByteArray("<sst ") + Ns + "><si><t>券商代码</t></si></sst>"},
        {"xl/styles.xml", QByteArray("<styleSheet ") + Ns +
                              "><numFmts><numFmt numFmtId=\"164\" formatCode=\"000000\"/></numFmts>"
                              "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/></cellXfs>"
                              "</styleSheet>"},
    };
}

// Builds the archive in memory: libzip writes into a growable buffer source, which is then read
// back into a byte array.
QByteArray zipOf(const std::map<std::string, QByteArray> &parts)
{
    zip_source_t *out = zip_source_buffer_create(nullptr, 0, 0, nullptr);
    // zip_close drops the archive's reference to the source, so an extra one is taken here to keep
    // the buffer readable afterwards; the zip_source_free at the end releases it.
    zip_source_keep(out);
    zip_t *z = zip_open_from_source(out, ZIP_TRUNCATE, nullptr);
    if (!z)
        std::abort();
    for (const auto &[name, bytes] : parts) {
        // The last argument 0 leaves the bytes owned by the map, and libzip does not copy them, so
        // parts must stay alive and unchanged until zip_close has read them.
        zip_source_t *src = zip_source_buffer(z, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        if (!src || zip_file_add(z, name.c_str(), src, 0) < 0)
            std::abort();
    }
    if (zip_close(z) != 0)
        std::abort();
    QByteArray archive;
    zip_stat_t st;
    if (zip_source_stat(out, &st) == 0 && zip_source_open(out) == 0) {
        archive.resize(qsizetype(st.size));
        if (zip_source_read(out, archive.data(), st.size) != zip_int64_t(st.size))
            std::abort();
        zip_source_close(out);
    }
    zip_source_free(out);
    return archive;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    static const QString path = kxfuzz::ImportInputPath("xlsx");
    const QByteArray body(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    QByteArray file;
    // The remainder keeps each byte value usable: 7, for example, gives mode 1, the same as 1.
    const int mode = data[0] % 6;
    if (mode == 0) {
        file = body;
    } else {
        std::map<std::string, QByteArray> parts = sampleParts();
        // Indexed by mode; entry 0 is only a placeholder, since mode 0 has taken the branch above.
        static const char *const target[] = {
            nullptr,         "xl/worksheets/sheet1.xml", "xl/sharedStrings.xml",
            "xl/styles.xml", "xl/workbook.xml",          "xl/worksheets/sheet1.xml"};
        // The other sample parts stay valid, so the reader can follow the links as far as the
        // replaced one.
        parts[target[mode]] = body;
        // Modes 1 and 5 replace the same sheet; here it must be read without the two parts its
        // cells may point into.
        if (mode == 1) {
            parts.erase("xl/sharedStrings.xml");
            parts.erase("xl/styles.xml");
        }
        file = zipOf(parts);
    }
    kxfuzz::WriteInput(path, file);
    kxfuzz::ReadAllSheets(path);
    return 0;
}
