// The 32-bit factorization beside GlobalPrimes->FactorizeInto on four kinds of
// input, and the 32-bit path at several trial bounds (for tuning). After the
// runs it prints, per input set, the time a value and the ratio old / new.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "aliquot.h"
#include "factor32.h"
#include "u_primes.h"

namespace {

struct TInputSet {
  std::string Name;
  std::vector<uint32_t> Values;
};

std::vector<TInputSet> MakeInputs() {
  std::vector<TInputSet> sets;
  TInputSet consecutive{"consecutive 1..10^6", {}};
  for (uint32_t n = 1; n <= 1000000; ++n) consecutive.Values.push_back(n);
  sets.push_back(std::move(consecutive));

  std::mt19937_64 rng(12345);
  TInputSet small{"random below 10^9", {}};
  std::uniform_int_distribution<uint32_t> below(1, 999999999);
  for (int i = 0; i < 100000; ++i) small.Values.push_back(below(rng));
  sets.push_back(std::move(small));

  TInputSet top{"random 2^31..2^32", {}};
  std::uniform_int_distribution<uint32_t> high(uint32_t{1} << 31, UINT32_MAX);
  for (int i = 0; i < 100000; ++i) top.Values.push_back(high(rng));
  sets.push_back(std::move(top));

  // What a cycle search factors after the sieve: s(x) and s(s(x)) of
  // abundant start values.
  TInputSet chain{"chain s(x), s(s(x))", {}};
  std::uniform_int_distribution<int64_t> start(1000000, 10000000);
  while (chain.Values.size() < 100000) {
    const int64_t x = start(rng);
    const int64_t s1 = AliquotSum(x);
    if (s1 <= x) continue;
    const int64_t s2 = AliquotSum(s1);
    chain.Values.push_back(static_cast<uint32_t>(s1));
    if (s2 > 0 && s2 <= UINT32_MAX) chain.Values.push_back(static_cast<uint32_t>(s2));
  }
  sets.push_back(std::move(chain));
  return sets;
}

void RunOld(benchmark::State& state, const TInputSet* set) {
  int64_t out[TPrimes::kMaxFactors];
  for (auto _ : state) {
    int64_t acc = 0;
    for (const uint32_t n : set->Values) acc += GlobalPrimes->FactorizeInto(n, out) + out[0];
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(set->Values.size()));
}

void RunNew(benchmark::State& state, const TInputSet* set) {
  int64_t out[factor32::kMaxFactors];
  for (auto _ : state) {
    int64_t acc = 0;
    for (const uint32_t n : set->Values) acc += factor32::FactorizeInto(n, out) + out[0];
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(set->Values.size()));
}

void RunTrialCount(benchmark::State& state, const TInputSet* set) {
  int64_t out[factor32::kMaxFactors];
  const auto trialCount = static_cast<int>(state.range(0));
  for (auto _ : state) {
    int64_t acc = 0;
    for (const uint32_t n : set->Values)
      acc += factor32::detail::FactorizeWithTrialCount(n, out, trialCount) + out[0];
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(set->Values.size()));
}

// Keeps the console output and notes seconds per iteration of every run.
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

}  // namespace

int main(int argc, char** argv) {
  u_primes::Initialization();
  const std::vector<TInputSet> sets = MakeInputs();
  for (const TInputSet& set : sets) {
    benchmark::RegisterBenchmark(("factor32/" + set.Name).c_str(), RunNew, &set)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("TPrimes/" + set.Name).c_str(), RunOld, &set)->Unit(benchmark::kMillisecond);
    // Odd primes below 32, 64, 128, 256, 512, 1000.
    benchmark::RegisterBenchmark(("trial count/" + set.Name).c_str(), RunTrialCount, &set)
        ->Arg(96)->Arg(176)->Arg(304)->Arg(432)->Arg(672)->Arg(1008)->Arg(1232)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\n%-22s %16s %16s %10s\n", "input set", "factor32 ns/value", "TPrimes ns/value", "ratio");
  for (const TInputSet& set : sets) {
    const auto fast = reporter.SecondsPerIteration.find("factor32/" + set.Name);
    const auto base = reporter.SecondsPerIteration.find("TPrimes/" + set.Name);
    if (fast == reporter.SecondsPerIteration.end() || base == reporter.SecondsPerIteration.end()) continue;
    const double count = static_cast<double>(set.Values.size());
    std::printf("%-22s %16.1f %16.1f %9.2fx\n", set.Name.c_str(), fast->second / count * 1e9,
                base->second / count * 1e9, base->second / fast->second);
  }
  u_primes::Finalization();
  return 0;
}
