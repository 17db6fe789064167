// A department watches its instances with Prometheus: a real Prometheus server scrapes the
// service's metrics address, finds the target up and answers a query over what the service
// counted; Prometheus's own linter passes the text. Both stores.

#include "RawHttpClient.h"
#include "ServiceHarness.h"

#include "host/ServiceClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

namespace {

using kxtest::RawAnswer;
using kxtest::RawHttpClient;
using namespace std::chrono_literals;

// Opens a fresh connection for each call and waits at most ten seconds for the answer. An empty
// result means the request could not be sent or no answer was had; waitForValue() takes that as
// "not yet" and tries again.
std::optional<RawAnswer> get(int port, const std::string &path)
{
    RawHttpClient client(port);
    if (!client.send(kxtest::httpRequest("GET", path, "", "")))
        return std::nullopt;
    return client.answer(10s);
}

// A free loopback port for a program that takes its port on the command line.
int freePort()
{
    int port = 0;
    const int fd = kxtest::listenOnLoopback(1, port);
    // The listening socket served only to have a port assigned; it must be closed before the port
    // is handed on, or the program started with it could not bind. Without a socket the result is
    // 0.
    if (fd >= 0)
        ::close(fd);
    return fd >= 0 ? port : 0;
}

// A Prometheus server of the test's own, scraping one target every second, stopped with the
// test.
class PrometheusProcess
{
public:
    ~PrometheusProcess()
    {
        // Asked to end first and killed only after ten seconds. The last wait lets a killed
        // process be gone before the members, and with them its data directory, are destroyed.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(10000))
                m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool start(int targetPort, const QString &metricsPath, QString &error)
    {
        const QString program = QStandardPaths::findExecutable("prometheus");
        if (program.isEmpty() || !m_dir.isValid()) {
            error = "no prometheus program (scripts/install-deps installs it)";
            return false;
        }
        m_port = freePort();
        QFile config(m_dir.filePath("prometheus.yml"));
        if (!config.open(QIODevice::WriteOnly)) {
            error = config.errorString();
            return false;
        }
        config.write(QString("global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
                             "scrape_configs:\n  - job_name: kxserver\n"
                             "    metrics_path: %1\n"
                             "    static_configs:\n      - targets: ['127.0.0.1:%2']\n")
                         .arg(metricsPath)
                         .arg(targetPort)
                         .toUtf8());
        // Closed before the launch, so that the buffered text is on disk when Prometheus reads it.
        config.close();
        // With both channels merged, output() also returns what Prometheus writes to standard
        // error.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(program, {"--config.file=" + config.fileName(),
                                  "--storage.tsdb.path=" + m_dir.filePath("data"),
                                  QString("--web.listen-address=127.0.0.1:%1").arg(m_port)});
        // Says only that the process runs, not that its web port answers yet; waitForValue()
        // bridges that gap by polling.
        if (!m_process.waitForStarted(10000)) {
            error = m_process.errorString();
            return false;
        }
        return true;
    }

    // The query's vector result's first value, once Prometheus has one within the bound.
    std::optional<double> waitForValue(const std::string &query, std::chrono::seconds bound)
    {
        // Braces, quotes and equals signs cannot stand raw in the query string: up{job="kxserver"}
        // is sent as up%7Bjob%3D%22kxserver%22%7D.
        const QByteArray encoded = QUrl::toPercentEncoding(QString::fromStdString(query));
        for (const auto until = std::chrono::steady_clock::now() + bound;
             std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(200ms)) {
            const std::optional<RawAnswer> answer =
                get(m_port, "/api/v1/query?query=" + encoded.toStdString());
            // A refused connection or an error status is normal while Prometheus starts;
            // "continue" still runs the loop's 200 ms sleep.
            if (!answer || answer->status != 200)
                continue;
            const QJsonArray result =
                QJsonDocument::fromJson(QByteArray::fromStdString(answer->body))
                    .object()["data"]
                    .toObject()["result"]
                    .toArray();
            // Each element's "value" is a pair of a timestamp and the number as a string, so
            // [1700000000, "4"] gives 4. The first value found is returned, whatever it is: a
            // caller expecting 4 does not wait for it. A body that is not JSON gives an empty
            // array and another try.
            if (!result.isEmpty())
                return result[0].toObject()["value"].toArray()[1].toString().toDouble();
        }
        return std::nullopt;
    }

    // Drains the buffer: a second call returns only what was written since.
    QByteArray output() { return m_process.readAll(); }

private:
    // Declared before the process, hence destroyed after it: the directory is removed once its
    // user is gone.
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

TEST(PrometheusScrape, PrometheusScrapesTheServiceAndAnswersOverWhatItCounted)
{
    kxtest::ServiceHarness service;
    ASSERT_TRUE(service.start({"--metrics-listen", "127.0.0.1:0"}))
        << service.startError().toStdString();
    const QUrl metrics(service.metricsUrl());
    ASSERT_TRUE(metrics.isValid()) << service.metricsUrl().toStdString();

    // Prometheus's own linter over the text the service serves.
    const std::optional<RawAnswer> text = get(metrics.port(), metrics.path().toStdString());
    ASSERT_TRUE(text && text->status == 200);
    QProcess lint;
    lint.setProcessChannelMode(QProcess::MergedChannels);
    lint.start("promtool", {"check", "metrics"});
    ASSERT_TRUE(lint.waitForStarted(10000)) << "no promtool (scripts/install-deps installs it)";
    lint.write(QByteArray::fromStdString(text->body));
    // promtool reads its input to the end; without this it would wait for more and never finish.
    lint.closeWriteChannel();
    ASSERT_TRUE(lint.waitForFinished(30000));
    EXPECT_EQ(lint.exitCode(), 0) << lint.readAll().toStdString();

    kxhost::ServiceEndpoint endpoint;
    endpoint.url = service.url();
    kxhost::ServiceClient client(endpoint);
    QString error;
    ASSERT_GE(client.signIn("clerk", kxtest::ClerkPassword, error), 0) << error.toStdString();
    QByteArray answer;
    // Sent before Prometheus starts, so that its scrapes do not catch the count halfway.
    for (int i = 0; i < 4; ++i)
        ASSERT_GE(client.transport()("ETFQSXXSZ_List", "<param FundID=\"1\"/>", answer, error), 0)
            << error.toStdString();

    // Declared after the service, so it stops first and never scrapes a service that is shutting
    // down.
    PrometheusProcess prometheus;
    ASSERT_TRUE(prometheus.start(metrics.port(), metrics.path(), error)) << error.toStdString();
    const std::optional<double> up = prometheus.waitForValue("up{job=\"kxserver\"}", 60s);
    ASSERT_TRUE(up) << prometheus.output().toStdString();
    // Prometheus records "up" itself for each scrape, 1 when it succeeded and 0 when it failed, so
    // a value alone does not prove the target healthy.
    EXPECT_EQ(*up, 1);
    // A query over the service's own series, as a department's dashboard asks.
    const std::optional<double> lists = prometheus.waitForValue(
        "sum(kx_requests_total{job=\"kxserver\",request=\"ETFQSXXSZ_List\",result=\"ok\"})", 30s);
    ASSERT_TRUE(lists) << prometheus.output().toStdString();
    // The four lists of the loop; the label filter leaves the sign-in out.
    EXPECT_EQ(*lists, 4);
    // An empty optional differs from 1.0, so running out of time fails here too.
    EXPECT_EQ(prometheus.waitForValue("kx_health_up{job=\"kxserver\"}", 30s), 1.0);
}

} // namespace
