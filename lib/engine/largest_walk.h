// The search by largest member: every cycle is found from the member p
// before its largest member M = s(p). Each cycle has one largest member and
// one member before it, so it is found exactly once, from an abundant p
// (s(p) > p), or from p itself when p is perfect. Every member lies in
// 2..M, so a chain from p that passes M, falls below 2 or meets a value
// again before it is back at p is on no cycle reported from p: the walk
// ends there, and loses nothing by it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "arith.h"
#include "chain_walker.h"
#include "engine.h"
#include "trial_sum.h"

class TLargestWalker {
public:
  // Sums gives s(V): from its worker's sieve where the chunk holds V.
  // Every P walked is at most Last.
  TLargestWalker(const TSearchInputs& Inputs, const TChainWalker& Sums, const TStopSignal& Stop, int64_t Last);

  // Whether P, with M = s(P), is the member before the largest of a cycle
  // of at most the maximum length with every member in 2..ValueLimit.
  TChainEnd Walk(int64_t P, int64_t M) const {
    if (!Walks(P, M)) return {};
    return M == P ? TChainEnd{TChainEnd::TKind::Cycle, 1} : WalkAbundant(P, M);
  }
  // Whether Walk has anything to find from P: false where it ends at once.
  // Three start values in four are deficient (M < P). Of the rest, most
  // have M a multiple of a perfect or abundant number, so that s(M) >= M
  // and the chain passes M or stays on it: of 6 (most of them), 20 or 28,
  // the smallest (near 5*10^9, 20 and 28 divide 43% of the M that 6 leaves).
  // Without branches, as a scan's filter of a run of start values.
  static bool Walks(int64_t P, int64_t M) {
    const auto U = static_cast<uint64_t>(M);
    const bool AtOnce = ((U & 1) == 0 && kThree.Divides(U)) | ((U & 3) == 0 && (kFive.Divides(U) | kSeven.Divides(U)));
    return (M == P) | ((M > P) & !AtOnce);
  }
  // The divisors Walks tries, for the lanes that take its place: the first
  // three of the shared table.
  static constexpr const arith::TTrialDivisor<uint64_t>& kThree = arith::kSmallOddDivisors.Divisors[0];
  static constexpr const arith::TTrialDivisor<uint64_t>& kFive = arith::kSmallOddDivisors.Divisors[1];
  static constexpr const arith::TTrialDivisor<uint64_t>& kSeven = arith::kSmallOddDivisors.Divisors[2];
  static_assert(kThree.Prime == 3 && kFive.Prime == 5 && kSeven.Prime == 7);
  // The offsets I - From of the start values First() + I that Walks, for I
  // in From..To - 1 of the filled Sums (To - From < 2^31), in order,
  // written to Out; says how many. A test and a branch each had cost a
  // misprediction every few start values.
  static size_t Starts(const TSigmaSieve& Sums, uint64_t From, uint64_t To, uint32_t* Out);
  // The members of the cycle Walk found, from its smallest member on.
  TCycle Members(int64_t P, int64_t M, int64_t Length) const;

  // Above s(v) / v for every v <= X (1 <= X <= 10^18), by Robin's
  // unconditional bound sigma(n) < e^gamma n ln ln n + 0.6483 n / ln ln n
  // for n >= 3, which grows with n from n = 7 on (sigma(n) / n <= 2 below).
  static double MostGrowth(int64_t X);

  // Chains whose remaining steps are at most this many are checked for
  // being too low to climb back to P.
  static constexpr int64_t kClimbSteps = 40;

private:
  TChainEnd WalkAbundant(int64_t P, int64_t M) const;
  // s(V), or a value at least M where s(V) is: from the sieve where the
  // chunk holds V; the values outside it lie far from 1 and below 2^47 here,
  // where the trial sum is the cheaper one, and stops once V's small primes
  // put s(V) past M.
  int64_t SumBelow(int64_t V, int64_t M) const {
    return Sums_.InSieve(V) ? Sums_.SumOf(V) : TrialAliquotSumBelow(V, M);
  }
  // Whether V is too low to reach P in Left more steps, each multiplying
  // by less than the growth bound.
  bool TooLow(int64_t V, int64_t P, int64_t Left) const {
    return Left <= kClimbSteps && static_cast<double>(V) * Climb_[static_cast<size_t>(Left)] < static_cast<double>(P);
  }

  const int64_t MaxLength_;
  const int64_t ValueLimit_;
  const TChainWalker& Sums_;
  const TStopSignal& Stop_;
  double Growth_;  // s(v) < Growth_ v for every value of a walk
  double Climb_[kClimbSteps + 1];  // Growth_^j
};
