/*
 * Counts finished requests, sign-ins, database errors, retries and cancellations in atomic
 * counters, and writes them out as text in the Prometheus exposition format. The constructor fixes
 * the table of request names. After that, recording a name only looks up its slot and increments
 * counters, with no lock and no new entries. A name outside the table shares the last slot, so
 * names that clients make up cannot add series. The render step reads the counters while they may
 * still be changing and adds the gauges its caller passes in.
 */
#include "server/service/Metrics.h"

#include <cstdio>
#include <cstdlib>

namespace kxservice {

namespace {

using kxserver::ErrorCause;

// Relaxed order is enough because each counter stands alone: no other data is published through
// it, and only the atomic increment matters. Two counters read together may therefore disagree for
// a moment.
constexpr auto Relaxed = std::memory_order_relaxed;

// The causes as labels, in the order of ErrorCause.
constexpr std::array<const char *, 15> CauseNames{
    "none",      "busy",        "duplicate", "constraint", "disk_full",
    "read_only", "cannot_open", "corrupt",   "io_error",   "conflict",
    "bad_data",  "timed_out",   "lost",      "ambiguous",  "other"};

// Tries rising precision until the text parses back to the same double. For 0.0025, one digit
// gives 0.003, which differs, and two digits give 0.0025, which is returned. Seventeen digits
// suffice for any finite double, so the final return is left for NaN, which never equals itself.
std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    // The shortest text that reads back as the same bound: "0.0025", not "0.0025000000000000001".
    for (int precision = 1; precision <= 17; ++precision) {
        char shorter[32];
        std::snprintf(shorter, sizeof shorter, "%.*g", precision, value);
        if (std::strtod(shorter, nullptr) == value)
            return shorter;
    }
    return text;
}

// A label value in the exposition's escaping; ours are plain names, but nothing a client
// sent may break a line.
std::string labelValue(std::string_view value)
{
    std::string out;
    for (const char c : value) {
        if (c == '\\' || c == '"')
            out += '\\';
        // The newline becomes a backslash and the letter n; the continue keeps the raw character
        // out, since it would end the sample's line early.
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out;
}

// Must be written once per metric, ahead of its samples. The help text goes out unescaped, so it
// must hold no newline or backslash.
void header(std::string &out, const char *name, const char *type, const char *help)
{
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

// The labels come ready joined and with their values already escaped; only the braces are added
// here, and none when there are no labels.
void sample(std::string &out, const char *name, const std::string &labels, const std::string &value)
{
    out += name;
    if (!labels.empty()) {
        out += '{';
        out += labels;
        out += '}';
    }
    out += ' ';
    out += value;
    out += '\n';
}

// Turns a slot chosen in requestDone back into its label: slot 5 reads "-5", slot 16 "other" and
// slot 17 "none". The two mappings must change together.
std::string resultLabel(int index)
{
    if (index == 0)
        return "ok";
    if (index <= 15)
        return std::to_string(-index);
    return index == 16 ? "other" : "none";
}

} // namespace

Metrics::Metrics(const std::vector<std::string> &requestNames)
    : m_names(requestNames)
{
    // Besides the requests: the protocol's own routes, and what is none of them.
    for (const char *own : {"signin", "signout", "-", "other"})
        m_names.emplace_back(own);
    // Sized only after the extra names are in, so that both vectors share their indexes. Assigning
    // a whole new vector takes over its storage, whereas a resize would need elements that can be
    // moved, which atomics cannot.
    m_requests = std::vector<PerRequest>(m_names.size());
}

std::size_t Metrics::indexOf(std::string_view name) const
{
    // A linear search over some twenty short names: cheaper than hashing them.
    for (std::size_t i = 0; i + 1 < m_names.size(); ++i)
        if (m_names[i] == name)
            return i;
    // The loop stops short of the last entry because that one, "other", is the answer for every
    // name not found.
    return m_names.size() - 1;
}

void Metrics::requestDone(std::string_view name, int status, std::optional<int> result,
                          double seconds)
{
    PerRequest &r = m_requests[indexOf(name)];
    // No result takes slot 17, zero or more slot 0, and -1 to -15 slots 1 to 15; anything lower
    // takes slot 16. So -9 lands in slot 9 and -20 in slot 16.
    const int resultIndex = !result ? 17 : *result >= 0 ? 0 : *result >= -15 ? -*result : 16;
    r.results[std::size_t(resultIndex)].fetch_add(1, Relaxed);
    std::size_t bucket = 0;
    // Bounds are inclusive: a time equal to a bound stays in that bucket. A time above all of them
    // ends one past the last bound, in the +Inf bucket.
    while (bucket < Buckets.size() && seconds > Buckets[bucket])
        ++bucket;
    r.buckets[bucket].fetch_add(1, Relaxed);
    // Kept as whole microseconds, rounded to the nearest, so that the sum is an integer counter
    // too. The time must not be negative.
    r.microseconds.fetch_add(std::uint64_t(seconds * 1e6 + 0.5), Relaxed);
    m_statuses[status >= 100 && status < 600 ? std::size_t(status) : 0].fetch_add(1, Relaxed);

    if (name == "signin") {
        // What the sign-in's answer says of it: the service's own refusals carry -9.
        const int code = result.value_or(1);
        // Malformed stands for every combination not matched below, such as -9 with status 200. A
        // missing result was read as 1, so it counts as signed in only when the status is 200.
        SignIns kind = Malformed;
        if (status == 200 && code >= 0)
            kind = SignedIn;
        else if (status == 200 && code == -5)
            kind = SignInDatabaseError;
        else if (code == -9 && status == 401)
            kind = Wrong;
        else if (code == -9 && status == 403)
            kind = Disabled;
        else if (code == -9 && status == 429)
            kind = Throttled;
        m_signIns[kind].fetch_add(1, Relaxed);
    }
}

void Metrics::databaseError(ErrorCause cause)
{
    const auto index = std::size_t(cause);
    // A cause beyond the table is counted under its last name, "other", instead of indexing past
    // the end.
    m_causes[index < CauseNames.size() ? index : CauseNames.size() - 1].fetch_add(1, Relaxed);
}

void Metrics::retried(Retry kind, int times)
{
    // The slots are fixed by render: 0 is printed as conflict, 1 as reconnect. The count is added
    // as unsigned, so it must not be negative.
    m_retries[kind == Retry::Conflict ? 0 : 1].fetch_add(std::uint64_t(times), Relaxed);
}

void Metrics::cancelledByTimeLimit()
{
    m_cancelled.fetch_add(1, Relaxed);
}

std::string Metrics::render(const MetricsGauges &g) const
{
    std::string out;
    out.reserve(16 * 1024);

    header(out, "kx_requests_total", "counter",
           "Requests answered, by request name and result code (ok: zero or more).");
    // Combinations that never occurred are left out, so a series first appears with its first
    // request.
    for (std::size_t i = 0; i < m_names.size(); ++i)
        for (int r = 0; r < ResultLabels; ++r)
            if (const std::uint64_t n = m_requests[i].results[std::size_t(r)].load(Relaxed))
                sample(out, "kx_requests_total",
                       "request=\"" + labelValue(m_names[i]) + "\",result=\"" + resultLabel(r) +
                           "\"",
                       std::to_string(n));

    header(out, "kx_request_duration_seconds", "histogram",
           "Time from a request's headers to the end of its answer, by request name.");
    for (std::size_t i = 0; i < m_names.size(); ++i) {
        const PerRequest &r = m_requests[i];
        std::array<std::uint64_t, Buckets.size() + 1> counts{};
        std::uint64_t total = 0;
        // Each bucket is read once into a local copy, from which both the bucket lines and the
        // count are made.
        for (std::size_t b = 0; b < counts.size(); ++b)
            total += counts[b] = r.buckets[b].load(Relaxed);
        if (total == 0)
            continue;
        const std::string name = "request=\"" + labelValue(m_names[i]) + "\"";
        std::uint64_t cumulative = 0;
        for (std::size_t b = 0; b < counts.size(); ++b) {
            // The format wants each bucket to include all the smaller ones: counts of 3, 2, 0 and
            // 1 are written as 3, 5, 5 and 6, the last being the total.
            cumulative += counts[b];
            sample(out, "kx_request_duration_seconds_bucket",
                   name + ",le=\"" + (b < Buckets.size() ? number(Buckets[b]) : "+Inf") + "\"",
                   std::to_string(cumulative));
        }
        // The count is the buckets' own total, so that a scrape during an update agrees.
        char seconds[32];
        // Read separately from the buckets, so during an update the sum may differ from the count
        // by requests still being recorded.
        std::snprintf(seconds, sizeof seconds, "%.6f", double(r.microseconds.load(Relaxed)) / 1e6);
        sample(out, "kx_request_duration_seconds_sum", name, seconds);
        sample(out, "kx_request_duration_seconds_count", name, std::to_string(total));
    }

    header(out, "kx_http_responses_total", "counter", "Answers by HTTP status, refusals included.");
    for (std::size_t s = 0; s < m_statuses.size(); ++s)
        if (const std::uint64_t n = m_statuses[s].load(Relaxed))
            sample(out, "kx_http_responses_total",
                   "status=\"" + (s == 0 ? std::string("other") : std::to_string(s)) + "\"",
                   std::to_string(n));

    // Indexed by the same kinds that requestDone counts, so the names must stay in the order of
    // that enumeration.
    static constexpr std::array<const char *, SignInKinds> SignInNames{
        "signed_in", "wrong_credentials", "disabled", "throttled", "database_error", "malformed"};
    header(out, "kx_signins_total", "counter", "Sign-ins by outcome; all but signed_in failed.");
    for (std::size_t k = 0; k < m_signIns.size(); ++k)
        sample(out, "kx_signins_total", std::string("outcome=\"") + SignInNames[k] + "\"",
               std::to_string(m_signIns[k].load(Relaxed)));

    header(out, "kx_database_errors_total", "counter",
           "Requests that failed on the database, by cause.");
    // Starts at 1 to skip "none". Causes are written even at zero, so their series exist before
    // the first error.
    for (std::size_t c = 1; c < CauseNames.size(); ++c)
        sample(out, "kx_database_errors_total", std::string("cause=\"") + CauseNames[c] + "\"",
               std::to_string(m_causes[c].load(Relaxed)));

    header(out, "kx_database_retries_total", "counter",
           "Transactions run again: after losing a race (conflict), or a read on a new "
           "connection after the old one broke (reconnect).");
    sample(out, "kx_database_retries_total", "kind=\"conflict\"",
           std::to_string(m_retries[0].load(Relaxed)));
    sample(out, "kx_database_retries_total", "kind=\"reconnect\"",
           std::to_string(m_retries[1].load(Relaxed)));

    header(out, "kx_requests_cancelled_total", "counter",
           "Requests cancelled and rolled back by the time limit (--time-limit).");
    sample(out, "kx_requests_cancelled_total", {}, std::to_string(m_cancelled.load(Relaxed)));

    // From here on the values come from the caller's snapshot, including the two totals, which are
    // counted elsewhere.
    header(out, "kx_pool_connections", "gauge", "Database connections of the pool, by state.");
    sample(out, "kx_pool_connections", "state=\"idle\"", std::to_string(g.poolIdle));
    sample(out, "kx_pool_connections", "state=\"in_use\"", std::to_string(g.poolInUse));
    header(out, "kx_pool_connections_opened_total", "counter",
           "Database connections the pool opened (a request never waits for a free one).");
    sample(out, "kx_pool_connections_opened_total", {}, std::to_string(g.poolOpened));
    header(out, "kx_workers", "gauge", "Workers that run requests (--max-connections).");
    sample(out, "kx_workers", {}, std::to_string(g.workers));
    header(out, "kx_workers_busy", "gauge", "Workers running a request now.");
    sample(out, "kx_workers_busy", {}, std::to_string(g.workersBusy));
    header(out, "kx_requests_waiting", "gauge",
           "Requests that arrived whole and wait for a worker.");
    sample(out, "kx_requests_waiting", {}, std::to_string(g.requestsWaiting));
    header(out, "kx_worker_waits_total", "counter",
           "Requests that found every worker busy and waited for one.");
    sample(out, "kx_worker_waits_total", {}, std::to_string(g.workerWaits));
    header(out, "kx_http_connections", "gauge", "Client connections open now.");
    sample(out, "kx_http_connections", {}, std::to_string(g.connectionsOpen));
    header(out, "kx_health_up", "gauge",
           "1 while the health check answers 200 (the database takes writes), else 0.");
    sample(out, "kx_health_up", {}, g.healthy ? "1" : "0");
    return out;
}

} // namespace kxservice
