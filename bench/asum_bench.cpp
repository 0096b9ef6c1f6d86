// ASum beside LiteralASum, the plain trial-division method, on three kinds of
// input. After the runs it prints, per input set, the time a value and the
// ratio baseline / ASum.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ratio_reporter.h"
#include "aliquot.h"
#include "reference_asum.h"
#include "u_primes.h"

namespace {

struct TInputSet {
  std::string Name;
  std::vector<int64_t> Values;
};

std::vector<TInputSet> MakeInputs() {
  std::vector<TInputSet> sets;
  TInputSet consecutive{"consecutive 1..10^6", {}};
  for (int64_t n = 1; n <= 1000000; ++n) consecutive.Values.push_back(n);
  sets.push_back(std::move(consecutive));

  std::mt19937_64 rng(12345);
  TInputSet small{"random below 10^9", {}};
  std::uniform_int_distribution<int64_t> below(1, 999999999);
  for (int i = 0; i < 100000; ++i) small.Values.push_back(below(rng));
  sets.push_back(std::move(small));

  TInputSet large{"random 10^17..10^18", {}};
  std::uniform_int_distribution<int64_t> high(100000000000000000, 1000000000000000000);
  for (int i = 0; i < 2000; ++i) large.Values.push_back(high(rng));
  sets.push_back(std::move(large));
  return sets;
}

template <int64_t (*Sum)(int64_t)>
void RunSet(benchmark::State& state, const TInputSet* set) {
  for (auto _ : state) {
    int64_t acc = 0;
    for (const int64_t n : set->Values) acc += Sum(n);
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(set->Values.size()));
}

}  // namespace

int main(int argc, char** argv) {
  u_primes::Initialization();
  const std::vector<TInputSet> sets = MakeInputs();
  for (const TInputSet& set : sets) {
    benchmark::RegisterBenchmark(("ASum/" + set.Name).c_str(), RunSet<ASum>, &set)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("LiteralASum/" + set.Name).c_str(), RunSet<LiteralASum>, &set)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\n%-22s %14s %14s %10s\n", "input set", "ASum ns/value", "baseline ns", "ratio");
  for (const TInputSet& set : sets) {
    const auto fast = reporter.SecondsPerIteration.find("ASum/" + set.Name);
    const auto base = reporter.SecondsPerIteration.find("LiteralASum/" + set.Name);
    if (fast == reporter.SecondsPerIteration.end() || base == reporter.SecondsPerIteration.end()) continue;
    const double count = static_cast<double>(set.Values.size());
    std::printf("%-22s %14.1f %14.1f %9.1fx\n", set.Name.c_str(), fast->second / count * 1e9,
                base->second / count * 1e9, base->second / fast->second);
  }
  u_primes::Finalization();
  return 0;
}
