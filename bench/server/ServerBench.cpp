// "ETFQSXXSZ_List" of 100 000 brokers, end to end (query, ADO XML answer, recordset), on both
// stores, against its parts done bare: the same query through the engine's C API alone
// (sqlite3, libpq) reading every value, and a plain pugixml parse of the answer. All run in
// one process, one after another, so their ratios are what counts, not the absolute times.
// Also the cost of a durable Add on SQLite (synchronous = FULL) against NORMAL, and how many
// pages the bare list query reads against the pages of what it reads.

#include "PostgresCluster.h"

#include "hostlib/Dllinterface.h"
#include "server/RequestServer.h"
#include "server/sqlite/SqliteDatabase.h"

#include "bench/RatioReporter.h"

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <QTemporaryDir>

#include <pugixml.hpp>

#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr int BrokerCount = 100000;
constexpr int Book = 1;
const char *const listQuery = "SELECT L_ID, l_ztbh, vc_qsdm, vc_qsmc, vc_xwhy, vc_bfjzh, "
                              "l_qshylx FROM broker WHERE l_ztbh = ? ORDER BY vc_qsdm";
const char *const listQueryPg = "SELECT L_ID, l_ztbh, vc_qsdm, vc_qsmc, vc_xwhy, vc_bfjzh, "
                                "l_qshylx FROM broker WHERE l_ztbh = $1 ORDER BY vc_qsdm";

QString listParams()
{
    return QString("<param FundID=\"%1\" FundName=\"b\"/>").arg(Book);
}

// The same BrokerCount rows in both stores: codes out of insertion order, so that the
// answer's order is the index's work; some reserve accounts and member types blank.
const char *const fillSql =
    "DELETE FROM broker;"
    "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 99999) "
    "INSERT INTO broker (l_ztbh, vc_qsdm, vc_qsmc, vc_xwhy, vc_bfjzh, l_qshylx) "
    "SELECT 1, 'Q' || substr('000000' || ((i * 7919) % 100000), -6), "
    "'第' || ((i * 7919) % 100000) || '号证券股份有限公司', "
    "substr('000000' || (200000 + (i * 7919) % 100000), -6), "
    "CASE WHEN i % 4 <> 0 THEN '08' || substr('00000000' || i, -8) ELSE '' END, "
    "CASE WHEN i % 5 <> 0 THEN i % 4 + 1 END FROM n";
const char *const fillSqlPg =
    "DELETE FROM broker;"
    "INSERT INTO broker (l_ztbh, vc_qsdm, vc_qsmc, vc_xwhy, vc_bfjzh, l_qshylx) "
    "SELECT 1, 'Q' || lpad(((i * 7919) % 100000)::text, 6, '0'), "
    "'第' || ((i * 7919) % 100000) || '号证券股份有限公司', "
    "lpad((200000 + (i * 7919) % 100000)::text, 6, '0'), "
    "CASE WHEN i % 4 <> 0 THEN '08' || lpad(i::text, 8, '0') ELSE '' END, "
    "CASE WHEN i % 5 <> 0 THEN i % 4 + 1 END FROM generate_series(0, 99999) i";

struct SqliteData
{
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<kxserver::RequestServer> server;
    QByteArray answer; // one list answer, for the bare parse

    SqliteData()
    {
        path = dir.filePath("bench.sqlite");
        server = std::make_unique<kxserver::RequestServer>(path, "admin",
                                                           kxserver::ServerOptions::demo());
        kxserver::SqliteDatabase db;
        if (!server->isOpen() || !db.open(path, kxserver::OpenMode::ReadWrite, 5000) ||
            !db.exec(fillSql))
            std::abort();
        QString error;
        if (server->execute("ETFQSXXSZ_List", listParams(), answer, error) < 0)
            std::abort();
    }
};

SqliteData &sqliteData()
{
    static SqliteData d;
    return d;
}

struct PostgresData
{
    kxtest::PostgresCluster cluster;
    QString uri;
    std::unique_ptr<kxserver::RequestServer> server;
    QByteArray answer;

