// The road from starting the host to the broker list on the screen: the real kxhost,
// offscreen, on an SQLite file of N brokers in one account set, started afresh for every
// iteration and timed until it says that the grid has painted rows (`--report-paint`),
// against what it cannot skip done bare in this process: the list query through sqlite3
// alone reading every value, and a pugixml parse of the same answer touching every value.
// The same with the database file dropped from the page cache first (the host and the bare
// query alike), and the list request as a whole process (`kxhost --request`) against a bare
// C program that runs the same query. The answer's writing alone against a bare loop that
// copies the same values into a buffer. Also the window's memory: its peak against the
// answer's size, and what a refresh (F5) leaves behind compared with the one before.
//
// KX_BENCH_KXHOST=PATH runs another build's kxhost (and its bare_list_query beside it), so
// that two builds compare in one run.

#include "hostlib/Dllinterface.h"
#include "server/AnswerWriter.h"
#include "server/BrokerReads.h"
#include "server/RequestServer.h"
#include "server/sqlite/SqliteDatabase.h"

#include "bench/RatioReporter.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>
#include <sqlite3.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int Book = 1; // the first account set the admin sees: the window opens on it

const char *const listQuery = "SELECT L_ID, l_ztbh, vc_qsdm, vc_qsmc, vc_xwhy, vc_bfjzh, "
                              "l_qshylx FROM broker WHERE l_ztbh = ? ORDER BY vc_qsdm";

// N brokers in account set 1, codes out of insertion order, some reserve accounts and
// member types blank; the other demo data as it is.
QByteArray fillSql(int n)
{
    return QStringLiteral(
               "DELETE FROM broker;"
               "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
               "INSERT INTO broker (l_ztbh, vc_qsdm, vc_qsmc, vc_xwhy, vc_bfjzh, l_qshylx) "
               "SELECT 1, 'Q' || substr('0000000' || ((i * 7919) % %2), -7), "
               "'第' || ((i * 7919) % %2) || '号证券股份有限公司', "
               "substr('0000000' || (2000000 + (i * 7919) % %2), -7), "
               "CASE WHEN i % 4 <> 0 THEN '08' || substr('00000000' || i, -8) ELSE '' END, "
               "CASE WHEN i % 5 <> 0 THEN i % 4 + 1 END FROM n")
        .arg(n - 1)
        .arg(n)
        .toUtf8();
}

// One generated database per size for the whole run, and the size of the list answer the
// host will get. The answer itself is kept only where a benchmark reads it (up to 1M rows):
// at 5M it would hold 700 MiB of this process beside the host's own.
struct Database
{
    QString path;
    qsizetype answerSize = 0;
    QByteArray answer;
};

QTemporaryDir &runDir()
{
    static QTemporaryDir dir;
    return dir;
}

const QString listParams = QStringLiteral("<param FundID=\"%1\" FundName=\"b\"/>").arg(Book);

const Database &database(int n)
{
    static std::map<int, Database> made;
    if (const auto it = made.find(n); it != made.end())
        return it->second;
    Database d;
    d.path = runDir().filePath(QStringLiteral("brokers-%1.sqlite").arg(n));
    kxserver::RequestServer server(d.path, "admin", kxserver::ServerOptions::demo());
    kxserver::SqliteDatabase db;
    if (!server.isOpen() || !db.open(d.path, kxserver::OpenMode::ReadWrite, 5000) ||
        !db.exec(fillSql(n)) || !db.exec("PRAGMA wal_checkpoint(TRUNCATE)"))
        std::abort();
    QString error;
    if (server.execute("ETFQSXXSZ_List", listParams, d.answer, error) < 0) {
        std::fprintf(stderr, "list: %s\n", qPrintable(error));
        std::abort();
    }
    d.answerSize = d.answer.size();
    if (n > 1000000)
        d.answer = QByteArray();
    return made.emplace(n, std::move(d)).first->second;
}

