#include "largest_walk.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "arith.h"
#include "divisor_sum_is.h"

TLargestWalker::TLargestWalker(const TSearchInputs& Inputs, const TChainWalker& Sums, const TStopSignal& Stop,
                               int64_t Last)
    : MaxLength_(Inputs.MaxLength), ValueLimit_(Inputs.ValueLimit), Sums_(Sums), Stop_(Stop) {
  // A walk's values are at most M = s(P) < 6 P, and at most the limit.
  const int64_t Top = Last > ValueLimit_ / 6 ? ValueLimit_ : std::max<int64_t>(Last * 6, 1);
  Growth_ = MostGrowth(Top);
  Reach_ = std::min(Growth_, kSettledReach);
  Climb_[0] = 1;
  for (size_t J = 1; J <= kClimbSteps; ++J) Climb_[J] = Climb_[J - 1] * Growth_;
}

double TLargestWalker::MostGrowth(int64_t X) {
  const double LogLog = X < 7 ? 0 : std::log(std::log(static_cast<double>(X)));
  const double Sigma = X < 7 ? 2 : std::max(2.0, 1.7810724179901979 * LogLog + 0.6483 / LogLog);
  // A margin far above any rounding of the logarithms.
  return (Sigma - 1) * 1.001;
}

bool TLargestWalker::SumSurelyAbove(int64_t V, int64_t M) {
  const auto N = static_cast<uint64_t>(V);
  const int Twos = std::countr_zero(N);
  uint64_t Rest = N >> Twos;
  // sigma(2^a) = 2^(a+1) - 1; V <= 10^18 keeps a below 60.
  uint64_t Sigma = (uint64_t{2} << Twos) - 1;
  // The odd primes up to 31: their sums times the rest never pass sigma(V)
  // < 7 V < 2^64 for V up to 10^18. Most values that pass M are multiples
  // of 6, settled after the 3s.
  for (size_t I = 0; I < 10; ++I) {
    const arith::TTrialDivisor<uint64_t>& D = arith::kSmallOddDivisors.Divisors[I];
    if (!D.Divides(Rest)) continue;
    Sigma *= arith::DivideOutPower(D, Rest);
    if (Sigma * (Rest > 1 ? Rest + 1 : 1) - N > static_cast<uint64_t>(M)) return true;
  }
  return false;
}

TChainEnd TLargestWalker::WalkAbundant(int64_t P, int64_t M) const {
  if (M > ValueLimit_ || MaxLength_ < 2) return {};
  // V is the value K steps after P: 2 <= V <= M, V != P, and V == M only
  // at K = 1. Brent's loop finding: meeting Saved again means circling a
  // loop that misses P.
  int64_t V = M;
  int64_t Saved = M;
  uint64_t Power = 1;
  uint64_t Lambda = 0;
  for (int64_t K = 1; K < MaxLength_; ++K) {
    // At the last step only a return to P matters; deciding it mostly
    // spares factoring V. P + V <= 2 * 10^18 fits.
    if (TooLow(V, P, MaxLength_ - K)) return {};
    if (K + 1 == MaxLength_ && !Sums_.InSieve(V)) {
      const bool Returns = DivisorSumIs(static_cast<uint64_t>(V), static_cast<uint64_t>(P) + static_cast<uint64_t>(V));
      return Returns ? TChainEnd{TChainEnd::TKind::Cycle, K + 1} : TChainEnd{};
    }
    // Only where it pays: a value the sieve holds costs no sum at all, and
    // one whose sum would need s(V) > kSettledReach V to pass M is settled
    // too seldom to repay the test (nor can s(V) pass Growth_ V).
    if (static_cast<double>(V) * Reach_ > static_cast<double>(M) && !Sums_.InSieve(V) && SumSurelyAbove(V, M))
      return {};
    const int64_t Next = SumBelow(V, M);
    if (Next == P) return {TChainEnd::TKind::Cycle, K + 1};
    if (Next >= M || Next < 2 || Next == Saved) return {};
    if (++Lambda == Power) {
      Saved = Next;
      Power <<= 1;
      Lambda = 0;
    }
    if ((K & 4095) == 0 && Stop_.Raised()) return {TChainEnd::TKind::Stopped, 0};
    V = Next;
  }
  return {};
}

TCycle TLargestWalker::Members(int64_t P, int64_t M, int64_t Length) const {
  TCycle Cycle = Sums_.Members(P, M, Length);
  std::rotate(Cycle.begin(), std::min_element(Cycle.begin(), Cycle.end()), Cycle.end());
  return Cycle;
}
