// The service's Prometheus metrics: off unless asked for, never on the service's own port,
// in the text exposition format (read here by a strict parser of its rules), and counting
// what happens: requests by name and result with their latencies, sign-ins and failures, a
// request cancelled by the time limit with its database error, the pool and the workers.
// Both stores.

#include "HeldConnection.h"
#include "HttpCalls.h"
#include "RawHttpClient.h"
#include "ServiceHarness.h"

#include "host/ServiceClient.h"

#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>

namespace {

using kxtest::RawAnswer;
using kxtest::RawHttpClient;
using namespace std::chrono_literals;

// The text exposition format, version 0.0.4, read strictly: every line a HELP, a TYPE or a
// sample; names and label names of the allowed characters; label values quoted with only
// \\, \" and \n escaped; each family's TYPE once and before its samples, which stay together;
// no series twice; histograms with ascending "le" buckets that never decrease, a "+Inf"
// bucket equal to _count, and a _sum; the text ends with a line end. A sample's series is
// its name and labels as written ("name{a=\"x\"}").
class ExpositionText
{
public:
    bool parse(const std::string &text, std::string &error)
    {
        if (text.empty() || text.back() != '\n')
            return fail(error, "the text does not end with a line end");
        std::size_t start = 0;
        int line = 0;
        while (start < text.size()) {
            const std::size_t end = text.find('\n', start);
            ++line;
            if (!parseLine(text.substr(start, end - start), error)) {
                error = "line " + std::to_string(line) + ": " + error;
                return false;
            }
            start = end + 1;
        }
        return checkHistograms(error);
    }

    std::map<std::string, double> samples;
    std::map<std::string, std::string> types; // family -> type

    double value(const std::string &series) const
    {
        const auto it = samples.find(series);
        return it == samples.end() ? 0 : it->second;
    }

private:
    static bool fail(std::string &error, const std::string &why)
    {
        error = why;
        return false;
    }
    static bool isNameStart(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    }
    static bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }
    static bool validName(const std::string &name, bool label)
    {
        if (name.empty() || !isNameStart(name[0]) || (label && name[0] == ':'))
            return false;
        for (const char c : name)
            if (!isNameChar(c) || (label && c == ':'))
                return false;
        return true;
    }
    static bool validValue(const std::string &v)
    {
        if (v == "+Inf" || v == "-Inf" || v == "NaN")
            return true;
        static const QRegularExpression number(
            QStringLiteral("^[-+]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][-+]?[0-9]+)?$"));
        return number.match(QString::fromStdString(v)).hasMatch();
    }
    // The family a sample belongs to: its name, less a histogram's suffix.
    std::string familyOf(const std::string &name) const
    {
        for (const char *suffix : {"_bucket", "_sum", "_count"}) {
            const std::string s(suffix);
            if (name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0) {
                const std::string base = name.substr(0, name.size() - s.size());
                const auto it = types.find(base);
                if (it != types.end() && (it->second == "histogram" || it->second == "summary"))
                    return base;
            }
        }
        return name;
    }

