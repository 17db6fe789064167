// Several processes on one database at once, each with its own server and connection, as
// hosts on several machines share one database: what they write together is what they
// would have written one after the other.

#include "ServerFixture.h"

#include "server/RequestResult.h"

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>

using namespace kxserver;
using namespace kxtest;

namespace {

using Results = std::vector<int>;

// Runs work(i) in n child processes started together; each child's result codes come back
// through a pipe. A child that dies or reports nothing fails the test.
std::vector<Results> inProcesses(int n, const std::function<Results(int)> &work)
{
    std::vector<std::pair<pid_t, int>> children;
    int go[2];
    if (::pipe(go) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    for (int i = 0; i < n; ++i) {
        int fds[2];
        if (::pipe(fds) != 0) {
            ADD_FAILURE() << "pipe";
            break;
        }
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            ::close(go[1]);
            char start = 0;
            // Every child waits for the start so that they really run at once.
            if (::read(go[0], &start, 1) < 0)
                ::_exit(3);
            const Results r = work(i);
            const ssize_t bytes = ssize_t(r.size() * sizeof(int));
            ::_exit(::write(fds[1], r.data(), size_t(bytes)) == bytes ? 0 : 2);
        }
        ::close(fds[1]);
        children.emplace_back(pid, fds[0]);
    }
    ::close(go[0]);
    ::close(go[1]); // end of file: every child starts
    std::vector<Results> all;
    for (const auto &[pid, fd] : children) {
        Results r;
        int v = 0;
        while (::read(fd, &v, sizeof v) == ssize_t(sizeof v))
            r.push_back(v);
        ::close(fd);
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << pid;
        all.push_back(r);
    }
    return all;
}

int request(RequestServer &server, const QString &name, const QString &params)
{
    QByteArray answer;
    QString error;
    return server.execute(name, params, answer, error);
}

QString addParams(int book, const QString &code)
{
    return brokerParams("", QString::number(book), code, "并发证券有限责任公司", "654321");
}

// The quoted ids of fresh records with these codes in account set 1.
QStringList addToSetOne(ServerFixture &f, const QStringList &codes)
{
    QStringList ids;
    for (const QString &code : codes) {
        const Reply r = f.admin("ETFQSXXSZ_Add", addParams(1, code));
        EXPECT_EQ(r.result, 1) << r.error.toStdString();
        if (r.result != 1)
            return {};
        ids << QString("'%1'").arg(QString::fromStdString(r.rows().at(0).at("L_ID")));
    }
    return ids;
}

int copyToSetThree(RequestServer &server, const QStringList &ids)
{
    return request(
        server, "ETFQSXXSZ_COPY",
        QString("<param FromFundID=\"1\" ToFundID=\"3\" l_id=\"%1\" />").arg(ids.join(',')));
}

constexpr int Processes = 6;
constexpr int Codes = 15;

TEST_F(ServerFixture, WritersOfDistinctCodesAllSucceed)
{
    const QString target = path();
    const std::vector<Results> results = inProcesses(Processes, [&](int p) {
        RequestServer server(target, "clerk");
        Results r;
        for (int k = 0; k < Codes; ++k)
            r.push_back(
                request(server, "ETFQSXXSZ_Add", addParams(2, QString("P%1-%2").arg(p).arg(k))));
        return r;
    });
    ASSERT_EQ(results.size(), size_t(Processes));
    for (const Results &r : results)
        EXPECT_EQ(r, Results(Codes, 1));
    EXPECT_EQ(brokerCount(2), 9 + Processes * Codes);
    EXPECT_EQ(scalar("SELECT count(DISTINCT L_ID) FROM broker WHERE l_ztbh = 2"),
              std::to_string(9 + Processes * Codes));
}

TEST_F(ServerFixture, WritersOfEqualCodesGetOneRecordPerCodeAndTheDuplicateResult)
{
    const QString target = path();
    const std::vector<Results> results = inProcesses(Processes, [&](int) {
        RequestServer server(target, "clerk");
        Results r;
        for (int k = 0; k < Codes; ++k)
            r.push_back(request(server, "ETFQSXXSZ_Add", addParams(2, QString("E%1").arg(k))));
        return r;
    });
    ASSERT_EQ(results.size(), size_t(Processes));
    for (int k = 0; k < Codes; ++k) {
        int added = 0;
        for (const Results &r : results) {
            ASSERT_EQ(r.size(), size_t(Codes));
            EXPECT_TRUE(r[size_t(k)] == 1 || r[size_t(k)] == ErrorConflict) << r[size_t(k)];
            added += r[size_t(k)] == 1 ? 1 : 0;
        }
        EXPECT_EQ(added, 1) << "code E" << k;
    }
    EXPECT_EQ(brokerCount(2), 9 + Codes);
}

// Accountants of one account set each saving their own records at the same moment: none has
// to wait for a retry, none is refused. Each Edit sends the version it loaded, so a stale
// refusal here would be a version check that sees another record's change.
TEST_F(ServerFixture, EditorsOfDistinctRecordsOfOneSetAllSucceedWithoutRetries)
{
    constexpr int Edits = 12;
    std::vector<QString> ids;
    for (int p = 0; p < Processes; ++p) {
        const Reply r = admin("ETFQSXXSZ_Add", addParams(2, QString("D%1").arg(p)));
        ASSERT_EQ(r.result, 1) << r.error.toStdString();
        ids.push_back(QString::fromStdString(r.rows().at(0).at("L_ID")));
    }
    const QString target = path();
    const std::vector<Results> results = inProcesses(Processes, [&](int p) {
        ServerOptions options;
        options.conflictRetries = 0;
        RequestServer server(target, "clerk", options);
        Results r;
        for (int k = 0; k < Edits; ++k) {
            QString params = brokerParams(ids[size_t(p)], "2", QString("D%1").arg(p),
                                          QString("第%1次修改").arg(k), "654321");
            params.replace("\"/>", QString("\" version=\"%1\"/>").arg(k + 1));
            r.push_back(request(server, "ETFQSXXSZ_Edit", params));
        }
        return r;
    });
    ASSERT_EQ(results.size(), size_t(Processes));
    for (const Results &r : results)
        EXPECT_EQ(r, Results(Edits, 1));
    for (const QString &id : ids)
        EXPECT_EQ(scalar("SELECT row_version FROM broker WHERE L_ID = " + id.toStdString()),
                  std::to_string(Edits + 1));
}

TEST_F(ServerFixture, CopyAgainstDeleteIsAllOrNothing)
{
    const QString target = path();
    // Rounds of fresh records in set 1, copied to set 3 by one process while another
    // deletes them: either the copy saw them all or it copied none.
    for (int round = 0; round < 4; ++round) {
        QStringList codes;
        for (int k = 0; k < 5; ++k)
            codes << QString("R%1-%2").arg(round).arg(k);
        const QStringList ids = addToSetOne(*this, codes);
        ASSERT_EQ(ids.size(), codes.size());
        const int before = brokerCount(3);
        const std::vector<Results> results = inProcesses(2, [&](int p) {
            RequestServer server(target, "admin");
            if (p == 0)
                return Results{copyToSetThree(server, ids)};
            return Results{request(server, "ETFQSXXSZ_Del",
                                   QString("<Params id=\"%1\"/>").arg(ids.join(',')))};
        });
        ASSERT_EQ(results.size(), 2u);
        ASSERT_EQ(results[0].size(), 1u);
        ASSERT_EQ(results[1].size(), 1u);
        const int copied = results[0][0];
        EXPECT_EQ(results[1][0], 5) << "the delete always finds its records";
        EXPECT_TRUE(copied == 5 || copied == ErrorNotFound) << copied;
        EXPECT_EQ(brokerCount(3), before + (copied == 5 ? 5 : 0));
        EXPECT_EQ(brokerId(1, QString("R%1-0").arg(round).toStdString()), 0);
    }
}

// A copy that meets codes another host adds at the same moment: it copies all its records
// or none, and each code ends up once in the target set.
TEST_F(ServerFixture, CopyAgainstAddOfTheSameCodesIsAllOrNothing)
{
    const QString target = path();
    for (int round = 0; round < 4; ++round) {
        QStringList codes;
        for (int k = 0; k < 5; ++k)
            codes << QString("K%1-%2").arg(round).arg(k);
        const QStringList ids = addToSetOne(*this, codes);
        ASSERT_EQ(ids.size(), codes.size());
        const int before = brokerCount(3);
        const std::vector<Results> results = inProcesses(2, [&](int p) {
            RequestServer server(target, "admin");
            if (p == 0)
                return Results{copyToSetThree(server, ids)};
            Results r;
            for (int k = 4; k >= 0; --k)
                r.push_back(request(server, "ETFQSXXSZ_Add", addParams(3, codes[k])));
            return r;
        });
        ASSERT_EQ(results.size(), 2u);
        ASSERT_EQ(results[0].size(), 1u);
        const int copied = results[0][0];
        EXPECT_TRUE(copied == 5 || copied == ErrorConflict) << copied;
        int added = 0;
        for (int rc : results[1]) {
            EXPECT_TRUE(rc == 1 || rc == ErrorConflict) << rc;
            added += rc == 1 ? 1 : 0;
        }
        EXPECT_EQ(brokerCount(3), before + (copied == 5 ? 5 : 0) + added);
        if (copied == 5) {
            EXPECT_EQ(added, 0) << "the copy took every code first";
        }
        for (const QString &code : codes)
            EXPECT_EQ(scalar("SELECT count(*) FROM broker WHERE l_ztbh = 3 AND vc_qsdm = '" +
                             code.toStdString() + "'"),
                      copied == 5 || added > 0 ? "1" : "0")
                << code.toStdString();
    }
}

} // namespace
