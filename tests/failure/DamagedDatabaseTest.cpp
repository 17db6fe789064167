// A damaged database file, met by the real kxhost --request: a clear refusal, and nothing
// written to the file.

#include "tests/failure/FailureSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kxfail;

namespace {

// One way to spoil a database: apply changes a copy of the file's bytes in place.
struct Damage
{
    const char *name;
    std::function<void(QByteArray &)> apply;
};

// An empty array means that the file could not be opened; a real SHA-256 has 32 bytes.
QByteArray hashOf(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

} // namespace

TEST(DamagedDatabase, IsRefusedClearlyAndLeftAsItWas)
{
    QTemporaryDir dir(TempRoot() + "/damaged-XXXXXX");
    ASSERT_TRUE(dir.isValid());
    const QString pristine = dir.filePath("pristine.sqlite");
    // The first request creates the database that is then damaged. RunRequest gives no value when
    // the host printed no result, and -100 turns that into a failure as well.
    ASSERT_GE(RunRequest(pristine, "admin", "ETFQSXXSZ_List", "<param FundID=\"1\" FundName=\"x\"/>")
                  .value_or(-100),
              0);
    QFile in(pristine);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray image = in.readAll();
    // The file has to be large enough for the offsets below and for a cut that removes a real part
    // of it.
    ASSERT_GT(image.size(), 8192);

    // The offsets follow the SQLite file header: the signature fills bytes 0 to 15, the page size
    // starts at 16, the user version at 60, and the first page's tree header at 100. Each
    // replacement is as long as what it replaces, so only cut_short changes the size: 12288 bytes
    // would become 6244, which ends within a page. The version bytes contain a zero, hence the
    // explicit length 4; their top bit makes the number negative.
    const Damage damages[] = {
        {"not_a_database", [](QByteArray &b) { b.replace(0, 16, "not a database!!"); }},
        {"header_garbage", [](QByteArray &b) { b.replace(16, 8, QByteArray(8, '\xFF')); }},
        {"schema_page", [](QByteArray &b) { b.replace(100, 12, QByteArray(12, '\x7F')); }},
        {"cut_short", [](QByteArray &b) { b.truncate(b.size() / 2 + 100); }},
        // A version no program writes (below zero) in the header.
        {"version_garbage", [](QByteArray &b) { b.replace(60, 4, QByteArray("\xB4\x00\x10\x00", 4)); }},
    };
    const struct
    {
        const char *name;
        QString params;
    } writes[] = {
        {"ETFQSXXSZ_Add", BrokerParams("", 1, "DMG1", "损坏")},
        {"ETFQSXXSZ_Del", "<Params id=\"'1'\"/>"},
    };
    for (const Damage &d : damages) {
        for (const auto &w : writes) {
            SCOPED_TRACE(std::string(d.name) + " " + w.name);
            // Each pair of damage and request gets its own file, ten in all, so no request meets a
            // file an earlier one has used.
            const QString path = dir.filePath(QString("%1-%2.sqlite").arg(d.name, w.name));
            QByteArray damaged = image;
            d.apply(damaged);
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            ASSERT_EQ(out.write(damaged), damaged.size());
            // Closing writes out what QFile still buffers, before the file is hashed and the host
            // opens it.
            out.close();
            const QByteArray before = hashOf(path);

            QString error;
            const std::optional<int> result = RunRequest(path, "admin", w.name, w.params, &error);
            // A crash or a timeout gives no value, which is not the refusal wanted here; that is a
            // negative result with a text.
            ASSERT_TRUE(result.has_value()) << "kxhost printed no result";
            EXPECT_LT(*result, 0);
            EXPECT_TRUE(error.contains(QStringLiteral("已损坏或不是数据库"))) << error.toStdString();
            EXPECT_EQ(hashOf(path), before) << "the damaged file was written to";
            // QFileInfo reports size 0 for a file that does not exist, so both no log and an empty
            // log pass.
            EXPECT_LE(QFileInfo(path + "-wal").size(), 0) << "a log of changes was left";
        }
    }
}

TEST(DamagedDatabase, AValueBeyondItsColumnIsRefusedNotAnsweredUnreadably)
{
    // Ids are declared 64-bit and answered whatever their size; a membership type beyond 32
    // bits, as only a damaged record holds it, does not fit its 32-bit column, and an answer
    // the reader refuses would reach the user as an unreadable one.
    QTemporaryDir dir(TempRoot() + "/damaged-XXXXXX");
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("big-id.sqlite");
    // Any request will do here: it creates the database that is then altered directly through
    // SQLite.
    ASSERT_GE(RunRequest(path, "admin", "SYS_DBDate", "<Params/>").value_or(-100), 0);
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    // 4398046510977 is 2^42 - 127. Cut to 32 bits it would turn into -127, a plausible small
    // number, so a silent truncation would show as a wrong answer. The same value goes into a
    // 64-bit id and a 32-bit column.
    ASSERT_EQ(sqlite3_exec(db,
                           "UPDATE account_set SET id = 4398046510977 WHERE id = 6; "
                           "UPDATE broker SET l_qshylx = 4398046510977 WHERE L_ID = 1",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Closed first, so the test holds no connection while the host works on the file.
    sqlite3_close(db);

    QString error;
    QByteArray answer;
    ASSERT_EQ(RunRequest(path, "admin", "SYS_BookList", "<param BookType=\"\"/>", &error, &answer)
                  .value_or(-100),
              0)
        << error.toStdString();
    // The large id must arrive with all its digits, as its column is 64-bit.
    EXPECT_TRUE(answer.contains("4398046510977")) << answer.toStdString();
    const std::optional<int> result =
        RunRequest(path, "admin", "ETFQSXXSZ_List", "<param FundID=\"1\"/>", &error);
    ASSERT_TRUE(result.has_value());
    EXPECT_LT(*result, 0);
    // The refusal must name the value itself, so that the damaged record can be found.
    EXPECT_TRUE(error.contains("4398046510977") && error.contains(QStringLiteral("超出范围")))
        << error.toStdString();
}
