// The cost of the broker writes, through the request server on an SQLite demo database, with
// the same requests the module sends: Add, Edit, Del of one record, a COPY of 10 000 records,
// and the List and Item reads. Written only against the request server, so that the same
// file times the code before the audit trail and after it (bench/server/FIGURES.md).
// Durable commits as the server makes them; each iteration writes a new record.

#include "server/RequestServer.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <memory>

namespace {

struct Demo
{
    QTemporaryDir dir;
    std::unique_ptr<kxserver::RequestServer> server;
    int next = 0;

    Demo()
    {
        server = std::make_unique<kxserver::RequestServer>(dir.filePath("w.sqlite"), "admin",
                                                           kxserver::ServerOptions::demo());
    }
    int run(const char *name, const QString &params, QByteArray *answer = nullptr)
    {
        QByteArray a;
        QString error;
        const int rc = server->execute(QString::fromLatin1(name), params, a, error);
        if (answer)
            *answer = a;
        return rc;
    }
    // Adds a record to set 1 and answers its id.
    QString add(int book = 1)
    {
        QByteArray answer;
        const QString code = QString("W%1").arg(++next);
        run("ETFQSXXSZ_Add",
            QString("<Param id=\"\" FundID=\"%1\" qsdm=\"%2\" qsmc=\"券商%2\" xwhy=\"600001\" "
                    "bfjzh=\"0800001\" qshylx=\"1\"/>")
                .arg(book)
                .arg(code),
            &answer);
        const qsizetype at = answer.indexOf("L_ID=\"");
        return at < 0
                   ? QString()
                   : QString::fromLatin1(answer.mid(at + 6, answer.indexOf('"', at + 6) - at - 6));
    }
};

void BM_WriteAdd(benchmark::State &state)
{
    Demo d;
    for (auto _ : state)
        benchmark::DoNotOptimize(d.add());
}

void BM_WriteEdit(benchmark::State &state)
{
    Demo d;
    const QString id = d.add();
    int n = 0;
    for (auto _ : state) {
        const int rc = d.run("ETFQSXXSZ_Edit",
                             QString("<Param id=\"%1\" FundID=\"1\" qsdm=\"E1\" qsmc=\"名称%2\" "
                                     "xwhy=\"600001\" bfjzh=\"\" qshylx=\"\"/>")
                                 .arg(id)
                                 .arg(++n));
        if (rc < 0)
            state.SkipWithError("edit failed");
    }
}

void BM_WriteDel(benchmark::State &state)
{
    Demo d;
    for (auto _ : state) {
        state.PauseTiming();
        const QString id = d.add();
        state.ResumeTiming();
        if (d.run("ETFQSXXSZ_Del", QString("<Params id=\"'%1'\"/>").arg(id)) < 0)
            state.SkipWithError("delete failed");
    }
}

void BM_WriteCopy10k(benchmark::State &state)
{
    Demo d;
    QStringList ids;
    for (int i = 0; i < 10000; ++i)
        ids << "'" + d.add(1) + "'";
    const QString list = ids.join(',');
    for (auto _ : state) {
        if (d.run("ETFQSXXSZ_COPY",
                  QString("<param FromFundID=\"1\" ToFundID=\"3\" l_id=\"%1\" />").arg(list)) < 0)
            state.SkipWithError("copy failed");
        state.PauseTiming();
        // The copies go again, so that the next copy meets no taken code.
        QByteArray answer;
        d.run("ETFQSXXSZ_List", "<param FundID=\"3\" FundName=\"x\"/>", &answer);
        QStringList copies;
        for (qsizetype at = answer.indexOf("L_ID=\""); at >= 0;
             at = answer.indexOf("L_ID=\"", at + 1)) {
            const qsizetype end = answer.indexOf('"', at + 6);
            const QString id = QString::fromLatin1(answer.mid(at + 6, end - at - 6));
            copies << "'" + id + "'";
        }
        d.run("ETFQSXXSZ_Del", QString("<Params id=\"%1\"/>").arg(copies.join(',')));
        state.ResumeTiming();
    }
}

void BM_ReadList(benchmark::State &state)
{
    Demo d;
    for (int i = 0; i < 1000; ++i)
        d.add();
    for (auto _ : state) {
        QByteArray answer;
        benchmark::DoNotOptimize(
            d.run("ETFQSXXSZ_List", "<param FundID=\"1\" FundName=\"x\"/>", &answer));
    }
}

void BM_ReadItem(benchmark::State &state)
{
    Demo d;
    const QString id = d.add();
    for (auto _ : state) {
        QByteArray answer;
        benchmark::DoNotOptimize(
            d.run("ETFQSXXSZ_Item", QString("<Params id=\"%1\"/>").arg(id), &answer));
    }
}

} // namespace

BENCHMARK(BM_WriteAdd)->Unit(benchmark::kMicrosecond)->MinTime(2);
BENCHMARK(BM_WriteEdit)->Unit(benchmark::kMicrosecond)->MinTime(2);
BENCHMARK(BM_WriteDel)->Unit(benchmark::kMicrosecond)->MinTime(2);
BENCHMARK(BM_WriteCopy10k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadList)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadItem)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