    bool parseLine(const std::string &l, std::string &error)
    {
        if (l.empty())
            return fail(error, "an empty line");
        if (l[0] == '#') {
            std::istringstream in(l.substr(1));
            std::string keyword, name, rest;
            in >> keyword >> name;
            std::getline(in, rest);
            if (keyword != "HELP" && keyword != "TYPE")
                return true; // a comment
            if (!validName(name, false))
                return fail(error, "a bad metric name in " + l);
            if (keyword == "HELP") {
                if (!m_helped.insert(name).second)
                    return fail(error, "HELP twice for " + name);
                return true;
            }
            const std::string type = rest.empty() ? rest : rest.substr(1);
            static const std::set<std::string> known{"counter", "gauge", "histogram", "summary",
                                                     "untyped"};
            if (!known.count(type))
                return fail(error, "an unknown type in " + l);
            if (types.count(name))
                return fail(error, "TYPE twice for " + name);
            if (m_seenFamilies.count(name))
                return fail(error, "TYPE after the samples of " + name);
            types[name] = type;
            return true;
        }
        std::size_t at = 0;
        while (at < l.size() && isNameChar(l[at]))
            ++at;
        const std::string name = l.substr(0, at);
        if (!validName(name, false))
            return fail(error, "a bad sample name in " + l);
        std::string series = name;
        std::map<std::string, std::string> labels;
        if (at < l.size() && l[at] == '{') {
            ++at;
            series += '{';
            bool first = true;
            while (at < l.size() && l[at] != '}') {
                if (!first) {
                    if (l[at] != ',')
                        return fail(error, "labels not separated by commas in " + l);
                    ++at;
                }
                first = false;
                const std::size_t labelStart = at;
                while (at < l.size() && l[at] != '=')
                    ++at;
                const std::string label = l.substr(labelStart, at - labelStart);
                if (!validName(label, true) || at + 1 >= l.size() || l[at + 1] != '"')
                    return fail(error, "a bad label in " + l);
                at += 2;
                std::string value;
                for (;; ++at) {
                    if (at >= l.size())
                        return fail(error, "an unterminated label value in " + l);
                    if (l[at] == '"')
                        break;
                    if (l[at] == '\\') {
                        ++at;
                        if (at >= l.size() || (l[at] != '\\' && l[at] != '"' && l[at] != 'n'))
                            return fail(error, "a bad escape in " + l);
                    }
                    value += l[at];
                }
                ++at;
                if (!labels.emplace(label, value).second)
                    return fail(error, "a label twice in " + l);
                series += (labels.size() > 1 ? "," : "") + label + "=\"" + value + "\"";
            }
            if (at >= l.size())
                return fail(error, "unterminated labels in " + l);
            ++at;
            series += '}';
        }
        if (at >= l.size() || l[at] != ' ')
            return fail(error, "no blank before the value in " + l);
        std::istringstream in(l.substr(at + 1));
        std::string value, timestamp, more;
        in >> value >> timestamp >> more;
        if (!validValue(value) || !more.empty() ||
            (!timestamp.empty() && !QString::fromStdString(timestamp).toLongLong()))
            return fail(error, "a bad value in " + l);
        const std::string family = familyOf(name);
        if (m_seenFamilies.count(family) && m_lastFamily != family)
            return fail(error, "the samples of " + family + " are not together");
        m_seenFamilies.insert(family);
        m_lastFamily = family;
        if (!samples.emplace(series, std::stod(value == "+Inf" ? "inf" : value)).second)
            return fail(error, "the series " + series + " twice");
        if (types.count(family) && types.at(family) == "histogram") {
            std::map<std::string, std::string> rest = labels;
            rest.erase("le");
            std::string key;
            for (const auto &[k, v] : rest)
                key += k + "=" + v + ";";
            Histogram &h = m_histograms[family + "|" + key];
            if (name == family + "_bucket") {
                if (!labels.count("le"))
                    return fail(error, "a bucket without le in " + l);
                const std::string &le = labels.at("le");
                const double bound = le == "+Inf" ? INFINITY : std::stod(le);
                const double count = std::stod(value);
                if (!h.buckets.empty() &&
                    (bound <= h.buckets.back().first || count < h.buckets.back().second))
                    return fail(error, "buckets out of order or decreasing in " + l);
                h.buckets.emplace_back(bound, count);
            } else if (name == family + "_count") {
                h.count = std::stod(value);
            } else if (name == family + "_sum") {
                h.hasSum = true;
            }
        }
        return true;
    }

    bool checkHistograms(std::string &error) const
    {
        for (const auto &[key, h] : m_histograms) {
            if (h.buckets.empty() || !std::isinf(h.buckets.back().first))
                return fail(error, key + " has no +Inf bucket");
            if (h.buckets.back().second != h.count || !h.hasSum)
                return fail(error, key + ": _count is not the +Inf bucket, or no _sum");
        }
        return true;
    }

    struct Histogram
    {
        std::vector<std::pair<double, double>> buckets;
        double count = -1;
        bool hasSum = false;
    };
    std::set<std::string> m_helped;
    std::set<std::string> m_seenFamilies;
    std::string m_lastFamily;
    std::map<std::string, Histogram> m_histograms;
};

