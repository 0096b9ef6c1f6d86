// Aliquot sums of a run of consecutive values, found together by sieving
// with small primes instead of factoring each value on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// What the sieve knows of one value while it runs.
struct TSigmaCell {
  uint64_t Rest;   // the part of n not yet factored
  uint64_t Sigma;  // sigma of the factored part
};

class TSigmaSieve {
public:
  // Computes s(n) for n = Lo .. Lo + Count - 1 (Count >= 0, and the last
  // value must not pass INT64_MAX). Results equal AliquotSum: 0 for n < 1
  // and where sigma(n) does not fit in a signed 64-bit integer. Values whose
  // factors lie beyond the sieving primes are finished by AliquotSum.
  // Needs u_primes::Initialization() only for such values (above 2^40).
  void Fill(int64_t Lo, int64_t Count);
  // The memory a Fill of up to Count values needs, had now: the run's own
  // and the table of sieving primes all sieves share (about 2 MiB, made
  // once). Throws std::bad_alloc.
  void Reserve(size_t Count);

  int64_t First() const { return Lo_; }
  int64_t Count() const { return static_cast<int64_t>(Count_); }
  // s(Lo + I) for 0 <= I < Count.
  int64_t Sum(int64_t I) const { return static_cast<int64_t>(Cells_[static_cast<size_t>(I)].Sigma); }
  // The filled run, whose Sigma is s(Lo + I), for a pass over many at once.
  const TSigmaCell* Cells() const { return Cells_.data(); }
  // Whether N lies in the filled run.
  bool Holds(int64_t N) const {
    return N >= Lo_ && static_cast<uint64_t>(N) - static_cast<uint64_t>(Lo_) < Count_;
  }
  int64_t SumOf(int64_t N) const {
    return static_cast<int64_t>(Cells_[static_cast<size_t>(static_cast<uint64_t>(N) - static_cast<uint64_t>(Lo_))].Sigma);
  }

private:
  int64_t Lo_ = 0;
  uint64_t Count_ = 0;
  std::vector<TSigmaCell> Cells_;  // Sigma holds s(n) once filled
};
