#pragma once
// A console reporter that also keeps, for each benchmark run with manual time, the mean time its
// iterations gave, so that a benchmark's main can print its curve against its baseline at the end.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench {

class ManualTimeReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations != 0) {
                Total& total = d_totals[run.benchmark_name()];
                // With manual time the real time is the time the iterations gave.
                total.seconds += run.real_accumulated_time;
                total.runs += static_cast<double>(run.iterations);
            }
    }
    // The mean seconds of an iteration of the benchmark named (its full name); 0 when it did not run.
    double seconds(const std::string& name) const {
        auto total = d_totals.find(name);
        return total == d_totals.end() || total->second.runs == 0.0 ? 0.0 : total->second.seconds / total->second.runs;
    }

private:
    struct Total {
        double seconds = 0.0;
        double runs = 0.0;
    };
    std::map<std::string, Total> d_totals;
};

}  // namespace bench