    PostgresData()
    {
        QString error;
        if (!cluster.start(error)) {
            std::fprintf(stderr, "no PostgreSQL: %s\n", qPrintable(error));
            std::abort();
        }
        uri = cluster.createDatabase(error);
        server = std::make_unique<kxserver::RequestServer>(uri, "admin",
                                                           kxserver::ServerOptions::demo());
        PGconn *c = PQconnectdb(uri.toUtf8().constData());
        // The visibility map that an index-only scan needs, as autovacuum leaves it: the
        // first pass prunes the deleted demo rows' page, the second marks what is left.
        for (const char *sql : {fillSqlPg, "VACUUM ANALYZE broker", "VACUUM broker"}) {
            PGresult *r = PQexec(c, sql);
            if (!server->isOpen() ||
                (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK)) {
                std::fprintf(stderr, "%s\n", PQresultErrorMessage(r));
                std::abort();
            }
            PQclear(r);
        }
        PQfinish(c);
        if (server->execute("ETFQSXXSZ_List", listParams(), answer, error) < 0)
            std::abort();
    }
};

PostgresData &postgresData()
{
    static PostgresData d;
    return d;
}

void listEndToEnd(benchmark::State &state, kxserver::RequestServer &server)
{
    const QString params = listParams();
    for (auto _ : state) {
        QByteArray answer;
        QString error;
        if (server.execute("ETFQSXXSZ_List", params, answer, error) < 0)
            state.SkipWithError("list failed");
        kxrt::RecordsetPtr rs;
        if (!kxlib::XmlToRecordSet(answer, rs) || rs->RecordCount() != BrokerCount)
            state.SkipWithError("no recordset");
        benchmark::DoNotOptimize(rs);
    }
    state.SetItemsProcessed(state.iterations() * BrokerCount);
}

void bareParse(benchmark::State &state, const QByteArray &answer)
{
    for (auto _ : state) {
        pugi::xml_document doc;
        benchmark::DoNotOptimize(doc.load_buffer(answer.constData(), size_t(answer.size())));
    }
    state.SetItemsProcessed(state.iterations() * BrokerCount);
    state.counters["answer_MB"] = double(answer.size()) / 1e6;
}

void BM_ListEndToEnd(benchmark::State &state)
{
    listEndToEnd(state, *sqliteData().server);
}

// Every column of every row read through the sqlite3 C API; the counters are the pages the
// query missed in the page cache (read from the file) against the list index's own pages.
void BM_BareQuery(benchmark::State &state)
{
    SqliteData &d = sqliteData();
    sqlite3 *db = nullptr;
    sqlite3_open_v2(d.path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, listQuery, -1, &st, nullptr);
    int misses = 0;
    for (auto _ : state) {
        int hit = 0, miss = 0;
        sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_MISS, &miss, &hit, 1);
        sqlite3_bind_int(st, 1, Book);
        qint64 sum = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            sum += sqlite3_column_int64(st, 0) + sqlite3_column_int64(st, 1);
            for (int c = 2; c < 6; ++c) {
                benchmark::DoNotOptimize(sqlite3_column_text(st, c));
                sum += sqlite3_column_bytes(st, c);
            }
            sum += sqlite3_column_int64(st, 6);
        }
        sqlite3_reset(st);
        sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_MISS, &miss, &hit, 0);
        misses = miss;
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_finalize(st);
    sqlite3_stmt *pages = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT (SELECT count(*) FROM dbstat WHERE name = 'broker_list'), "
                       "(SELECT count(*) FROM dbstat WHERE name = 'broker')",
                       -1, &pages, nullptr);
    if (sqlite3_step(pages) == SQLITE_ROW) {
        state.counters["index_pages"] = sqlite3_column_int(pages, 0);
        state.counters["table_pages"] = sqlite3_column_int(pages, 1);
    }
    sqlite3_finalize(pages);
    sqlite3_close(db);
    state.counters["pages_read"] = misses;
    state.SetItemsProcessed(state.iterations() * BrokerCount);
}

void BM_BareParse(benchmark::State &state)
{
    bareParse(state, sqliteData().answer);
}

void BM_PgListEndToEnd(benchmark::State &state)
{
    listEndToEnd(state, *postgresData().server);
}

