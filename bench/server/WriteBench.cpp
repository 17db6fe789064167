// The cost of the audit trail on the broker writes, on each store: Add, Edit, Del of one
// record and a COPY of 10 000 records through the request server, with the requests the
// module sends, against the same requests on a server that writes no audit rows
// (ServerOptions::benchmarkWithoutAudit), in the same process; and the List and Item reads,
// which the trail must leave as they were. Durable commits as the server makes them
// (SQLite synchronous = FULL; PostgreSQL with fsync, on a private cluster started here);
// each iteration writes a new record.
//
// Each benchmark runs the request on both servers in turn within every iteration, the order
// alternating, and reports the two times and their ratio: the disk and the machine's other
// work, which swing the times of durable commits by several times on a shared machine, weigh
// on both alike.
//
// The COPY also runs on a third server, unaudited, that inserts in the copy's transaction the
// rows its trail would hold, made beforehand with the same texts, into a twin of audit_log
// with the same indexes (ServerOptions::benchmarkInsteadOfAudit): the least a trail of those
// rows can cost on the store, whatever the trail's own code does (floor_ratio).

#include "PostgresCluster.h"
#include "server/AuditTrail.h"
#include "server/RequestServer.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <map>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

enum class Store { Sqlite, Postgres };

const char *storeName(Store store)
{
    return store == Store::Sqlite ? "sqlite" : "postgres";
}

// One PostgreSQL cluster for the run, which syncs its commits as a production server does.
kxtest::PostgresCluster &cluster()
{
    static kxtest::PostgresCluster *c = [] {
        auto *started = new kxtest::PostgresCluster;
        started->setDurable(true);
        QString error;
        if (!started->start(error)) {
            std::fprintf(stderr, "no PostgreSQL: %s\n", qPrintable(error));
            std::abort();
        }
        return started;
    }();
    return *c;
}

// A twin of audit_log, its indexes included, and the rows a COPY's trail writes, their texts
// made once as the trail makes them: inserting them is the floor of the trail's cost.
class AuditTwin
{
public:
    static constexpr const char *columns = "seq, at, user_login, user_name, request, action, "
                                           "book_id, record_id, code, changes, client, ref_id, "
                                           "prev_hash, hash";

    // The twin in the database of `db`, holding as many rows as the audited server's trail
    // holds when its copies begin (the records added first).
    bool create(kxserver::Database &db, Store store, int records)
    {
        for (int i = 0; i < records; ++i) {
            kxserver::BrokerValues v;
            v.bookId = 3;
            v.code = QString("W%1").arg(i + 1);
            v.name = QString::fromUtf8("券商") + v.code;
            v.seat = "600001";
            v.reserve = "0800001";
            v.memberType = 1;
            Row r;
            r.code = v.code.toUtf8();
            r.changes = kxserver::changesJson(nullptr, &v);
            // A hash of the row's length and spread; the chain itself is not the floor's concern.
            r.hash = kxserver::chainHash(kxserver::genesisHash(), {QString::fromUtf8(r.changes)});
            m_rows.push_back(std::move(r));
        }
        if (store == Store::Postgres) {
            if (!db.exec("CREATE TABLE audit_twin (LIKE audit_log INCLUDING ALL)"))
                return false;
        } else {
            std::vector<QByteArray> ddl;
            kxserver::Statement st = db.prepare("SELECT sql FROM sqlite_schema WHERE "
                                                "tbl_name = 'audit_log' AND type IN "
                                                "('table', 'index') AND sql IS NOT NULL "
                                                "ORDER BY type = 'index'");
            while (st.step() == kxserver::Statement::Step::Row)
                ddl.push_back(st.columnText(0).toUtf8().replace("audit_log", "audit_twin"));
            if (ddl.size() < 2)
                return false;
            for (const QByteArray &sql : ddl)
                if (!db.exec(sql.constData()))
                    return false;
        }
        kxserver::Transaction tx(db);
        return tx.isActive() && insert(db, records) && tx.commit();
    }

    // The hook: `count` rows, the next seqs, in the caller's transaction.
    bool insert(kxserver::Database &db, qsizetype count)
    {
        const std::optional<QString> now = db.utcTimestamp();
        if (!now)
            return false;
        const QByteArray at = now->toUtf8();
        std::unique_ptr<kxserver::RowAppender> rows = db.appendRows("audit_twin", columns);
        if (!rows)
            return false;
        for (qsizetype i = 0; i < count; ++i) {
            const Row &r = m_rows[std::size_t(i) % m_rows.size()];
            ++m_seq;
            rows->addInt(m_seq);
            rows->addUtf8(at);
            rows->addUtf8("admin");
            rows->addUtf8("admin");
            rows->addUtf8("ETFQSXXSZ_COPY");
            rows->addUtf8("copy");
            rows->addInt(3);
            rows->addInt(100000 + m_seq); // each copy a new record, as the copies are
            rows->addUtf8(r.code);
            rows->addUtf8(r.changes);
            rows->addUtf8("");
            rows->addInt(1 + i);
            rows->addUtf8(m_previous);
            rows->addUtf8(r.hash);
            if (!rows->endRow())
                return false;
            m_previous = r.hash;
        }
        return rows->finish();
    }

private:
    struct Row
    {
        QByteArray code, changes, hash;
    };
    std::vector<Row> m_rows;
    qint64 m_seq = 0;
    QByteArray m_previous = kxserver::genesisHash();
};

