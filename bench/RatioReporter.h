#pragma once

// The console reporter of a benchmark program that prints ratios between its benchmarks at
// the end: it keeps each benchmark's real time per iteration, by its name and arguments
// ("BM_Query" or "BM_Query/100000"). When repetitions ran, the fastest repetition stands for
// it if the benchmark computes the "min" statistic (FastestOf), else the median.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace kxbench {

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    RatioReporter()
        : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular)
    {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            const std::string name = r.run_name.args.empty()
                                         ? r.run_name.function_name
                                         : r.run_name.function_name + "/" + r.run_name.args;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "min")
                m_min[name] = r.GetAdjustedRealTime();
            else if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                m_median[name] = r.GetAdjustedRealTime();
            else if (r.run_type == Run::RT_Iteration && r.iterations > 0 && !r.error_occurred)
                m_single[name] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The time of one iteration in the benchmark's unit; 0 when it did not run.
    double at(const std::string &name) const
    {
        if (const auto it = m_min.find(name); it != m_min.end())
            return it->second;
        if (const auto it = m_median.find(name); it != m_median.end())
            return it->second;
        const auto it = m_single.find(name);
        return it == m_single.end() ? 0.0 : it->second;
    }

    // "label = whole / (a + b)goal", when all of them ran.
    void printRatio(const char *label, const std::string &whole, const std::string &a,
                    const std::string &b, const char *goal) const
    {
        const double parts = at(a) + (b.empty() ? 0.0 : at(b));
        if (at(whole) > 0 && parts > 0)
            std::printf("%s = %.2f%s\n", label, at(whole) / parts, goal);
    }

private:
    std::map<std::string, double> m_min;
    std::map<std::string, double> m_median;
    std::map<std::string, double> m_single;
};

// Repeats a benchmark and adds the fastest repetition to its statistics. On a machine shared
// with others a burst of their work only ever adds time, so of two figures compared for how
// they grow with the rows, the fastest repetitions are what the code itself costs; the median
// is reported beside it.
inline void FastestOf(benchmark::internal::Benchmark *b, int repetitions)
{
    b->Repetitions(repetitions)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics("min", [](const std::vector<double> &v) {
            return *std::min_element(v.begin(), v.end());
        });
}

// A benchmark program's start: Google Benchmark takes its flags, and the benchmarks they
// name run with the reporter, which then holds their times for the ratios. False, before
// anything ran, when the command line has a flag that nobody knows (a typo must not run
// everything); the program then ends with status 1.
inline bool RunBenchmarks(int &argc, char **argv, RatioReporter &reporter)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return false;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return true;
}

} // namespace kxbench
