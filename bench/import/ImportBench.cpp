// The import of 100 000 brokers, against bare baselines in the same process:
// - reading our own export of those rows (the .xlsx the list's 导出 writes) is the baseline;
//   reading it and checking every row against a set of 50 000 stored records (the preview's
//   work) must cost at most twice that;
// - the heap the read table and the plan hold at their peak, over the bytes the workbook
//   unpacks to, must stay within 3;
// - the request "ETFQSXXSZ_Import" of the 100 000 records on PostgreSQL, with its audit rows
//   and without them (ServerOptions::benchmarkWithoutAudit), against COPY of the
//   same records into the same table with its indexes and constraints, in the same process
//   and database (the engine's own fastest way in): at most 1.5. Beside it, COPY of the
//   records and of as many rows like the import's audit rows into a table like the trail
//   (its indexes included): what writing the trail costs at the least;
// - the same request on SQLite against one prepared insert run per record in one
//   transaction on the same file and table, the plain bare way in: at most 1.5; beside it,
//   the same with 128 records to a statement, as the import's own path does;
// - on both stores, the request "ETFQSXXSZ_COPY" of the same 100 000 records (held in set 4)
//   into set 3, audited as well, on the same server and table: the system's own other bulk
//   write with its trail, the like-for-like baseline of the import (at most 1.5), and both
//   without their trail beside them.

#include "PostgresCluster.h"

#include "bench/RatioReporter.h"
#include "hostlib/RepExportXlsx.h"
#include "import/BrokerImportPlan.h"
#include "import/SheetFile.h"
#include "server/RequestServer.h"

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <QTemporaryDir>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr int Rows = 100000;

QString code(int r)
{
    return QString::number(r).rightJustified(8, u'0');
}

struct Files
{
    QTemporaryDir dir;
    QString exportPath;
    QHash<QString, kximport::StoredBroker> stored; // every other row, some of them changed
    std::vector<kximport::MemberType> types = {{QStringLiteral("1"), QStringLiteral("上交所会员")},
                                               {QStringLiteral("2"), QStringLiteral("深交所会员")}};

    Files()
    {
        using kxlib::RepValueKind;
        kxlib::RepMemorySource source({
            {QStringLiteral("账套"), 200, Qt::AlignLeft, RepValueKind::Text},
            {QStringLiteral("券商代码"), 120, Qt::AlignLeft, RepValueKind::Text},
            {QStringLiteral("券商名称"), 300, Qt::AlignLeft, RepValueKind::Text},
            {QStringLiteral("席位会员"), 200, Qt::AlignLeft, RepValueKind::Text},
            {QStringLiteral("备付金账户"), 200, Qt::AlignLeft, RepValueKind::Text},
            {QStringLiteral("券商会员类型"), 100, Qt::AlignHCenter, RepValueKind::Text},
        });
        for (int r = 0; r < Rows; ++r) {
            const QString name = QStringLiteral("华泰证券股份有限公司%1营业部").arg(r);
            source.AppendRow({QStringLiteral("3_创业板ETF"), code(r), name,
                              QStringLiteral("X%1").arg(r % 997),
                              QStringLiteral("B%1").arg(100000000 + r),
                              r % 2 ? QStringLiteral("上交所会员") : QStringLiteral("深交所会员")});
            if (r % 2 == 0)
                stored.insert(code(r),
                              {QString::number(r), r % 10 ? name : name + u'*',
                               QStringLiteral("X%1").arg(r % 997),
                               QStringLiteral("B%1").arg(100000000 + r), QStringLiteral("2")});
        }
        exportPath = dir.filePath(QStringLiteral("export.xlsx"));
        kxlib::RepXlsxOptions options;
        options.path = exportPath;
        options.title = QStringLiteral("ETF券商信息设置");
        options.titleRow = true;
        if (!kxlib::RepWriteXlsx(source, options).ok())
            std::abort();
    }
};

Files &files()
{
    static Files f;
    return f;
}

// The process's resident memory: what the machine gives it, freed-but-kept heap included, so
// an upper bound of what the reading holds. Read from /proc, cheap enough to sample often.
qint64 heapInUse()
{
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return qint64(resident) * sysconf(_SC_PAGESIZE);
}

