// The audit trail at size: `audit verify` over 1 000 000 rows (rows a second), and one
// record's history among them through "ETFQSXXSZ_History" (an index, not a scan), against
// the bare walk of the same rows through SQLite's C API in the same process.

#include "server/AuditTrail.h"
#include "server/RequestServer.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QTemporaryDir>

#include <memory>

using namespace kxserver;

namespace {

constexpr int Rows = 1000000;

struct BigTrail
{
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<RequestServer> server;
    qint64 oneRecord = 0;

    BigTrail()
    {
        path = dir.filePath("audit.sqlite");
        server = std::make_unique<RequestServer>(path, "admin", ServerOptions::demo());
        Database &db = *server->database();
        // Edits of 100 000 records, ten each, as years of work would leave them; the record
        // looked up is one of them.
        constexpr int batch = 50000;
        for (int done = 0; done < Rows; done += batch) {
            Transaction tx(db);
            AuditBatch audit;
            for (int i = done; i < done + batch; ++i) {
                BrokerValues before{100000 + i % 100000,
                                    1,
                                    QString("C%1").arg(i % 100000),
                                    QString("券商%1").arg(i),
                                    "600001",
                                    "0800001",
                                    1};
                BrokerValues after = before;
                after.name = QString("券商%1").arg(i + 1);
                audit.changed(AuditAction::Edit, before, after);
            }
            audit.write(db, {"admin", "系统管理员", "ETFQSXXSZ_Edit", ""});
            tx.commit();
        }
        oneRecord = 100000 + 4242;
    }
};

BigTrail &trail()
{
    static BigTrail t;
    return t;
}

void BM_AuditVerify(benchmark::State &state)
{
    Database &db = *trail().server->database();
    for (auto _ : state) {
        QString error;
        const std::optional<ChainReport> r = verifyChain(db, Database::Chain::Audit, error);
        if (!r || !r->intact || r->rows != Rows)
            state.SkipWithError("chain does not verify");
    }
    state.counters["rows/s"] =
        benchmark::Counter(double(Rows) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The same rows read column by column with the C API alone, nothing hashed.
void BM_BareWalk(benchmark::State &state)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(trail().path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT seq, at, user_login, user_name, request, action, book_id, "
                       "record_id, code, changes, client, ref_id, prev_hash, hash FROM audit_log "
                       "ORDER BY seq",
                       -1, &st, nullptr);
    for (auto _ : state) {
        qint64 bytes = 0;
        while (sqlite3_step(st) == SQLITE_ROW)
            for (int c = 0; c < 14; ++c) {
                sqlite3_column_text(st, c);
                bytes += sqlite3_column_bytes(st, c);
            }
        sqlite3_reset(st);
        benchmark::DoNotOptimize(bytes);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
}

void BM_HistoryOfOneRecord(benchmark::State &state)
{
    BigTrail &t = trail();
    for (auto _ : state) {
        QByteArray answer;
        QString error;
        if (t.server->execute("ETFQSXXSZ_History", QString("<Params id=\"%1\"/>").arg(t.oneRecord),
                              answer, error) < 0)
            state.SkipWithError(error.toUtf8().constData());
        benchmark::DoNotOptimize(answer);
    }
}

} // namespace

BENCHMARK(BM_AuditVerify)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BareWalk)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HistoryOfOneRecord)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
