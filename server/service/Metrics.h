#pragma once

// What kxserver counts for Prometheus (GET /kx/v1/metrics on --metrics-listen, in the text
// exposition format): requests by name and result with latency histograms, sign-ins by
// outcome, database errors by cause, retries, requests cancelled by the time limit, and the
// pool's and workers' state when scraped. The names are listed in server/README.md.
//
// Counting costs a few relaxed atomic additions: requests are counted once, when their
// answer is out, on the HTTP layer's one network thread, so those counters are never
// contended; the rarer counts of failures come from the workers. Nothing takes a lock per
// request; a scrape reads the counters as they are.

#include "server/Database.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kxservice {

// The state that is read when scraped rather than counted.
struct MetricsGauges
{
    std::size_t poolIdle = 0;
    std::size_t poolInUse = 0;
    std::uint64_t poolOpened = 0;
    int workers = 0;
    int workersBusy = 0;
    std::size_t requestsWaiting = 0;
    std::uint64_t workerWaits = 0;
    std::size_t connectionsOpen = 0;
    bool healthy = false;
};

class Metrics
{
public:
    // The request names that get a label of their own; any other is counted as "other", so
    // that no client can make the series grow.
    explicit Metrics(const std::vector<std::string> &requestNames);
    Metrics(const Metrics &) = delete;
    Metrics &operator=(const Metrics &) = delete;

    // One request whose answer went out (or whose client was dropped): its name as the
    // access log has it ("signin", "signout", a request's name, "-" when none), its HTTP
    // status, its result code if it has one, and its time from headers to answer.
    void requestDone(std::string_view name, int status, std::optional<int> result, double seconds);
    void databaseError(kxserver::ErrorCause cause);
    enum class Retry { Conflict, Reconnect };
    void retried(Retry kind, int times = 1);
    void cancelledByTimeLimit();

    // The exposition, with the gauges as given.
    std::string render(const MetricsGauges &gauges) const;

    // The bounds of the latency histograms' buckets, in seconds.
    static constexpr std::array<double, 14> Buckets{0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1,
                                                    0.25,  0.5,    1,     2.5,  5,     10,   30};

private:
    using Counter = std::atomic<std::uint64_t>;
    // The result labels: "ok" (>= 0), the failure codes -1 to -15, "other", "none".
    static constexpr int ResultLabels = 18;
    struct alignas(64) PerRequest
    {
        std::array<Counter, ResultLabels> results{};
        std::array<Counter, Buckets.size() + 1> buckets{}; // the last is +Inf
        Counter microseconds{0};
        Counter count{0};
    };
    std::size_t indexOf(std::string_view name) const;

    std::vector<std::string> m_names; // the labels, "other" last
    std::vector<PerRequest> m_requests;
    std::array<Counter, 600> m_statuses{};
    enum SignIns {
        SignedIn,
        Wrong,
        Disabled,
        Throttled,
        SignInDatabaseError,
        Malformed,
        SignInKinds
    };
    std::array<Counter, SignInKinds> m_signIns{};
    std::array<Counter, 16> m_causes{};
    std::array<Counter, 2> m_retries{};
    Counter m_cancelled{0};
};

} // namespace kxservice