TEST(ExpositionTextTest, TheParserRefusesWhatTheFormatDoesNot)
{
    // The parser is the test's measure: it must refuse broken texts, or it proves nothing.
    const struct
    {
        const char *text;
        bool valid;
    } cases[] = {
        {"# TYPE a_total counter\na_total 1\n", true},
        {"# TYPE a_total counter\na_total{x=\"1\",y=\"q\\\"\"} 2.5e3\n", true},
        {"a_total 1", false},                                 // no final line end
        {"a_total 1\n\n", false},                             // an empty line
        {"1a 1\n", false},                                    // a bad name
        {"a{x=1} 1\n", false},                                // an unquoted label value
        {"a{x=\"\\t\"} 1\n", false},                          // a bad escape
        {"a 1\na 2\n", false},                                // a series twice
        {"a one\n", false},                                   // not a number
        {"a 1\n# TYPE a counter\n", false},                   // TYPE after the samples
        {"# TYPE a counter\n# TYPE a counter\na 1\n", false}, // TYPE twice
        {"a 1\nb 1\na{x=\"1\"} 1\n", false},                  // a family split
        {"# TYPE h histogram\nh_bucket{le=\"1\"} 1\nh_bucket{le=\"+Inf\"} 2\n"
         "h_sum 3\nh_count 2\n",
         true},
        {"# TYPE h histogram\nh_bucket{le=\"1\"} 3\nh_bucket{le=\"+Inf\"} 2\n"
         "h_sum 3\nh_count 2\n",
         false}, // a bucket that decreases
        {"# TYPE h histogram\nh_bucket{le=\"1\"} 1\nh_sum 3\nh_count 1\n", false}, // no +Inf
        {"# TYPE h histogram\nh_bucket{le=\"+Inf\"} 2\nh_sum 3\nh_count 3\n", false},
    };
    for (const auto &c : cases) {
        ExpositionText parsed;
        std::string error;
        EXPECT_EQ(parsed.parse(c.text, error), c.valid) << c.text << " " << error;
    }
}

std::optional<RawAnswer> get(int port, const std::string &path)
{
    RawHttpClient client(port);
    if (!client.send(kxtest::httpRequest("GET", path, "", "")))
        return std::nullopt;
    return client.answer(10s);
}

class MetricsTest : public ::testing::Test
{
protected:
    // One scrape, parsed; fails the test when it does not parse.
    ExpositionText scrape()
    {
        ExpositionText parsed;
        const QUrl url(m_service.metricsUrl());
        const std::optional<RawAnswer> answer = get(url.port(), url.path().toStdString());
        if (!answer || answer->status != 200) {
            ADD_FAILURE() << "no metrics at " << url.toString().toStdString();
            return parsed;
        }
        EXPECT_EQ(answer->header("content-type"), "text/plain; version=0.0.4; charset=utf-8");
        std::string error;
        EXPECT_TRUE(parsed.parse(answer->body, error)) << error << "\n" << answer->body;
        return parsed;
    }

    // A request is counted once its answer is out, on the network thread, and its client may
    // read that answer first: the last request's figures can trail the scrape that follows
    // it by a moment. Scrapes until `done` holds, within a bound, and returns the last.
    ExpositionText scrapeUntil(const std::function<bool(const ExpositionText &)> &done)
    {
        ExpositionText scraped = scrape();
        for (const auto until = std::chrono::steady_clock::now() + 10s;
             !done(scraped) && std::chrono::steady_clock::now() < until;) {
            std::this_thread::sleep_for(20ms);
            scraped = scrape();
        }
        return scraped;
    }

    kxtest::ServiceHarness m_service;
};

