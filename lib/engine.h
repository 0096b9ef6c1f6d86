// The cycle search on many threads, with the same lines as RunSocialSearch
// gives for inputs held fixed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct TSearchInputs {
  int64_t From = 10;
  int64_t To = 10000;
  int32_t MaxLength = 10;          // the low 32 bits of the box's value
  int64_t ValueLimit = 1000000000;  // chain values above this end the chain
};

struct TEngineProgress {
  uint64_t Done = 0;   // start values examined (approximate while running)
  uint64_t Total = 0;  // start values that need examining
  uint64_t Cycles = 0; // lines found so far
  double Seconds = 0;
};

struct TEngineOptions {
  unsigned Threads = 1;
  int64_t ChunkSize = 1 << 15;  // start values per unit of work
  // Polled between start values; once true, the search winds down soon.
  const std::atomic<bool>* Stop = nullptr;
  // Each line, in the order the one-thread search gives them; called from
  // one thread at a time.
  std::function<void(const std::string&)> OnLine;
  // Called now and then from whichever worker gets there first; workers
  // never wait for it.
  std::function<void(const TEngineProgress&)> OnProgress;
  std::chrono::milliseconds ProgressInterval{250};
};

struct TEngineOutcome {
  bool Completed = false;
  // The last start value below which every value has been examined and its
  // line delivered; empty when not even From has been.
  std::optional<int64_t> LastCovered;
  uint64_t Cycles = 0;
};

// Needs u_primes::Initialization() first.
TEngineOutcome RunEngineSearch(const TSearchInputs& Inputs, const TEngineOptions& Options);

// All lines at once, for callers that do not stream.
std::vector<std::string> EngineSearchLines(const TSearchInputs& Inputs, unsigned Threads = 1);