// The database file's pages dropped from the page cache, and only those: written back first
// (a dirty page stays), then let go. The machine's other files keep their pages.
bool dropFromCache(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fdatasync(fd) == 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    ::close(fd);
    return ok;
}

QString kxhostPath()
{
    const QString other = qEnvironmentVariable("KX_BENCH_KXHOST");
    return other.isEmpty() ? QStringLiteral(KXHOST_PATH) : other;
}

QString bareListQueryPath()
{
    return QFileInfo(kxhostPath()).dir().filePath(QStringLiteral("bare_list_query"));
}

struct Paint
{
    int rows = -1;
    double rssMB = 0, hwmMB = 0, heapMB = 0; // MiB
};

// The host on the database until it has reported `reports` paints and ended; the time to
// the first report in seconds, or a negative time when the host failed.
double runHost(const Database &d, int reports, std::vector<Paint> &paints, QString &error)
{
    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", runDir().filePath("config"));
    env.insert("XDG_DATA_HOME", runDir().filePath("data"));
    host.setProcessEnvironment(env);
    host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    static const QRegularExpression line(
        R"(^painted \d+ rows=(\d+) rss_kb=(\d+) hwm_kb=(\d+) heap_kb=(\d+)$)");
    QElapsedTimer clock;
    clock.start();
    host.start(kxhostPath(), {"--db", d.path, "--report-paint", QString::number(reports)});
    double first = -1;
    while (int(paints.size()) < reports && host.waitForReadyRead(120000)) {
        while (host.canReadLine()) {
            const QString text = QString::fromUtf8(host.readLine()).trimmed();
            const QRegularExpressionMatch m = line.match(text);
            if (!m.hasMatch())
                continue;
            if (paints.empty())
                first = double(clock.nsecsElapsed()) / 1e9;
            paints.push_back({m.captured(1).toInt(), m.captured(2).toDouble() / 1024,
                              m.captured(3).toDouble() / 1024, m.captured(4).toDouble() / 1024});
        }
    }
    if (!host.waitForFinished(120000) || host.exitStatus() != QProcess::NormalExit ||
        host.exitCode() != 0 || int(paints.size()) != reports) {
        error = QStringLiteral("the host ended with %1 after %2 reports: %3")
                    .arg(host.exitCode())
                    .arg(paints.size())
                    .arg(host.errorString());
        host.kill();
        host.waitForFinished();
        return -1;
    }
    return first;
}

// Start to the list painted, a new process each iteration; with `cold`, the database file
// is dropped from the page cache before each start.
void hostStartToPainted(benchmark::State &state, bool cold)
{
    const int n = int(state.range(0));
    const Database &d = database(n);
    for (auto _ : state) {
        if (cold && !dropFromCache(d.path)) {
            state.SkipWithError("the database could not be dropped from the page cache");
            break;
        }
        std::vector<Paint> paints;
        QString error;
        const double seconds = runHost(d, 1, paints, error);
        if (seconds < 0 || paints.front().rows != n) {
            state.SkipWithError(qPrintable(error.isEmpty() ? "rows missing" : error));
            break;
        }
        state.SetIterationTime(seconds);
        state.counters["peak_MiB"] = paints.front().hwmMB;
    }
    state.counters["answer_MiB"] = double(d.answerSize) / (1024.0 * 1024.0);
}

void BM_HostStartToPainted(benchmark::State &state)
{
    hostStartToPainted(state, false);
}

void BM_HostStartToPainted_Cold(benchmark::State &state)
{
    hostStartToPainted(state, true);
}