TEST_F(MetricsTest, AreOffUnlessAskedForAndNeverOnTheServicePort)
{
    ASSERT_TRUE(m_service.start()) << m_service.startError().toStdString();
    EXPECT_TRUE(m_service.metricsUrl().isEmpty());
    const std::optional<RawAnswer> onService =
        get(kxtest::portOf(m_service.url()), "/kx/v1/metrics");
    ASSERT_TRUE(onService);
    EXPECT_EQ(onService->status, 404);
    EXPECT_EQ(m_service.stop(), 0);

    // Asked for in the settings file, as a department's unit does; still not on the
    // service's port, and the metrics' port serves nothing else.
    const QString config = m_service.writeFile("kxserver.conf", "metrics-listen = 127.0.0.1:0\n");
    ASSERT_TRUE(m_service.start({"--config", config})) << m_service.startError().toStdString();
    const QUrl url(m_service.metricsUrl());
    ASSERT_TRUE(url.isValid()) << m_service.metricsUrl().toStdString();
    EXPECT_NE(url.port(), kxtest::portOf(m_service.url()));
    EXPECT_EQ(get(kxtest::portOf(m_service.url()), "/kx/v1/metrics")->status, 404);
    EXPECT_EQ(get(url.port(), "/kx/v1/session")->status, 404);
    EXPECT_EQ(get(url.port(), "/kx/v1/metrics")->status, 200);
    EXPECT_EQ(m_service.stop(), 0);

    // The service's own port is refused for them.
    const kxtest::ProcessRun same =
        kxtest::runProgram(KXSERVER_PATH, {"serve", "--db", m_service.databasePath(), "--port",
                                           "47311", "--metrics-listen", "127.0.0.1:47311"});
    EXPECT_EQ(same.exitCode, 1);
    EXPECT_TRUE(same.err.contains("port of their own")) << same.err.toStdString();
}