// The psql-level query: libpq, text results, every value read. The counters are the
// buffers the plan touched (EXPLAIN ANALYZE BUFFERS) against the pages of the covering
// index and of the table.
void BM_PgBareQuery(benchmark::State &state)
{
    PostgresData &d = postgresData();
    PGconn *c = PQconnectdb(d.uri.toUtf8().constData());
    PQclear(PQprepare(c, "list", listQueryPg, 1, nullptr));
    const QByteArray book = QByteArray::number(Book);
    const char *values[] = {book.constData()};
    for (auto _ : state) {
        PGresult *r = PQexecPrepared(c, "list", 1, values, nullptr, nullptr, 0);
        qint64 sum = 0;
        const int rows = PQntuples(r);
        for (int row = 0; row < rows; ++row) {
            for (int col = 0; col < 7; ++col) {
                benchmark::DoNotOptimize(PQgetvalue(r, row, col));
                sum += PQgetlength(r, row, col);
            }
        }
        if (rows != BrokerCount)
            state.SkipWithError("rows missing");
        PQclear(r);
        benchmark::DoNotOptimize(sum);
    }
    const auto scalar = [c](const char *sql) {
        PGresult *r = PQexec(c, sql);
        std::string v;
        for (int row = 0; row < PQntuples(r); ++row)
            v += std::string(PQgetvalue(r, row, 0)) + "\n";
        PQclear(r);
        return v;
    };
    state.counters["index_pages"] =
        std::stod(scalar("SELECT pg_relation_size('broker_code') / 8192"));
    state.counters["table_pages"] = std::stod(scalar("SELECT pg_relation_size('broker') / 8192"));
    const std::string plan = scalar("EXPLAIN (ANALYZE, BUFFERS) SELECT L_ID, l_ztbh, vc_qsdm, "
                                    "vc_qsmc, vc_xwhy, vc_bfjzh, l_qshylx FROM broker WHERE "
                                    "l_ztbh = 1 ORDER BY vc_qsdm");
    if (qEnvironmentVariableIsSet("KX_BENCH_PLAN"))
        std::fprintf(stderr, "%s", plan.c_str());
    const size_t at = plan.find("shared hit=");
    if (at != std::string::npos)
        state.counters["buffers"] = std::stod(plan.substr(at + 11));
    state.SetLabel(plan.find("Index Only Scan") != std::string::npos ? "index only scan"
                                                                     : "not index only");
    PQfinish(c);
    state.SetItemsProcessed(state.iterations() * BrokerCount);
}

void BM_PgBareParse(benchmark::State &state)
{
    bareParse(state, postgresData().answer);
}

// One Add per iteration, each a new code: the durable commit (FULL, what the server does)
// against NORMAL, on the same file.
void addPerIteration(benchmark::State &state, bool durable)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("add.sqlite");
    {
        kxserver::RequestServer make(path, "admin", kxserver::ServerOptions::demo());
    }
    auto db = std::make_unique<kxserver::SqliteDatabase>();
    if (!db->open(path, kxserver::OpenMode::ReadWrite, 5000) ||
        (!durable && !db->exec("PRAGMA synchronous = NORMAL")))
        std::abort();
    kxserver::RequestServer server(std::move(db), "admin");
    int n = 0;
    for (auto _ : state) {
        QByteArray answer;
        QString error;
        const QString params = QString("<Param id=\"\" FundID=\"3\" qsdm=\"A%1\" qsmc=\"名称\" "
                                       "xwhy=\"1\" bfjzh=\"\" qshylx=\"\"/>")
                                   .arg(++n);
        if (server.execute("ETFQSXXSZ_Add", params, answer, error) != 1)
            state.SkipWithError("add failed");
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_AddDurableFull(benchmark::State &state)
{
    addPerIteration(state, true);
}

void BM_AddNormal(benchmark::State &state)
{
    addPerIteration(state, false);
}

BENCHMARK(BM_ListEndToEnd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareQuery)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PgListEndToEnd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PgBareQuery)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PgBareParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddDurableFull)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddNormal)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    kxbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("SQLite: end to end / (bare query + bare parse)", "BM_ListEndToEnd",
                        "BM_BareQuery", "BM_BareParse", " (goal <= 2.5)");
    reporter.printRatio("PostgreSQL: end to end / (bare query + bare parse)", "BM_PgListEndToEnd",
                        "BM_PgBareQuery", "BM_PgBareParse", " (goal <= 2.5)");
    reporter.printRatio("SQLite Add: FULL / NORMAL", "BM_AddDurableFull", "BM_AddNormal", "", "");
    benchmark::Shutdown();
    return 0;
}
