// What the benchmark programs share: a console reporter that keeps each
// benchmark's rate for the figure printed after the runs, and the run itself.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace bench {

// Prints as usual and keeps each benchmark's rate counter (the median when
// the runs are repeated, so a mean or a spread never stands in for it).
class RateReporter : public benchmark::ConsoleReporter
{
public:
  std::map<std::string, double> rates;
  // CPU time of one iteration in the benchmark's time unit, kept the same
  // way as the rates: on a loaded machine it is steadier than real time
  // for benchmarks whose threads share one core.
  std::map<std::string, double> cpuTimes;

  explicit RateReporter(std::string counter = "samples_per_second")
      : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular), counter_(std::move(counter))
  {
  }

  void ReportRuns(const std::vector<Run>& runs) override
  {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const auto c = run.counters.find(counter_);
      if (c == run.counters.end() || run.error_occurred)
        continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Iteration || median) {
        rates[run.run_name.function_name] = c->second.value;
        cpuTimes[run.run_name.function_name] = run.GetAdjustedCPUTime();
      }
    }
  }

  // The rates of two benchmarks, when both ran and the second (the one
  // divided by) is above zero.
  bool pair(const char* ours, const char* theirs, double& oursRate, double& theirsRate) const
  {
    const auto a = rates.find(ours);
    const auto b = rates.find(theirs);
    if (a == rates.end() || b == rates.end() || b->second <= 0)
      return false;
    oursRate = a->second;
    theirsRate = b->second;
    return true;
  }

private:
  std::string counter_;
};

// Runs the benchmarks the command line selects through the reporter; false
// when the command line holds words the library does not know.
inline bool runBenchmarks(int& argc, char** argv, RateReporter& reporter)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return false;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return true;
}

}  // namespace bench
