#include "largest_walk.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>

#include "arith.h"
#include "divisor_sum_is.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define LARGEST_WALK_LANES 1
#endif

TLargestWalker::TLargestWalker(const TSearchInputs& Inputs, const TChainWalker& Sums, const TStopSignal& Stop,
                               int64_t Last)
    : MaxLength_(Inputs.MaxLength), ValueLimit_(Inputs.ValueLimit), Sums_(Sums), Stop_(Stop) {
  // A walk's values are at most M = s(P) < 6 P, and at most the limit.
  const int64_t Top = Last > ValueLimit_ / 6 ? ValueLimit_ : std::max<int64_t>(Last * 6, 1);
  Growth_ = MostGrowth(Top);
  Climb_[0] = 1;
  for (size_t J = 1; J <= kClimbSteps; ++J) Climb_[J] = Climb_[J - 1] * Growth_;
}

double TLargestWalker::MostGrowth(int64_t X) {
  const double LogLog = X < 7 ? 0 : std::log(std::log(static_cast<double>(X)));
  const double Sigma = X < 7 ? 2 : std::max(2.0, 1.7810724179901979 * LogLog + 0.6483 / LogLog);
  // A margin far above any rounding of the logarithms.
  return (Sigma - 1) * 1.001;
}

namespace {

// Starts from I = Begin on, the offsets taken from From.
size_t StartsOneByOne(const TSigmaCell* Cells, int64_t Lo, uint64_t From, uint64_t Begin, uint64_t To,
                      uint32_t* Out) {
  size_t N = 0;
  for (uint64_t I = Begin; I < To; ++I) {
    Out[N] = static_cast<uint32_t>(I - From);
    const auto Sum = static_cast<int64_t>(Cells[I].Sigma);
    N += static_cast<size_t>(TLargestWalker::Walks(static_cast<int64_t>(static_cast<uint64_t>(Lo) + I), Sum));
  }
  return N;
}

#ifdef LARGEST_WALK_LANES
// Whether D divides each lane's M, as D.Divides does.
__attribute__((target("avx512f,avx512dq"))) inline __mmask8 DividedBy(__m512i M,
                                                                      const arith::TTrialDivisor<uint64_t>& D) {
  return _mm512_cmple_epu64_mask(_mm512_mullo_epi64(M, _mm512_set1_epi64(static_cast<int64_t>(D.Inverse))),
                                 _mm512_set1_epi64(static_cast<int64_t>(D.Limit)));
}

// Walks on eight lanes. Each lane's offset is written in order, the kept
// ones packed first; the eight words written stay within the To - From
// that Out holds.
__attribute__((target("avx512f,avx512dq,avx512vl"))) size_t StartsByLanes(const TSigmaCell* Cells, int64_t Lo,
                                                                          uint64_t From, uint64_t To,
                                                                          uint32_t* Out) {
  static_assert(sizeof(TSigmaCell) == 16 && offsetof(TSigmaCell, Sigma) == 8);
  const __m512i Sigmas = _mm512_set_epi64(15, 13, 11, 9, 7, 5, 3, 1);  // of four cells in each of two vectors
  const __m512i Lanes = _mm512_set_epi64(7, 6, 5, 4, 3, 2, 1, 0);
  const __m256i Places = _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0);
  size_t N = 0;
  uint64_t I = From;
  for (; To - I >= 8; I += 8) {
    const __m512i M =
        _mm512_permutex2var_epi64(_mm512_loadu_si512(Cells + I), Sigmas, _mm512_loadu_si512(Cells + I + 4));
    const __m512i P = _mm512_add_epi64(_mm512_set1_epi64(static_cast<int64_t>(static_cast<uint64_t>(Lo) + I)), Lanes);
    const __mmask8 Even = _mm512_testn_epi64_mask(M, _mm512_set1_epi64(1));
    const __mmask8 Fours = _mm512_testn_epi64_mask(M, _mm512_set1_epi64(3));
    const __mmask8 AtOnce = (Even & DividedBy(M, TLargestWalker::kThree)) |
                            (Fours & (DividedBy(M, TLargestWalker::kFive) | DividedBy(M, TLargestWalker::kSeven)));
    const __mmask8 Keep = _mm512_cmpeq_epi64_mask(M, P) | (_mm512_cmpgt_epi64_mask(M, P) & ~AtOnce);
    const __m256i Offsets = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(I - From)), Places);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Out + N), _mm256_maskz_compress_epi32(Keep, Offsets));
    N += static_cast<size_t>(std::popcount(static_cast<unsigned>(Keep)));
  }
  return N + StartsOneByOne(Cells, Lo, From, I, To, Out + N);
}

bool HasLanes() {
  static const bool Has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512dq") != 0 &&
           __builtin_cpu_supports("avx512vl") != 0;
  }();
  return Has;
}
#endif

}  // namespace

size_t TLargestWalker::Starts(const TSigmaSieve& Sums, uint64_t From, uint64_t To, uint32_t* Out) {
#ifdef LARGEST_WALK_LANES
  if (HasLanes()) return StartsByLanes(Sums.Cells(), Sums.First(), From, To, Out);
#endif
  return StartsOneByOne(Sums.Cells(), Sums.First(), From, From, To, Out);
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
