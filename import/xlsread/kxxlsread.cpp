// kxxlsread: reads an .xls workbook with FreeXL in a process of its own and writes what it
// found to standard output, for XlsWorkbook.
//
// FreeXL is the one reader of the old format in Debian, and a damaged file can make it read
// past its buffers (found by fuzzing): in a process of its own, that costs this process and
// not the host with the user's unsaved work. Nothing here trusts the file; the caller trusts
// nothing it reads from here either and checks every bound again.
//
//   kxxlsread --sheets FILE               one line per sheet: "S\t<name>"
//   kxxlsread --sheet N MAXCELLS FILE     "R\t<row>" per row, "C\t<col>\t<kind>\t<text>" per
//                                         cell (kind: t text, n number, d date), "P\t<row>\t<rows>"
//                                         now and then, then "D"
// A failure is "E\t<FreeXL's code>\t<row>\t<column>" and exit status 1. Texts have "\\",
// tabs, line feeds and carriage returns escaped as \\\\, \\t, \\n and \\r.

#include <freexl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void writeEscaped(const char *s)
{
    for (; *s; ++s) {
        switch (*s) {
        case '\\':
            std::fputs("\\\\", stdout);
            break;
        case '\t':
            std::fputs("\\t", stdout);
            break;
        case '\n':
            std::fputs("\\n", stdout);
            break;
        case '\r':
            std::fputs("\\r", stdout);
            break;
        default:
            std::fputc(*s, stdout);
        }
    }
}

int fail(int code, unsigned row = 0, unsigned column = 0)
{
    std::printf("E\t%d\t%u\t%u\n", code, row, column);
    std::fflush(stdout);
    return 1;
}

// The shortest text that reads back as the same double: what the sheet stored.
std::string numberText(double v)
{
    char buf[64];
    for (int precision = 15; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, v);
        if (std::strtod(buf, nullptr) == v)
            break;
    }
    return buf;
}

int listSheets(const void *xls)
{
    unsigned int count = 0;
    int rc = freexl_get_info(xls, FREEXL_BIFF_SHEET_COUNT, &count);
    if (rc != FREEXL_OK)
        return fail(rc);
    for (unsigned i = 0; i < count && i < 65535; ++i) {
        const char *name = nullptr;
        rc = freexl_get_worksheet_name(xls, static_cast<unsigned short>(i), &name);
        std::fputs("S\t", stdout);
        if (rc == FREEXL_OK && name)
            writeEscaped(name);
        std::fputc('\n', stdout);
    }
    std::puts("D");
    return 0;
}

int dumpSheet(const void *xls, unsigned index, unsigned long long maxCells)
{
    int rc = freexl_select_active_worksheet(xls, static_cast<unsigned short>(index));
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (rc == FREEXL_OK)
        rc = freexl_worksheet_dimensions(xls, &rows, &columns);
    if (rc != FREEXL_OK)
        return fail(rc);
    if (static_cast<unsigned long long>(rows) * columns > maxCells) {
        std::printf("T\t%u\t%u\n", rows, unsigned(columns));
        return 1;
    }
    for (unsigned r = 0; r < rows; ++r) {
        std::printf("R\t%u\n", r + 1);
        for (unsigned short c = 0; c < columns; ++c) {
            FreeXL_CellValue cell;
            rc = freexl_get_cell_value(xls, r, c, &cell);
            if (rc != FREEXL_OK)
                return fail(rc, r + 1, c + 1u);
            switch (cell.type) {
            case FREEXL_CELL_INT:
                std::printf("C\t%u\tn\t%d\n", c + 1u, cell.value.int_value);
                break;
            case FREEXL_CELL_DOUBLE:
                std::printf("C\t%u\tn\t%s\n", c + 1u, numberText(cell.value.double_value).c_str());
                break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME:
            case FREEXL_CELL_TIME: {
                const bool text =
                    cell.type == FREEXL_CELL_TEXT || cell.type == FREEXL_CELL_SST_TEXT;
                std::printf("C\t%u\t%c\t", c + 1u, text ? 't' : 'd');
                writeEscaped(cell.value.text_value ? cell.value.text_value : "");
                std::fputc('\n', stdout);
                break;
            }
            default:
                break; // empty
            }
        }
        if (r % 1024 == 0)
            std::printf("P\t%u\t%u\n", r, rows);
    }
    std::puts("D");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const bool sheets = argc == 3 && std::strcmp(argv[1], "--sheets") == 0;
    const bool sheet = argc == 5 && std::strcmp(argv[1], "--sheet") == 0;
    if (!sheets && !sheet) {
        std::fputs("usage: kxxlsread --sheets FILE | --sheet N MAXCELLS FILE\n", stderr);
        return 2;
    }
    const char *path = argv[argc - 1];
    const void *xls = nullptr;
    int rc = freexl_open(path, &xls);
    if (rc != FREEXL_OK)
        return fail(rc);
    unsigned int password = 0;
    if (freexl_get_info(xls, FREEXL_BIFF_PASSWORD, &password) == FREEXL_OK &&
        password == FREEXL_BIFF_OBFUSCATED) {
        std::puts("X");
        return 1;
    }
    rc = sheets ? listSheets(xls)
                : dumpSheet(xls, unsigned(std::strtoul(argv[2], nullptr, 10)),
                            std::strtoull(argv[3], nullptr, 10));
    std::fflush(stdout);
    freexl_close(xls);
    return rc;
}
