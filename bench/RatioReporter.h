#pragma once

#include <benchmark/benchmark.h>
#include <map>
#include <string>
#include <vector>

// The console report, keeping each benchmark's times per iteration (the median where runs are repeated) under the name
// it was registered with, so that a benchmark can print ratios between them at its end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter()
        : ConsoleReporter(OO_Tabular)
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            if (!r.error_occurred && (r.run_type == Run::RT_Iteration || r.aggregate_name == "median")) {
                cpuTimes[r.run_name.function_name] = r.GetAdjustedCPUTime();
                realTimes[r.run_name.function_name] = r.GetAdjustedRealTime();
            }
            if (!r.error_occurred && r.aggregate_name == "min")
                fastestRealTimes[r.run_name.function_name] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, double> cpuTimes;
    std::map<std::string, double> realTimes;
    // Where a benchmark computes a "min" statistic over its repetitions: the run least disturbed by others.
    std::map<std::string, double> fastestRealTimes;
};
