// Damaged database files: the seeded demo database with bytes overwritten, or cut short, is
// opened by the request server and asked to read and write. Whatever the damage, the server
// does not crash; it either refuses to open with a reason, or answers each request with a
// result and, for a refusal, a text for the user; what it answers a reading request with
// reads back.
//
// Input: byte 0 bit 0 cuts the file at the offset of the first patch; then patches of
// [offset: 3 bytes, little-endian, taken modulo the size][length: 1 byte][bytes].

#include "runtime/data/AdoXmlReader.h"
#include "server/RequestServer.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

struct Files
{
    QTemporaryDir dir;
    QByteArray pristine;
    QString work;
};

Files &files()
{
    static Files f;
    return f;
}

struct Ask
{
    const char *name;
    const char *params;
    bool reading;
};

const Ask asks[] = {
    {"ETFQSXXSZ_List", "<param FundID=\"1\" FundName=\"x\"/>", true},
    {"ETFQSXXSZ_Item", "<Params id=\"1\"/>", true},
    {"SYS_BookList", "<param BookType=\"\"/>", true},
    {"ETFQSXXSZ_Add",
     "<Param id=\"\" FundID=\"1\" qsdm=\"8888\" qsmc=\"新券商\" xwhy=\"123456\" bfjzh=\"\" "
     "qshylx=\"2\"/>",
     false},
    {"ETFQSXXSZ_COPY", "<param FromFundID=\"1\" ToFundID=\"2\" l_id=\"'1','2'\"/>", false},
    {"ETFQSXXSZ_Del", "<Params id=\"'3'\"/>", false},
    {"ETFQSXXSZ_List", "<param FundID=\"2\" FundName=\"x\"/>", true},
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    Files &f = files();
    if (!f.dir.isValid())
        std::abort();
    const QString pristine = f.dir.filePath(QStringLiteral("pristine.sqlite"));
    f.work = f.dir.filePath(QStringLiteral("work.sqlite"));
    {
        kxserver::RequestServer seed(pristine, QStringLiteral("admin"),
                                     kxserver::ServerOptions::demo());
        if (!seed.isOpen())
            std::abort();
    }
    QFile in(pristine);
    if (!in.open(QIODevice::ReadOnly))
        std::abort();
    f.pristine = in.readAll();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    QByteArray image = files().pristine;
    const bool cut = data[0] & 1;
    std::size_t pos = 1;
    bool first = true;
    while (pos + 4 <= size) {
        const auto offset = qsizetype((data[pos] | data[pos + 1] << 8 | data[pos + 2] << 16) %
                                      std::max<qsizetype>(image.size(), 1));
        const std::size_t length = std::min<std::size_t>(data[pos + 3], size - pos - 4);
        pos += 4;
        if (first && cut)
            image.truncate(offset);
        first = false;
        for (std::size_t i = 0; i < length && offset + qsizetype(i) < image.size(); ++i)
            image[offset + qsizetype(i)] = char(data[pos + i]);
        pos += length;
    }
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(files().work + QLatin1String(suffix));
    {
        QFile out(files().work);
        if (!out.open(QIODevice::WriteOnly) || out.write(image) != image.size())
            std::abort();
    }

    kxserver::RequestServer server(files().work, QStringLiteral("admin"));
    if (!server.isOpen() && server.openError().isEmpty())
        std::abort(); // refused without a reason
    for (const Ask &a : asks) {
        QByteArray answer;
        QString error;
        const int result = server.execute(QString::fromLatin1(a.name), QString::fromUtf8(a.params),
                                          answer, error);
        if (result < 0 && error.isEmpty()) {
            std::fprintf(stderr, "%s refused without a text\n", a.name);
            std::abort();
        }
        if (result >= 0 && a.reading) {
            kxrt::AdoXmlReadResult read;
            if (!kxrt::AdoXmlReader::read(answer, &read)) {
                std::fprintf(stderr, "%s answered what the reader refuses: %s\n", a.name,
                             qPrintable(read.description));
                std::abort();
            }
        }
    }
    return 0;
}
