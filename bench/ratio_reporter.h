// A console reporter that also keeps each benchmark's seconds per
// iteration, so a bench program can print ratios of its own runs.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class TRatioReporter : public benchmark::ConsoleReporter {
public:
  std::map<std::string, double> SecondsPerIteration;
  void ReportRuns(const std::vector<Run>& reports) override {
    for (const Run& r : reports)
      if (!r.error_occurred && r.iterations > 0)
        SecondsPerIteration[r.benchmark_name()] = r.real_accumulated_time / static_cast<double>(r.iterations);
    ConsoleReporter::ReportRuns(reports);
  }
};