// Every column of every row of the host's list query, through sqlite3 alone, on a new
// connection each time (as the host opens its database).
void bareQuery(benchmark::State &state, bool cold)
{
    const int n = int(state.range(0));
    const Database &d = database(n);
    const QByteArray path = d.path.toUtf8();
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            const bool dropped = dropFromCache(d.path);
            state.ResumeTiming();
            if (!dropped) {
                state.SkipWithError("the database could not be dropped from the page cache");
                break;
            }
        }
        sqlite3 *db = nullptr;
        sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, listQuery, -1, &st, nullptr);
        sqlite3_bind_int(st, 1, Book);
        qint64 sum = 0;
        int rows = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            ++rows;
            sum += sqlite3_column_int64(st, 0) + sqlite3_column_int64(st, 1);
            for (int c = 2; c < 6; ++c) {
                benchmark::DoNotOptimize(sqlite3_column_text(st, c));
                sum += sqlite3_column_bytes(st, c);
            }
            sum += sqlite3_column_int64(st, 6);
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        if (rows != n)
            state.SkipWithError("rows missing");
        benchmark::DoNotOptimize(sum);
    }
}

void BM_BareQuery(benchmark::State &state)
{
    bareQuery(state, false);
}

void BM_BareQuery_Cold(benchmark::State &state)
{
    bareQuery(state, true);
}

// The answer parsed in place and every attribute value touched: the parse and the walk
// only. The copy it parses in place is made, and the tree freed, outside the timing, as the
// host's reader needs no copy and its rows are not freed on the road to the paint either.
void BM_BareParse(benchmark::State &state)
{
    const QByteArray &answer = database(int(state.range(0))).answer;
    for (auto _ : state) {
        state.PauseTiming();
        QByteArray copy(answer.constData(), answer.size());
        auto doc = std::make_unique<pugi::xml_document>();
        state.ResumeTiming();
        doc->load_buffer_inplace(copy.data(), std::size_t(copy.size()));
        std::size_t sum = 0;
        const pugi::xml_node data = doc->document_element().child("rs:data");
        for (pugi::xml_node r = data.first_child(); r; r = r.next_sibling())
            for (pugi::xml_attribute a = r.first_attribute(); a; a = a.next_attribute())
                sum += std::strlen(a.value());
        benchmark::DoNotOptimize(sum);
        state.PauseTiming();
        doc.reset();
        copy = QByteArray();
        state.ResumeTiming();
    }
    state.counters["answer_MiB"] = double(answer.size()) / (1024.0 * 1024.0);
}

// A program started and waited for, its output thrown away; the seconds it took, or a
// negative time when it failed.
double runProgram(const QString &program, const QStringList &arguments, QString &error)
{
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    p.start(program, arguments);
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        error = QStringLiteral("%1 ended with %2: %3")
                    .arg(program)
                    .arg(p.exitCode())
                    .arg(p.errorString());
        p.kill();
        p.waitForFinished();
        return -1;
    }
    return double(clock.nsecsElapsed()) / 1e9;
}

// `kxhost --request ETFQSXXSZ_List` on the database, a whole process with its answer
// written to its standard output, against the bare C program below.
void BM_RequestList(benchmark::State &state)
{
    const Database &d = database(int(state.range(0)));
    for (auto _ : state) {
        QString error;
        const double seconds = runProgram(
            kxhostPath(), {"--db", d.path, "--request", "ETFQSXXSZ_List", "--params", listParams},
            error);
        if (seconds < 0) {
            state.SkipWithError(qPrintable(error));
            break;
        }
        state.SetIterationTime(seconds);
    }
}

// bare_list_query (BareListQuery.c): the list's query run by a program of its own that
// reads every value and nothing more.
void BM_RequestList_BareProgram(benchmark::State &state)
{
    const Database &d = database(int(state.range(0)));
    for (auto _ : state) {
        QString error;
        const double seconds =
            runProgram(bareListQueryPath(), {d.path, QString::number(Book)}, error);
        if (seconds < 0) {
            state.SkipWithError(qPrintable(error));
            break;
        }
        state.SetIterationTime(seconds);
    }
}

// The rows of the list query held in memory, as a statement of the store hands them out:
// the answer's writing timed without the store under it. Texts lie end to end in one
// buffer, as a store's pages hold them.
struct HeldValue
{
    bool null = false;
    qint64 integer = 0;
    std::uint32_t text = 0; // offset in the rows' text buffer
    std::uint32_t length = 0;
};