void BM_ReadExport(benchmark::State &state)
{
    Files &f = files();
    for (auto _ : state) {
        kximport::SheetFile file;
        kximport::ReadError error;
        kximport::SheetTable table;
        if (!file.Open(f.exportPath, error) || !file.ReadSheet(0, table, error))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(table.CellCount());
    }
}

void BM_ReadAndCheck(benchmark::State &state)
{
    Files &f = files();
    double peakRatio = 0;
    for (auto _ : state) {
        const qint64 base = heapInUse();
        qint64 peak = base;
        const kximport::ReadProgress sample = [&](double) {
            peak = std::max(peak, heapInUse());
            return true;
        };
        kximport::SheetFile file;
        kximport::ReadError error;
        kximport::SheetTable table;
        if (!file.Open(f.exportPath, error) || !file.ReadSheet(0, table, error, sample))
            state.SkipWithError("read failed");
        kximport::PlanInput in;
        in.table = &table;
        in.mapping = kximport::GuessMapping(table);
        in.stored = f.stored;
        in.memberTypes = f.types;
        const kximport::ImportPlan plan = kximport::BuildPlan(in, sample);
        sample(1);
        if (plan.count(kximport::RowStatus::New) != Rows / 2)
            state.SkipWithError("wrong plan");
        peakRatio = double(peak - base) / double(file.UnpackedBytes());
    }
    state.counters["memory_over_unpacked"] = peakRatio;
}

// ---- the write -----------------------------------------------------------------------------

QString nameOf(int r)
{
    return QStringLiteral("华泰证券股份有限公司%1营业部").arg(r);
}

// The request's parameters: 100 000 new records of set 3.
QString importParams()
{
    QString params = QStringLiteral("<Param FundID=\"3\" existing=\"update\">");
    for (int r = 0; r < Rows; ++r)
        params += QStringLiteral("<row qsdm=\"%1\" qsmc=\"%2\" xwhy=\"X%3\" bfjzh=\"B%4\" "
                                 "qshylx=\"%5\"/>")
                      .arg(code(r), nameOf(r))
                      .arg(r % 997)
                      .arg(100000000 + r)
                      .arg(1 + r % 2);
    return params + QStringLiteral("</Param>");
}

void runRequest(benchmark::State &state, kxserver::RequestServer &server, const char *request,
                const QString &params)
{
    QByteArray answer;
    QString error;
    if (server.execute(request, params, answer, error) != Rows)
        state.SkipWithError(qPrintable(error));
}

void runImport(benchmark::State &state, kxserver::RequestServer &server, const QString &params)
{
    runRequest(state, server, "ETFQSXXSZ_Import", params);
}

// The copy request's parameters for the source records, as the list sends them: their ids
// quoted and joined by commas, in the order of their codes (the import's order).
QString copyParams(const QString &quotedIds)
{
    return QStringLiteral("<param FromFundID=\"4\" ToFundID=\"3\" l_id=\"%1\" />").arg(quotedIds);
}

// The source of the copies: the import's records, in set 4, on every store for the whole
// run, so that every benchmark meets the same table.
QByteArray sourceRows()
{
    QByteArray rows;
    for (int r = 0; r < Rows; ++r)
        rows += QStringLiteral("4\t%1\t%2\tX%3\tB%4\t%5\n")
                    .arg(code(r), nameOf(r))
                    .arg(r % 997)
                    .arg(100000000 + r)
                    .arg(1 + r % 2)
                    .toUtf8();
    return rows;
}

constexpr const char *sourceIdsSql =
    "SELECT group_concat(id, ',') FROM (SELECT '''' || L_ID || '''' AS id FROM broker "
    "WHERE l_ztbh = 4 AND vc_qsdm LIKE '0%' ORDER BY vc_qsdm)";

struct Postgres
{
    kxtest::PostgresCluster cluster;
    QString uri;
    std::unique_ptr<kxserver::RequestServer> server;
    std::unique_ptr<kxserver::RequestServer> unaudited; // the same database, no audit rows
    QString params = importParams();
    QByteArray copyData;
    QString copyRequest; // ETFQSXXSZ_COPY of the source records into set 3
    PGconn *conn = nullptr;
    qint64 nextAuditSeq = 1;