// The requests of an ordinary moment run under the default time limit, so that a slow moment
// of the machine cancels none of them (a limit of half a second is a race with the scheduler,
// which PostgreSQL's requests lose at their next statement). Then the same database behind a
// service with a short limit, and one write held past it on purpose: the counters start again
// with the process, and the write goes with a session of the first one, as a host keeps its
// session when a service is restarted, so that nothing but the held write meets the short limit.
TEST_F(MetricsTest, CountWhatHappens)
{
    ASSERT_TRUE(m_service.start({"--metrics-listen", "127.0.0.1:0", "--failed-signin-delay", "0"}))
        << m_service.startError().toStdString();
    const ExpositionText before = scrape();
    EXPECT_EQ(before.types.at("kx_requests_total"), "counter");
    EXPECT_EQ(before.types.at("kx_request_duration_seconds"), "histogram");
    EXPECT_EQ(before.value("kx_workers"), 32);
    EXPECT_EQ(before.value("kx_health_up"), 1);

    kxhost::ServiceEndpoint endpoint;
    endpoint.url = m_service.url();
    kxhost::ServiceClient client(endpoint);
    QString error;
    EXPECT_LT(client.signIn("clerk", "not-the-password", error), 0);
    ASSERT_GE(client.signIn("clerk", kxtest::ClerkPassword, error), 0) << error.toStdString();
    QByteArray answer;
    for (int i = 0; i < 3; ++i)
        EXPECT_GE(client.transport()("ETFQSXXSZ_List", "<param FundID=\"1\"/>", answer, error), 0)
            << error.toStdString();
    EXPECT_EQ(client.transport()("ETFQSXXSZ_Item", "<param id=\"999999\"/>", answer, error), -3);
    const kxtest::HttpAnswer writer =
        kxtest::httpSignIn(m_service.url(), "clerk", kxtest::ClerkPassword);
    ASSERT_FALSE(writer.token.empty()) << writer.error.toStdString();

    const auto delta = [](const ExpositionText &from, const ExpositionText &to,
                          const std::string &series) {
        return to.value(series) - from.value(series);
    };
    // What these requests count, each figure exactly. The scrape is taken again until every
    // figure has reached its count (the last answer's may trail it), so that a figure counted
    // too often still fails.
    const std::pair<std::string, double> counted[] = {
        {"kx_requests_total{request=\"ETFQSXXSZ_List\",result=\"ok\"}", 3},
        {"kx_requests_total{request=\"ETFQSXXSZ_Item\",result=\"-3\"}", 1},
        {"kx_request_duration_seconds_count{request=\"ETFQSXXSZ_List\"}", 3},
        {"kx_request_duration_seconds_bucket{request=\"ETFQSXXSZ_List\",le=\"+Inf\"}", 3},
        {"kx_request_duration_seconds_count{request=\"ETFQSXXSZ_Item\"}", 1},
        {"kx_signins_total{outcome=\"signed_in\"}", 2},
        {"kx_signins_total{outcome=\"wrong_credentials\"}", 1},
        {"kx_http_responses_total{status=\"200\"}", 6}, // two sign-ins, three lists, the item
        {"kx_http_responses_total{status=\"401\"}", 1},
    };
    const ExpositionText after = scrapeUntil([&](const ExpositionText &scraped) {
        return std::all_of(std::begin(counted), std::end(counted), [&](const auto &c) {
            return delta(before, scraped, c.first) >= c.second;
        });
    });
    for (const auto &[series, count] : counted)
        EXPECT_EQ(delta(before, after, series), count) << series;
    EXPECT_GT(delta(before, after, "kx_request_duration_seconds_sum{request=\"ETFQSXXSZ_List\"}"),
              0);
    EXPECT_EQ(delta(before, after, "kx_requests_cancelled_total"), 0);
    EXPECT_EQ(delta(before, after, "kx_database_errors_total{cause=\"timed_out\"}"), 0);
    EXPECT_EQ(after.value("kx_pool_connections{state=\"in_use\"}"), 0);
    EXPECT_GE(after.value("kx_pool_connections_opened_total"), 1);
    // The scrapes themselves are not counted.
    EXPECT_EQ(delta(before, after, "kx_requests_total{request=\"-\",result=\"none\"}"), 0);
    ASSERT_EQ(m_service.stop(), 0);

    ASSERT_TRUE(m_service.start(
        {"--metrics-listen", "127.0.0.1:0", "--failed-signin-delay", "0", "--time-limit", "0.5"}))
        << m_service.startError().toStdString();
    const ExpositionText restarted = scrape();
    EXPECT_EQ(restarted.value("kx_requests_total{request=\"ETFQSXXSZ_List\",result=\"ok\"}"), 0)
        << "a new process counts from nothing";
    {
        // A write held past the time limit on purpose: cancelled, a database error.
        kxtest::HeldConnection holder(m_service.databasePath());
        ASSERT_TRUE(holder.run(m_service.isPostgres() ? "BEGIN; LOCK TABLE broker IN SHARE MODE"
                                                      : "BEGIN IMMEDIATE"))
            << holder.error();
        EXPECT_EQ(kxtest::httpPost(m_service.url(), writer.token, "ETFQSXXSZ_Add",
                                   "<Param id=\"\" FundID=\"1\" qsdm=\"M001\" qsmc=\"计量\" "
                                   "xwhy=\"X\" bfjzh=\"\" qshylx=\"\"/>")
                      .result,
                  -5);
    }
    const auto adds = [](const ExpositionText &scraped) {
        return scraped.value("kx_requests_total{request=\"ETFQSXXSZ_Add\",result=\"-5\"}");
    };
    const ExpositionText held =
        scrapeUntil([&](const ExpositionText &scraped) { return adds(scraped) >= 1; });
    EXPECT_EQ(adds(held), 1);
    EXPECT_EQ(delta(restarted, held, "kx_requests_cancelled_total"), 1);
    EXPECT_EQ(delta(restarted, held, "kx_database_errors_total{cause=\"timed_out\"}"), 1);
    // The connection the cancelled write held is given up on PostgreSQL, not pooled.
    EXPECT_EQ(held.samples.count("kx_pool_connections{state=\"idle\"}"), 1u);
    EXPECT_EQ(held.value("kx_pool_connections{state=\"in_use\"}"), 0);
    EXPECT_EQ(delta(restarted, held, "kx_requests_total{request=\"-\",result=\"none\"}"), 0);
}

} // namespace
