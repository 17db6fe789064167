// The whole request server on a temporary demo database, one sequence of requests per
// input, from the same seeded database every time. After each request:
// - a refused request, and any request of the viewer (who holds no right to change
//   anything), left the database as it was (PRAGMA data_version of a second connection);
// - a refusal comes with a text for the user, a success of a reading request with an
//   answer that the answer reader reads;
// and on the first input and every sixteenth after it the integrity check passes and no
// account set holds one broker code twice.
//
// Input: requests separated by NUL bytes; the first byte of each picks the request name
// (low nibble) and the user (next two bits), the rest is the parameter document.

#include "runtime/data/AdoXmlReader.h"
#include "server/RequestServer.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

const char *const names[] = {
    "ETFQSXXSZ_List", "ETFQSXXSZ_Item", "ETFQSXXSZ_Add",  "ETFQSXXSZ_Edit",
    "ETFQSXXSZ_Del",  "ETFQSXXSZ_COPY", "SYS_BookList",   "SYS_Dictionary",
    "SYS_DBDate",     "SYS_FormGrant",  "ETFQSXXSZ_List", "ETFQSXXSZ_Add",
    "ETFQSXXSZ_Del",  "ETFQSXXSZ_COPY", "ETFQSXXSZ_Edit", "NoSuchRequest",
};
const char *const users[] = {"admin", "clerk", "viewer", "ghost"};
constexpr int Viewer = 2;

bool isReading(const QString &name)
{
    return name == QLatin1String("ETFQSXXSZ_List") || name == QLatin1String("ETFQSXXSZ_Item") ||
           name.startsWith(QLatin1String("SYS_"));
}

void fail(const char *why, const QString &name, const QString &params)
{
    std::fprintf(stderr, "request server: %s\n  %s %s\n", why, qPrintable(name),
                 qPrintable(params));
    std::abort();
}

struct Files
{
    QTemporaryDir dir;
    QString pristine; // the seeded demo database, made once
    QString work;     // what each input runs on
};

Files &files()
{
    static Files f;
    return f;
}

void removeWork()
{
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(files().work + QLatin1String(suffix));
}

sqlite3 *openWatch()
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(files().work).constData(), &db, SQLITE_OPEN_READONLY,
                        nullptr) != SQLITE_OK)
        std::abort();
    return db;
}

qint64 single(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
        std::abort();
    const qint64 v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    return v;
}

QString singleText(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
        std::abort();
    QString v;
    if (sqlite3_step(st) == SQLITE_ROW)
        v = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return v;
}

void checkWholeDatabase(sqlite3 *db)
{
    if (singleText(db, "PRAGMA integrity_check") != QLatin1String("ok"))
        fail("the integrity check fails", QString(), QString());
    if (single(db, "SELECT count(*) FROM (SELECT 1 FROM broker GROUP BY l_ztbh, vc_qsdm "
                   "HAVING count(*) > 1)") != 0)
        fail("an account set holds one broker code twice", QString(), QString());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    Files &f = files();
    if (!f.dir.isValid())
        std::abort();
    f.pristine = f.dir.filePath(QStringLiteral("pristine.sqlite"));
    f.work = f.dir.filePath(QStringLiteral("work.sqlite"));
    {
        kxserver::RequestServer seed(f.pristine, QStringLiteral("admin"),
                                     kxserver::ServerOptions::demo());
        if (!seed.isOpen())
            std::abort();
    } // closed: the log is folded into the file
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static unsigned inputs = 0;
    removeWork();
    if (!QFile::copy(files().pristine, files().work))
        std::abort();
    std::unique_ptr<kxserver::RequestServer> servers[std::size(users)];
    sqlite3 *watch = openWatch();

    const QList<QByteArray> requests =
        QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)).split('\0');
    for (qsizetype i = 0; i < requests.size() && i < 12; ++i) {
        const QByteArray &r = requests[i];
        if (r.isEmpty())
            continue;
        const auto selector = std::uint8_t(r[0]);
        const QString name = QString::fromLatin1(names[selector & 15]);
        const int user = (selector >> 4) & 3;
        const QString params = QString::fromUtf8(r.mid(1));
        if (!servers[user])
            servers[user] = std::make_unique<kxserver::RequestServer>(
                files().work, QString::fromLatin1(users[user]));

        const qint64 before = single(watch, "PRAGMA data_version");
        QByteArray answer;
        QString error;
        const int result = servers[user]->execute(name, params, answer, error);
        const bool changed = single(watch, "PRAGMA data_version") != before;

        if (result < 0 && changed)
            fail("a refused request changed the database", name, params);
        if (user == Viewer && changed)
            fail("a request of the viewer changed the database", name, params);
        if (result < 0 && error.isEmpty())
            fail("a refusal without a text", name, params);
        if (result >= 0 && isReading(name)) {
            kxrt::AdoXmlReadResult read;
            if (!kxrt::AdoXmlReader::read(answer, &read))
                fail("an answer the reader refuses", name, params);
        }
    }
    if (++inputs % 16 == 1)
        checkWholeDatabase(watch);
    sqlite3_close(watch);
    return 0;
}