struct HeldRows
{
    int columns = 7;
    std::vector<HeldValue> values; // row after row
    std::string texts;
    std::size_t rows() const { return values.size() / std::size_t(columns); }
};

class HeldStatement final : public kxserver::StatementBackend
{
public:
    explicit HeldStatement(const HeldRows &rows)
        : m_rows(rows)
    {}
    void bindInt(int, qint64) override {}
    void bindText(int, const QByteArray &) override {}
    void bindNull(int) override {}
    Step step() override { return ++m_at < m_rows.rows() ? Step::Row : Step::Done; }
    void reset() override { m_at = std::size_t(-1); }
    bool isNull(int column) const override { return at(column).null; }
    std::optional<qint64> columnInteger(int column) const override { return at(column).integer; }
    double columnDouble(int column) const override { return double(at(column).integer); }
    const char *columnUtf8(int column, int &length) const override
    {
        length = int(at(column).length);
        return m_rows.texts.data() + at(column).text;
    }
    qint64 rowsAffected() const override { return 0; }
    kxserver::ColumnValue value(int column, Want want) const override
    {
        const HeldValue &v = at(column);
        kxserver::ColumnValue c;
        if (v.null)
            return c;
        if (want == Want::Text) {
            c.kind = kxserver::ColumnValue::Kind::Text;
            c.text = m_rows.texts.data() + v.text;
            c.length = int(v.length);
        } else {
            c.kind = kxserver::ColumnValue::Kind::Integer;
            c.integer = v.integer;
        }
        return c;
    }

private:
    const HeldValue &at(int column) const
    {
        return m_rows.values[m_at * std::size_t(m_rows.columns) + std::size_t(column)];
    }
    const HeldRows &m_rows; // not owned; outlives the statement
    std::size_t m_at = std::size_t(-1);
};

bool isTextColumn(int c)
{
    return c >= 2 && c < 6;
}

const HeldRows &heldRows(int n)
{
    static std::map<int, HeldRows> made;
    if (const auto it = made.find(n); it != made.end())
        return it->second;
    HeldRows rows;
    sqlite3 *db = nullptr;
    sqlite3_open_v2(database(n).path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, listQuery, -1, &st, nullptr);
    sqlite3_bind_int(st, 1, Book);
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < rows.columns; ++c) {
            HeldValue v;
            v.null = sqlite3_column_type(st, c) == SQLITE_NULL;
            if (!v.null && isTextColumn(c)) {
                v.text = std::uint32_t(rows.texts.size());
                v.length = std::uint32_t(sqlite3_column_bytes(st, c));
                rows.texts.append(reinterpret_cast<const char *>(sqlite3_column_text(st, c)),
                                  v.length);
            } else if (!v.null) {
                v.integer = sqlite3_column_int64(st, c);
            }
            rows.values.push_back(v);
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return made.emplace(n, std::move(rows)).first->second;
}

// The server's answer writer over the rows held in memory: every value checked, escaped and
// written as the list request writes it.
void BM_WriteAnswer(benchmark::State &state)
{
    const int n = int(state.range(0));
    const auto &rows = heldRows(n);
    kxserver::SqliteDatabase db; // for the writer's refusals only; none is expected
    for (auto _ : state) {
        kxserver::Statement st(std::make_unique<HeldStatement>(rows));
        std::optional<QByteArray> answer =
            kxserver::rowsetAnswer(db, st, kxserver::brokerColumns());
        if (!answer || answer->size() != database(n).answerSize) {
            state.SkipWithError("another answer");
            break;
        }
        benchmark::DoNotOptimize(answer->constData());
        state.PauseTiming();
        answer.reset();
        state.ResumeTiming();
    }
}

