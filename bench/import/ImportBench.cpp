// The import of 100 000 brokers, against bare baselines in the same process:
// - reading our own export of those rows (the .xlsx the list's 导出 writes) is the baseline;
//   reading it and checking every row against a set of 50 000 stored records (the preview's
//   work) must cost at most twice that;
// - the heap the read table and the plan hold at their peak, over the bytes the workbook
//   unpacks to, must stay within 3;
// - the request "ETFQSXXSZ_Import" of the 100 000 records on PostgreSQL against COPY of the
//   same records into the same table (the engine's own fastest way in): at most 1.5.

#include "PostgresCluster.h"

#include "bench/RatioReporter.h"
#include "hostlib/RepExportXlsx.h"
#include "import/BrokerImportPlan.h"
#include "import/SheetFile.h"
#include "server/RequestServer.h"

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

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
                stored.insert(code(r), {QString::number(r), r % 10 ? name : name + u'*',
                                        QStringLiteral("X%1").arg(r % 997),
                                        QStringLiteral("B%1").arg(100000000 + r),
                                        QStringLiteral("2")});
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

// ---- the write, on PostgreSQL --------------------------------------------------------------

struct Postgres
{
    kxtest::PostgresCluster cluster;
    QString uri;
    std::unique_ptr<kxserver::RequestServer> server;
    QString params;
    QByteArray copyData;
    PGconn *conn = nullptr;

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
        conn = PQconnectdb(uri.toUtf8().constData());
        if (!server->isOpen() || PQstatus(conn) != CONNECTION_OK)
            std::abort();
        params = QStringLiteral("<Param FundID=\"3\" existing=\"update\">");
        for (int r = 0; r < Rows; ++r) {
            const QString name = QStringLiteral("华泰证券股份有限公司%1营业部").arg(r);
            params += QStringLiteral("<row qsdm=\"%1\" qsmc=\"%2\" xwhy=\"X%3\" bfjzh=\"B%4\" "
                                     "qshylx=\"%5\"/>")
                          .arg(code(r), name)
                          .arg(r % 997)
                          .arg(100000000 + r)
                          .arg(1 + r % 2);
            copyData += QStringLiteral("3\t%1\t%2\tX%3\tB%4\t%5\n")
                            .arg(code(r), name)
                            .arg(r % 997)
                            .arg(100000000 + r)
                            .arg(1 + r % 2)
                            .toUtf8();
        }
        params += QStringLiteral("</Param>");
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
        QByteArray answer;
        QString error;
        if (pg.server->execute("ETFQSXXSZ_Import", pg.params, answer, error) != Rows)
            state.SkipWithError(qPrintable(error));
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
        PGresult *r = PQexec(pg.conn, "COPY broker (l_ztbh, vc_qsdm, vc_qsmc, vc_xwhy, "
                                      "vc_bfjzh, l_qshylx) FROM STDIN");
        if (PQresultStatus(r) != PGRES_COPY_IN)
            std::abort();
        PQclear(r);
        if (PQputCopyData(pg.conn, pg.copyData.constData(), int(pg.copyData.size())) != 1 ||
            PQputCopyEnd(pg.conn, nullptr) != 1)
            std::abort();
        r = PQgetResult(pg.conn);
        if (PQresultStatus(r) != PGRES_COMMAND_OK)
            std::abort();
        PQclear(r);
        while ((r = PQgetResult(pg.conn)))
            PQclear(r);
        pg.exec("COMMIT");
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

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    kxbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("read and check / read of our export", "BM_ReadAndCheck", "BM_ReadExport",
                        "", " (goal <= 2)");
    reporter.printRatio("PostgreSQL: ETFQSXXSZ_Import / COPY", "BM_PgImport", "BM_PgCopy", "",
                        " (goal <= 1.5)");
    benchmark::Shutdown();
    return 0;
}