    Postgres()
    {
        QString error;
        if (!cluster.start(error)) {
            std::fprintf(stderr, "no PostgreSQL: %s\n", qPrintable(error));
            std::abort();
        }
        uri = cluster.createDatabase(error);
        server = std::make_unique<kxserver::RequestServer>(uri, "admin",
                                                           kxserver::ServerOptions::demo());
        kxserver::ServerOptions options = kxserver::ServerOptions::demo();
        options.benchmarkWithoutAudit = true;
        unaudited = std::make_unique<kxserver::RequestServer>(uri, "admin", options);
        conn = PQconnectdb(uri.toUtf8().constData());
        if (!server->isOpen() || !unaudited->isOpen() || PQstatus(conn) != CONNECTION_OK)
            std::abort();
        for (int r = 0; r < Rows; ++r)
            copyData += QStringLiteral("3\t%1\t%2\tX%3\tB%4\t%5\n")
                            .arg(code(r), nameOf(r))
                            .arg(r % 997)
                            .arg(100000000 + r)
                            .arg(1 + r % 2)
                            .toUtf8();
        // The trail's twin: the same columns, indexes and constraints, its own rows.
        exec("CREATE TABLE audit_twin (LIKE audit_log INCLUDING ALL)");
        copy("COPY broker (l_ztbh, vc_qsdm, vc_qsmc, vc_xwhy, vc_bfjzh, l_qshylx) FROM STDIN",
             sourceRows());
        exec("VACUUM ANALYZE broker");
        PGresult *ids = PQexec(conn, "SELECT string_agg('''' || L_ID || '''', ',' ORDER BY "
                                     "vc_qsdm) FROM broker WHERE l_ztbh = 4 AND vc_qsdm LIKE '0%'");
        if (PQresultStatus(ids) != PGRES_TUPLES_OK)
            std::abort();
        copyRequest = copyParams(QString::fromLatin1(PQgetvalue(ids, 0, 0)));
        PQclear(ids);
    }
    ~Postgres() { PQfinish(conn); }

    void exec(const char *sql)
    {
        PGresult *r = PQexec(conn, sql);
        if (PQresultStatus(r) != PGRES_COMMAND_OK)
            std::abort();
        PQclear(r);
    }
    // The set as it was before the write, its dead rows gone.
    void clear()
    {
        exec("DELETE FROM broker WHERE l_ztbh = 3 AND vc_qsdm LIKE '0%'");
        exec("VACUUM broker");
    }
    void copy(const char *sql, const QByteArray &data)
    {
        PGresult *r = PQexec(conn, sql);
        if (PQresultStatus(r) != PGRES_COPY_IN)
            std::abort();
        PQclear(r);
        if (PQputCopyData(conn, data.constData(), int(data.size())) != 1 ||
            PQputCopyEnd(conn, nullptr) != 1)
            std::abort();
        r = PQgetResult(conn);
        if (PQresultStatus(r) != PGRES_COMMAND_OK)
            std::abort();
        PQclear(r);
        while ((r = PQgetResult(conn)))
            PQclear(r);
    }
    // Rows as the import's audit rows are, made before the clock runs: the same texts and
    // lengths (the record's fields as JSON, two SHA-256 in hex).
    QByteArray auditRows()
    {
        QByteArray rows;
        const QByteArray hash(64, 'a');
        for (int r = 0; r < Rows; ++r) {
            const QString changes =
                QStringLiteral("[[\"l_ztbh\",null,\"3\"],[\"vc_qsdm\",null,\"%1\"],"
                               "[\"vc_qsmc\",null,\"%2\"],[\"vc_xwhy\",null,\"X%3\"],"
                               "[\"vc_bfjzh\",null,\"B%4\"],[\"l_qshylx\",null,\"%5\"]]")
                    .arg(code(r), nameOf(r))
                    .arg(r % 997)
                    .arg(100000000 + r)
                    .arg(1 + r % 2);
            rows += QStringLiteral("%1\t2027-01-02T19:00:00.000Z\tadmin\t系统管理员\t"
                                   "ETFQSXXSZ_Import\tadd\t3\t%2\t%3\t%4\t\t\\N\t")
                        .arg(nextAuditSeq++)
                        .arg(1000000 + r)
                        .arg(code(r), changes)
                        .toUtf8() +
                    hash + '\t' + hash + '\n';
        }
        return rows;
    }
};