// The floor of the writing: the same rows, each value copied with its attribute's name into
// one buffer that grows as the writer's does, without checks or escaping.
void BM_WriteAnswer_BareLoop(benchmark::State &state)
{
    const int n = int(state.range(0));
    const auto &rows = heldRows(n);
    static const char *const starts[] = {" L_ID=\"",    " l_ztbh=\"",  " vc_qsdm=\"",
                                         " vc_qsmc=\"", " vc_xwhy=\"", " vc_bfjzh=\"",
                                         " l_qshylx=\""};
    std::size_t startLength[7];
    for (int c = 0; c < 7; ++c)
        startLength[c] = std::strlen(starts[c]);
    for (auto _ : state) {
        QByteArray out;
        qsizetype used = 0;
        const HeldValue *v = rows.values.data();
        for (std::size_t r = 0; r < rows.rows(); ++r) {
            if (out.size() - used < 4096)
                out.resize(std::max<qsizetype>(1 << 16, out.size() * 2));
            char *at = out.data() + used;
            std::memcpy(at, "\t<z:row", 7), at += 7;
            for (int c = 0; c < rows.columns; ++c, ++v) {
                if (v->null)
                    continue;
                std::memcpy(at, starts[c], startLength[c]), at += startLength[c];
                if (isTextColumn(c)) {
                    std::memcpy(at, rows.texts.data() + v->text, v->length);
                    at += v->length;
                } else {
                    at = std::to_chars(at, at + 20, v->integer).ptr;
                }
                *at++ = '"';
            }
            std::memcpy(at, "/>\n", 3), at += 3;
            used = at - out.data();
        }
        out.resize(used);
        benchmark::DoNotOptimize(out.constData());
        state.PauseTiming();
        out = QByteArray();
        state.ResumeTiming();
    }
}

// The host's own road split in two: the list request as the embedded server answers it on
// a connection of its own (query and ADO XML answer), and that answer read into a
// recordset as the module gets it. Against the bare query and the bare parse above, they
// tell which half of the road costs what.
void BM_ServerAnswer(benchmark::State &state)
{
    const int n = int(state.range(0));
    const Database &d = database(n);
    for (auto _ : state) {
        state.PauseTiming();
        kxserver::RequestServer server(d.path, "admin");
        state.ResumeTiming();
        QByteArray answer;
        QString error;
        if (server.execute("ETFQSXXSZ_List", listParams, answer, error) < 0 ||
            answer.size() != d.answerSize) {
            state.SkipWithError(qPrintable(error.isEmpty() ? "another answer" : error));
            break;
        }
    }
}

void BM_AnswerToRecordset(benchmark::State &state)
{
    const int n = int(state.range(0));
    const QByteArray &answer = database(n).answer;
    for (auto _ : state) {
        kxrt::RecordsetPtr rs;
        if (!kxlib::XmlToRecordSet(answer, rs) || rs->RecordCount() != n) {
            state.SkipWithError("no recordset");
            break;
        }
        state.PauseTiming();
        rs.reset();
        state.ResumeTiming();
    }
}

// The window's memory: the peak (VmHWM) when the list is first painted and after two
// refreshes, against the answer's size; and what the second refresh left beyond the first
// (resident set and heap in use, each read after the list was painted again).
void BM_HostMemory(benchmark::State &state)
{
    const int n = int(state.range(0));
    const Database &d = database(n);
    for (auto _ : state) {
        std::vector<Paint> paints;
        QString error;
        if (runHost(d, 3, paints, error) < 0 || paints[2].rows != n) {
            state.SkipWithError(qPrintable(error.isEmpty() ? "rows missing" : error));
            break;
        }
        const double answerMB = double(d.answerSize) / (1024.0 * 1024.0);
        state.counters["answer_MiB"] = answerMB;
        state.counters["peak_MiB"] = paints[0].hwmMB;
        state.counters["peak_per_answer"] = paints[0].hwmMB / answerMB;
        state.counters["peak_after_refreshes_MiB"] = paints[2].hwmMB;
        state.counters["peak_after_refreshes_per_answer"] = paints[2].hwmMB / answerMB;
        state.counters["rss_first_MiB"] = paints[0].rssMB;
        state.counters["rss_refresh1_MiB"] = paints[1].rssMB;
        state.counters["rss_refresh2_MiB"] = paints[2].rssMB;
        state.counters["rss_growth_MiB"] = paints[2].rssMB - paints[1].rssMB;
        state.counters["heap_refresh1_MiB"] = paints[1].heapMB;
        state.counters["heap_growth_MiB"] = paints[2].heapMB - paints[1].heapMB;
    }
}