struct Demo
{
    QTemporaryDir dir;
    std::unique_ptr<kxserver::RequestServer> server;
    int next = 0;
    AuditTwin twin; // the floor's, when it is one

    enum class Kind { Bare, Audited, Floor };

    Demo(Store store, Kind kind)
    {
        kxserver::ServerOptions options = kxserver::ServerOptions::demo();
        options.benchmarkWithoutAudit = kind != Kind::Audited;
        if (kind == Kind::Floor)
            options.benchmarkInsteadOfAudit = [this](kxserver::Database &db, qsizetype rows) {
                return twin.insert(db, rows);
            };
        QString target = dir.filePath("w.sqlite");
        if (store == Store::Postgres) {
            QString error;
            target = cluster().createDatabase(error);
            if (target.isEmpty()) {
                std::fprintf(stderr, "no database: %s\n", qPrintable(error));
                std::abort();
            }
        }
        server = std::make_unique<kxserver::RequestServer>(target, "admin", options);
        if (!server->isOpen()) {
            std::fprintf(stderr, "%s\n", qPrintable(server->openError()));
            std::abort();
        }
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

// One request as both servers run it: what it needs made first, untimed; the request itself,
// timed; and what puts the database back for the next iteration, untimed.
struct Case
{
    const char *name;
    // Once on each server: what every request works on (a record's id, a list of ids).
    std::function<QString(Demo &)> prepare;
    // Before each request, untimed: its own argument (a record to delete); none: prepare's.
    std::function<QString(Demo &, const QString &prepared)> before;
    // The request, the nth on this server; false when it failed.
    std::function<bool(Demo &, const QString &arg, int n)> request;
    // After each request, untimed.
    std::function<void(Demo &)> after;
    int iterations; // 0: as many as the time takes
    const char *goal;
    // The records whose trail the floor's server writes into its twin (AuditTwin); 0: no floor.
    int floorRecords = 0;
};

QString editParams(const QString &id, int n)
{
    return QString("<Param id=\"%1\" FundID=\"1\" qsdm=\"E1\" qsmc=\"名称%2\" xwhy=\"600001\" "
                   "bfjzh=\"\" qshylx=\"\"/>")
        .arg(id)
        .arg(n);
}

// The copies of set 3 deleted again, so that the next copy meets no taken code.
void dropCopies(Demo &d)
{
    QByteArray answer;
    d.run("ETFQSXXSZ_List", "<param FundID=\"3\" FundName=\"x\"/>", &answer);
    QStringList copies;
    for (qsizetype at = answer.indexOf("L_ID=\""); at >= 0;
         at = answer.indexOf("L_ID=\"", at + 1)) {
        const qsizetype end = answer.indexOf('"', at + 6);
        copies << "'" + QString::fromLatin1(answer.mid(at + 6, end - at - 6)) + "'";
    }
    d.run("ETFQSXXSZ_Del", QString("<Params id=\"%1\"/>").arg(copies.join(',')));
}

const Case cases[] = {
    {"Add", nullptr, nullptr, [](Demo &d, const QString &, int) { return !d.add().isEmpty(); },
     nullptr, 0, " (goal <= 1.3)"},
    {"Edit", [](Demo &d) { return d.add(); }, nullptr,
     [](Demo &d, const QString &id, int n) {
         return d.run("ETFQSXXSZ_Edit", editParams(id, n)) >= 0;
     },
     nullptr, 0, " (goal <= 1.3)"},
    {"Del", nullptr, [](Demo &d, const QString &) { return d.add(); },
     [](Demo &d, const QString &id, int) {
         return d.run("ETFQSXXSZ_Del", QString("<Params id=\"'%1'\"/>").arg(id)) >= 0;
     },
     nullptr, 0, " (goal <= 1.3)"},
    {"Copy10k",
     [](Demo &d) {
         QStringList ids;
         for (int i = 0; i < 10000; ++i)
             ids << "'" + d.add(1) + "'";
         return ids.join(',');
     },
     nullptr,
     [](Demo &d, const QString &ids, int) {
         return d.run("ETFQSXXSZ_COPY",
                      QString("<param FromFundID=\"1\" ToFundID=\"3\" l_id=\"%1\" />").arg(ids)) >=
                0;
     },
     dropCopies, 2, " (goal <= 1.5)", 10000},
    // The reads on a database whose trail holds the writes that made it.
    {"List",
     [](Demo &d) {
         for (int i = 0; i < 1000; ++i)
             d.add();
         return QString();
     },
     nullptr,
     [](Demo &d, const QString &, int) {
         QByteArray answer;
         return d.run("ETFQSXXSZ_List", "<param FundID=\"1\" FundName=\"x\"/>", &answer) >= 0;
     },
     nullptr, 0, " (goal: unchanged, 1.0)"},
    {"Item", [](Demo &d) { return d.add(); }, nullptr,
     [](Demo &d, const QString &id, int) {
         QByteArray answer;
         return d.run("ETFQSXXSZ_Item", QString("<Params id=\"%1\"/>").arg(id), &answer) >= 0;
     },
     nullptr, 0, " (goal: unchanged, 1.0)"},
};

void bareAndAudited(benchmark::State &state, Store store, const Case &c)
{
    using Clock = std::chrono::steady_clock;
    const bool withFloor = c.floorRecords > 0;
    Demo bare(store, Demo::Kind::Bare);
    Demo audited(store, Demo::Kind::Audited);
    std::unique_ptr<Demo> floor;
    if (withFloor) {
        floor = std::make_unique<Demo>(store, Demo::Kind::Floor);
        if (!floor->twin.create(*floor->server->database(), store, c.floorRecords)) {
            state.SkipWithError("no twin of the trail's table");
            return;
        }
    }
    std::vector<Demo *> servers = {&audited, &bare};
    if (floor)
        servers.push_back(floor.get());
    std::vector<QString> prepared;
    for (Demo *d : servers)
        prepared.push_back(c.prepare ? c.prepare(*d) : QString());
    std::vector<double> seconds(servers.size(), 0.0);
    int n = 0;
    for (auto _ : state) {
        ++n;
        double all = 0;
        // Each server first, last and between in turn.
        for (std::size_t turn = 0; turn < servers.size(); ++turn) {
            const std::size_t s = (turn + std::size_t(n)) % servers.size();
            Demo &d = *servers[s];
            const QString arg = c.before ? c.before(d, prepared[s]) : prepared[s];
            const Clock::time_point start = Clock::now();
            const bool ok = c.request(d, arg, n);
            const double took = std::chrono::duration<double>(Clock::now() - start).count();
            if (!ok)
                state.SkipWithError("the request failed");
            seconds[s] += took;
            all += took;
            if (c.after)
                c.after(d);
        }
        state.SetIterationTime(all);
    }
    state.counters["bare_us"] = seconds[1] / n * 1e6;
    state.counters["audited_us"] = seconds[0] / n * 1e6;
    state.counters["ratio"] = seconds[0] / seconds[1];
    if (floor) {
        state.counters["floor_us"] = seconds[2] / n * 1e6;
        state.counters["floor_ratio"] = seconds[2] / seconds[1];
    }
}

std::string benchName(Store store, const Case &c)
{
    return std::string(storeName(store)) + "/" + c.name;
}

// Keeps the median of each benchmark's ratio over its repetitions.
class PairReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median" &&
                r.counters.count("ratio")) {
                m_ratio[r.run_name.function_name] = r.counters.at("ratio");
                if (r.counters.count("floor_ratio"))
                    m_floor[r.run_name.function_name] = r.counters.at("floor_ratio");
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void print(const std::string &name, const char *goal) const
    {
        const auto it = m_ratio.find(name);
        if (it != m_ratio.end())
            std::printf("%s: audited / without the audit = %.2f%s\n", name.c_str(),
                        double(it->second), goal);
        const auto floor = m_floor.find(name);
        if (floor != m_floor.end())
            std::printf("%s: its rows into a twin of the trail's table / without the audit = "
                        "%.2f (the least a trail can cost)\n",
                        name.c_str(), double(floor->second));
    }

private:
    std::map<std::string, double> m_ratio;
    std::map<std::string, double> m_floor;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    for (const Store store : {Store::Sqlite, Store::Postgres}) {
        for (const Case &c : cases) {
            auto *b = benchmark::RegisterBenchmark(
                benchName(store, c).c_str(),
                [&c, store](benchmark::State &s) { bareAndAudited(s, store, c); });
            b->UseManualTime()->Unit(c.iterations ? benchmark::kMillisecond
                                                  : benchmark::kMicrosecond);
            if (c.iterations)
                b->Iterations(c.iterations);
            else
                b->MinTime(1.0);
            b->Repetitions(c.iterations ? 3 : 5)->ReportAggregatesOnly(true);
        }
    }
    PairReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const Store store : {Store::Sqlite, Store::Postgres}) {
        for (const Case &c : cases)
            reporter.print(benchName(store, c), c.goal);
    }
    benchmark::Shutdown();
    return 0;
}