Postgres &postgres()
{
    static Postgres p;
    return p;
}

void BM_PgImport(benchmark::State &state)
{
    Postgres &pg = postgres();
    for (auto _ : state) {
        state.PauseTiming();
        pg.clear();
        state.ResumeTiming();
        runImport(state, *pg.server, pg.params);
    }
}

// The same without its audit rows (ServerOptions::benchmarkWithoutAudit): what the trail adds.
void BM_PgImportUnaudited(benchmark::State &state)
{
    Postgres &pg = postgres();
    for (auto _ : state) {
        state.PauseTiming();
        pg.clear();
        state.ResumeTiming();
        runImport(state, *pg.unaudited, pg.params);
    }
}

// ETFQSXXSZ_COPY of the same records from set 4 into set 3, with its audit rows (Arg 1) or
// without them (0): the system's other bulk write, like for like.
void BM_PgCopyRequest(benchmark::State &state)
{
    Postgres &pg = postgres();
    kxserver::RequestServer &server = state.range(0) ? *pg.server : *pg.unaudited;
    for (auto _ : state) {
        state.PauseTiming();
        pg.clear();
        state.ResumeTiming();
        runRequest(state, server, "ETFQSXXSZ_COPY", pg.copyRequest);
    }
}

void BM_PgCopy(benchmark::State &state)
{
    Postgres &pg = postgres();
    for (auto _ : state) {
        state.PauseTiming();
        pg.clear();
        state.ResumeTiming();
        pg.exec("BEGIN");
        pg.copy("COPY broker (l_ztbh, vc_qsdm, vc_qsmc, vc_xwhy, vc_bfjzh, l_qshylx) FROM STDIN",
                pg.copyData);
        pg.exec("COMMIT");
    }
}

// The audit rows alone, into the trail's twin: added to BM_PgCopy, the least that the
// import's records and their trail can cost together.
void BM_PgCopyAuditRows(benchmark::State &state)
{
    Postgres &pg = postgres();
    for (auto _ : state) {
        state.PauseTiming();
        const QByteArray rows = pg.auditRows();
        state.ResumeTiming();
        pg.exec("BEGIN");
        pg.copy("COPY audit_twin FROM STDIN", rows);
        pg.exec("COMMIT");
    }
}

struct Sqlite
{
    QTemporaryDir dir;
    std::unique_ptr<kxserver::RequestServer> server;
    QString params = importParams();
    QString copyRequest;   // ETFQSXXSZ_COPY of the source records into set 3
    sqlite3 *db = nullptr; // beside the server's own connection, with its settings