// The figures of a goal's ratio, and their baselines: the fastest of several repetitions
// (this machine is shared; another's burst only ever adds time).
void Compared(benchmark::internal::Benchmark *b, int repetitions)
{
    b->Unit(benchmark::kMillisecond);
    kxbench::FastestOf(b, repetitions);
}

// One row: what starting the host costs whatever the list's size.
BENCHMARK(BM_HostStartToPainted)
    ->Arg(1)
    ->Arg(100000)
    ->Arg(1000000)
    ->Arg(5000000)
    ->UseManualTime()
    ->Iterations(1)
    ->Apply([](auto *b) { Compared(b, 5); });
BENCHMARK(BM_BareQuery)->Arg(100000)->Arg(1000000)->Arg(5000000)->Apply([](auto *b) {
    Compared(b, 5);
});
BENCHMARK(BM_BareParse)->Arg(100000)->Arg(1000000)->Apply([](auto *b) { Compared(b, 5); });
BENCHMARK(BM_HostStartToPainted_Cold)
    ->Arg(100000)
    ->Arg(1000000)
    ->Arg(5000000)
    ->UseManualTime()
    ->Iterations(1)
    ->Apply([](auto *b) { Compared(b, 3); });
BENCHMARK(BM_BareQuery_Cold)
    ->Arg(100000)
    ->Arg(1000000)
    ->Arg(5000000)
    ->Iterations(1)
    ->Apply([](auto *b) { Compared(b, 3); });
BENCHMARK(BM_RequestList)->Arg(1000000)->UseManualTime()->Iterations(1)->Apply([](auto *b) {
    Compared(b, 5);
});
BENCHMARK(BM_RequestList_BareProgram)
    ->Arg(1000000)
    ->UseManualTime()
    ->Iterations(1)
    ->Apply([](auto *b) { Compared(b, 5); });
BENCHMARK(BM_WriteAnswer)->Arg(1000000)->Iterations(1)->Apply([](auto *b) { Compared(b, 5); });
BENCHMARK(BM_WriteAnswer_BareLoop)->Arg(1000000)->Iterations(1)->Apply([](auto *b) {
    Compared(b, 5);
});
BENCHMARK(BM_ServerAnswer)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnswerToRecordset)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostMemory)->Arg(1000000)->Arg(5000000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    kxbench::RatioReporter reporter;
    if (!kxbench::RunBenchmarks(argc, argv, reporter))
        return 1;
    for (const std::string n : {"100000", "1000000"})
        reporter.printRatio(
            ("start to painted / (bare query + bare parse), " + n + " rows").c_str(),
            "BM_HostStartToPainted/" + n, "BM_BareQuery/" + n, "BM_BareParse/" + n,
            n == "1000000" ? " (goal <= 1.5)" : "");
    for (const std::string n : {"100000", "1000000", "5000000"}) {
        reporter.printRatio(("start to painted / bare query, " + n + " rows").c_str(),
                            "BM_HostStartToPainted/" + n, "BM_BareQuery/" + n, "",
                            n == "1000000" ? " (goal <= 2.0)" : "");
        reporter.printRatio(("start to painted / bare query, both cold, " + n + " rows").c_str(),
                            "BM_HostStartToPainted_Cold/" + n, "BM_BareQuery_Cold/" + n, "", "");
    }
    reporter.printRatio("kxhost --request ETFQSXXSZ_List / bare C program, 1M rows",
                        "BM_RequestList/1000000", "BM_RequestList_BareProgram/1000000", "",
                        " (goal <= 1.5)");
    reporter.printRatio("answer writer / bare loop over the same rows, 1M rows",
                        "BM_WriteAnswer/1000000", "BM_WriteAnswer_BareLoop/1000000", "", "");
    benchmark::Shutdown();
    return 0;
}