    // One connection per file and process: the unaudited server has a file of its own.
    explicit Sqlite(bool audited)
    {
        const QString path = dir.filePath(QStringLiteral("import.sqlite"));
        kxserver::ServerOptions options = kxserver::ServerOptions::demo();
        options.benchmarkWithoutAudit = !audited;
        server = std::make_unique<kxserver::RequestServer>(path, "admin", options);
        if (!server->isOpen() || sqlite3_open_v2(path.toUtf8().constData(), &db,
                                                 SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            std::abort();
        sqlite3_busy_timeout(db, 5000);
        exec("PRAGMA foreign_keys = ON; PRAGMA synchronous = FULL");
        addSourceRows();
    }
    void addSourceRows()
    {
        sqlite3_stmt *st = nullptr;
        exec("BEGIN IMMEDIATE");
        sqlite3_prepare_v2(db,
                           "INSERT INTO broker (l_ztbh, vc_qsdm, vc_qsmc, vc_xwhy, vc_bfjzh, "
                           "l_qshylx) VALUES (4, ?, ?, ?, ?, ?)",
                           -1, &st, nullptr);
        for (int r = 0; r < Rows; ++r) {
            const QByteArray fields[] = {code(r).toUtf8(), nameOf(r).toUtf8(),
                                         "X" + QByteArray::number(r % 997),
                                         "B" + QByteArray::number(100000000 + r)};
            for (int i = 0; i < 4; ++i)
                sqlite3_bind_text(st, i + 1, fields[i].constData(), int(fields[i].size()),
                                  SQLITE_TRANSIENT);
            sqlite3_bind_int64(st, 5, 1 + r % 2);
            if (sqlite3_step(st) != SQLITE_DONE)
                std::abort();
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        exec("COMMIT; ANALYZE");
        sqlite3_prepare_v2(db, sourceIdsSql, -1, &st, nullptr);
        if (sqlite3_step(st) != SQLITE_ROW)
            std::abort();
        copyRequest = copyParams(
            QString::fromLatin1(reinterpret_cast<const char *>(sqlite3_column_text(st, 0))));
        sqlite3_finalize(st);
    }
    ~Sqlite() { sqlite3_close(db); }

    void exec(const char *sql)
    {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            std::abort();
    }
    void clear() { exec("DELETE FROM broker WHERE l_ztbh = 3 AND vc_qsdm LIKE '0%'"); }
};

Sqlite &sqliteStore(bool audited = true)
{
    static Sqlite withAudit(true), withoutAudit(false);
    return audited ? withAudit : withoutAudit;
}

void BM_SqliteImport(benchmark::State &state)
{
    Sqlite &s = sqliteStore(state.range(0) != 0);
    for (auto _ : state) {
        state.PauseTiming();
        s.clear();
        state.ResumeTiming();
        runImport(state, *s.server, s.params);
    }
}

// ETFQSXXSZ_COPY of the same records from set 4 into set 3, with its trail (Arg 1) or without
// it (0), each on the store of the import it is set beside.
void BM_SqliteCopyRequest(benchmark::State &state)
{
    Sqlite &s = sqliteStore(state.range(0) != 0);
    for (auto _ : state) {
        state.PauseTiming();
        s.clear();
        state.ResumeTiming();
        runRequest(state, *s.server, "ETFQSXXSZ_COPY", s.copyRequest);
    }
}

// The records as a bare program would put them in, its values bound from UTF-8 made before
// the clock runs, in one transaction with one durable commit: Arg(0) records to a prepared
// statement (the remainder through a statement of its own), 1 the plain way, more what the
// import's own path does.
void BM_SqliteInsert(benchmark::State &state)
{
    Sqlite &s = sqliteStore();
    const int perStatement = int(state.range(0));
    std::vector<QByteArray> codes, names, seats, reserves;
    for (int r = 0; r < Rows; ++r) {
        codes.push_back(code(r).toLatin1());
        names.push_back(nameOf(r).toUtf8());
        seats.push_back("X" + QByteArray::number(r % 997));
        reserves.push_back("B" + QByteArray::number(100000000 + r));
    }
    const auto prepare = [&](int rows) {
        QByteArray sql = "INSERT INTO broker (l_ztbh, vc_qsdm, vc_qsmc, vc_xwhy, vc_bfjzh, "
                         "l_qshylx) VALUES ";
        for (int i = 0; i < rows; ++i)
            sql += i ? ", (3, ?, ?, ?, ?, ?)" : "(3, ?, ?, ?, ?, ?)";
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(s.db, sql.constData(), -1, &st, nullptr);
        return st;
    };
    const auto bindText = [](sqlite3_stmt *st, int index, const QByteArray &text) {
        sqlite3_bind_text(st, index, text.constData(), int(text.size()), SQLITE_STATIC);
    };
    for (auto _ : state) {
        state.PauseTiming();
        s.clear();
        state.ResumeTiming();
        s.exec("BEGIN IMMEDIATE");
        sqlite3_stmt *full = prepare(perStatement);
        for (int first = 0; first < Rows; first += perStatement) {
            const int n = std::min(perStatement, Rows - first);
            sqlite3_stmt *st = n == perStatement ? full : prepare(n);
            for (int i = 0; i < n; ++i) {
                const size_t r = size_t(first + i);
                bindText(st, 5 * i + 1, codes[r]);
                bindText(st, 5 * i + 2, names[r]);
                bindText(st, 5 * i + 3, seats[r]);
                bindText(st, 5 * i + 4, reserves[r]);
                sqlite3_bind_int64(st, 5 * i + 5, 1 + int(r) % 2);
            }
            if (sqlite3_step(st) != SQLITE_DONE)
                state.SkipWithError(sqlite3_errmsg(s.db));
            sqlite3_reset(st);
            if (st != full)
                sqlite3_finalize(st);
        }
        sqlite3_finalize(full);
        s.exec("COMMIT");
    }
}

BENCHMARK(BM_ReadExport)->Unit(benchmark::kMillisecond)->Apply([](auto *b) {
    kxbench::FastestOf(b, 5);
});
BENCHMARK(BM_ReadAndCheck)->Unit(benchmark::kMillisecond)->Apply([](auto *b) {
    kxbench::FastestOf(b, 5);
});
BENCHMARK(BM_PgCopy)->Unit(benchmark::kMillisecond)->Apply([](auto *b) {
    kxbench::FastestOf(b, 5);
});
BENCHMARK(BM_PgImport)->Unit(benchmark::kMillisecond)->Apply([](auto *b) {
    kxbench::FastestOf(b, 5);
});
BENCHMARK(BM_PgImportUnaudited)->Unit(benchmark::kMillisecond)->Apply([](auto *b) {
    kxbench::FastestOf(b, 5);
});
// Arg 1: with the audit trail; 0: without it.
BENCHMARK(BM_PgCopyRequest)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Apply([](auto *b) {
    kxbench::FastestOf(b, 5);
});
BENCHMARK(BM_PgCopyAuditRows)->Unit(benchmark::kMillisecond)->Apply([](auto *b) {
    kxbench::FastestOf(b, 5);
});
BENCHMARK(BM_SqliteInsert)->Arg(1)->Arg(128)->Unit(benchmark::kMillisecond)->Apply([](auto *b) {
    kxbench::FastestOf(b, 5);
});
// Arg 1: with the audit trail; 0: without it.
BENCHMARK(BM_SqliteCopyRequest)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Apply([](auto *b) {
    kxbench::FastestOf(b, 5);
});
// Arg 1: with the audit trail; 0: without it.
BENCHMARK(BM_SqliteImport)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Apply([](auto *b) {
    kxbench::FastestOf(b, 5);
});

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    kxbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("read and check / read of our export", "BM_ReadAndCheck", "BM_ReadExport",
                        "", " (goal <= 2)");
    reporter.printRatio("PostgreSQL: ETFQSXXSZ_Import / ETFQSXXSZ_COPY, both audited",
                        "BM_PgImport", "BM_PgCopyRequest/1", "", " (goal <= 1.5)");
    reporter.printRatio("PostgreSQL: ETFQSXXSZ_Import / ETFQSXXSZ_COPY, both without audit rows",
                        "BM_PgImportUnaudited", "BM_PgCopyRequest/0", "", "");
    reporter.printRatio("SQLite: ETFQSXXSZ_Import / ETFQSXXSZ_COPY, both audited",
                        "BM_SqliteImport/1", "BM_SqliteCopyRequest/1", "", " (goal <= 1.5)");
    reporter.printRatio("SQLite: ETFQSXXSZ_Import / ETFQSXXSZ_COPY, both without audit rows",
                        "BM_SqliteImport/0", "BM_SqliteCopyRequest/0", "", "");
    reporter.printRatio("PostgreSQL: ETFQSXXSZ_Import / engine COPY", "BM_PgImport", "BM_PgCopy",
                        "", "");
    reporter.printRatio("PostgreSQL: ETFQSXXSZ_Import / (COPY + COPY of as many audit rows)",
                        "BM_PgImport", "BM_PgCopy", "BM_PgCopyAuditRows", "");
    reporter.printRatio("PostgreSQL: ETFQSXXSZ_Import without audit rows / COPY",
                        "BM_PgImportUnaudited", "BM_PgCopy", "", "");
    reporter.printRatio("SQLite: ETFQSXXSZ_Import / prepared insert per record",
                        "BM_SqliteImport/1", "BM_SqliteInsert/1", "", "");
    reporter.printRatio("SQLite: ETFQSXXSZ_Import without audit rows / prepared insert",
                        "BM_SqliteImport/0", "BM_SqliteInsert/1", "", "");
    reporter.printRatio("SQLite: ETFQSXXSZ_Import / 128 records to an insert", "BM_SqliteImport/1",
                        "BM_SqliteInsert/128", "", "");
    reporter.printRatio("SQLite: ETFQSXXSZ_Import without audit rows / 128 records to an insert",
                        "BM_SqliteImport/0", "BM_SqliteInsert/128", "", "");
    benchmark::Shutdown();
    return 0;
}
