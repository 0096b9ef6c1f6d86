#include "trial_sum.h"

#include <algorithm>
#include <bit>
#include <cstddef>

#include "aliquot.h"
#include "arith.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TRIAL_SUM_VECTORS 1
#endif

namespace {

// The odd primes from 3 up, in groups of 64: four vectors of sixteen.
constexpr int kGroup = 64;
constexpr int kCount = 54 * kGroup;

// For a prime p of the table: p^-1 mod 2^32, with which a 32-bit s is a
// multiple of p exactly when s p^-1 (mod 2^32) is at most floor((2^32 - 1)
// / p); 2^31 mod p, which brings a wider m = h 2^31 + l to s = l + h (2^31
// mod p), the same residue mod p. With p below 2^15 and h below 2^16 (m
// below 2^47) s stays below 2^32. Wide divides the prime out of the 64-bit
// value itself.
//
// From group kSharedFrom on, a group is compared with the bound of its first
// prime, the largest: no multiple is missed, and another s passes only when
// s + k 2^32 is a multiple of some p of the group with 1 <= k < p / p0, at
// least p0 = 3677 there, where p is under 1.15 p0: k = 1, one s in p, and
// small s only. Wide turns those away. One bound a group spares a load a
// prime, and loads, not products, set the pace; below, the primes are too
// far apart within a group for it.
constexpr int kSharedFrom = 8;

// Aligned so that no vector load of a row straddles two cache lines: off by
// 32 bytes, the walk by largest member ran 8% slower.
struct alignas(64) TTable {
  uint32_t Inverse[kCount];
  uint32_t Limit[kCount];
  uint32_t High[kCount];
  uint32_t GroupLimit[kCount / kGroup];
  arith::TTrialDivisor<uint64_t> Wide[kCount];
  uint64_t Next;  // the first odd prime after the table's
};

constexpr TTable MakeTable() {
  TTable Table{};
  const auto Primes = arith::FirstOddPrimes<kCount + 1, 32768>();
  for (size_t I = 0; I < kCount; ++I) {
    const auto Narrow = arith::TTrialDivisor<uint32_t>::Of(Primes[I]);
    Table.Inverse[I] = Narrow.Inverse;
    Table.Limit[I] = Narrow.Limit;
    if (I % kGroup == 0) Table.GroupLimit[I / kGroup] = Narrow.Limit;
    Table.High[I] = (uint32_t{1} << 31) % Primes[I];
    Table.Wide[I] = arith::TTrialDivisor<uint64_t>::Of(Primes[I]);
  }
  Table.Next = Primes[kCount];
  return Table;
}

constexpr TTable kTable = MakeTable();
static_assert(kTable.Next < (1u << 15) && kTrialSumBelow <= int64_t{1} << 47);
static_assert(kTable.Wide[kSharedFrom * kGroup].Prime == 3677);
static_assert([] {
  for (int G = kSharedFrom; G < kCount / kGroup; ++G)
    if (kTable.Wide[G * kGroup + kGroup - 1].Prime * 100 >= kTable.Wide[G * kGroup].Prime * 115) return false;
  return true;
}());

// The odd primes from kTable.Next to just past 2^16, for a rest below 2^32
// that no table prime divides: it is a prime or the product of two primes,
// the smaller below 2^16, and one more pass over these finds that prime for
// a sixth of what a primality test costs (a fiftieth of the factoring).
// A group is compared with the bound of its first prime, as above; a hit is
// checked by a division.
constexpr int kUpperCount = 49 * kGroup;

struct alignas(64) TUpperTable {
  uint32_t Inverse[kUpperCount];
  uint32_t Prime[kUpperCount];
  uint32_t GroupLimit[kUpperCount / kGroup];
};

constexpr TUpperTable MakeUpperTable() {
  TUpperTable Table{};
  const auto Primes = arith::FirstOddPrimes<kCount + kUpperCount, 66560>();
  for (size_t I = 0; I < kUpperCount; ++I) {
    const auto Narrow = arith::TTrialDivisor<uint32_t>::Of(Primes[kCount + I]);
    Table.Inverse[I] = Narrow.Inverse;
    Table.Prime[I] = Narrow.Prime;
    if (I % kGroup == 0) Table.GroupLimit[I / kGroup] = Narrow.Limit;
  }
  return Table;
}

constexpr TUpperTable kUpper = MakeUpperTable();
static_assert(kUpper.Prime[0] == kTable.Next && kUpper.Prime[kUpperCount - 1] > 65536);

#ifdef TRIAL_SUM_VECTORS
// Bits of the sixteen primes from B that may divide M = H 2^31 + L (at
// least all that do); Wide for M above 2^32, where H and L are those
// halves, and else L is M itself. Shared: with the group's bound Limit.
template <bool Wide, bool Shared>
__attribute__((target("avx512f,avx512bw"))) inline __mmask16 Hits(__m512i H, __m512i L, __m512i Limit, int B) {
  __m512i S = L;
  if constexpr (Wide) S = _mm512_add_epi32(L, _mm512_mullo_epi32(H, _mm512_loadu_si512(kTable.High + B)));
  if constexpr (!Shared) Limit = _mm512_loadu_si512(kTable.Limit + B);
  return _mm512_cmple_epu32_mask(_mm512_mullo_epi32(S, _mm512_loadu_si512(kTable.Inverse + B)), Limit);
}

// Four masks of sixteen, in order, as one of 64: joined in mask registers,
// as moving each to a general one to shift it cost 5% of the sum.
__attribute__((target("avx512f,avx512bw"))) inline uint64_t Joined(__mmask16 A, __mmask16 B, __mmask16 C,
                                                                   __mmask16 D) {
  return _cvtmask64_u64(_mm512_kunpackd(_mm512_kunpackw(D, C), _mm512_kunpackw(B, A)));
}

template <bool Wide, bool Shared>
__attribute__((target("avx512f,avx512bw"))) inline uint64_t GroupHits(uint64_t M, int B) {
  const __m512i H = _mm512_set1_epi32(static_cast<int>(M >> 31));
  const __m512i L = _mm512_set1_epi32(static_cast<int>(Wide ? M & 0x7FFFFFFF : M));
  const __m512i Limit = _mm512_set1_epi32(static_cast<int>(kTable.GroupLimit[B / kGroup]));
  return Joined(Hits<Wide, Shared>(H, L, Limit, B), Hits<Wide, Shared>(H, L, Limit, B + 16),
                Hits<Wide, Shared>(H, L, Limit, B + 32), Hits<Wide, Shared>(H, L, Limit, B + 48));
}

__attribute__((target("avx512f,avx512bw"))) inline uint64_t GroupHits(uint64_t M, int B) {
  if (B < kSharedFrom * kGroup) return M > UINT32_MAX ? GroupHits<true, false>(M, B) : GroupHits<false, false>(M, B);
  return M > UINT32_MAX ? GroupHits<true, true>(M, B) : GroupHits<false, true>(M, B);
}

enum class TPass { Tried, Stopped, Enough };

// Divides the table primes out of the odd M > 1, multiplying Sigma by their
// terms, and says how it ended: Tried, all of them; Stopped, before a group
// whose first prime squared exceeds M, which leaves M 1 or a prime; Enough,
// once Sigma times the least sigma of the rest reaches Least. A prime that
// divided M before another was divided out still does, so one test a group
// serves all of its hits.
__attribute__((target("avx512f,avx512bw"))) TPass DivideTablePrimes(uint64_t& M, uint64_t& Sigma, uint64_t Least) {
  for (int B = 0; B < kCount; B += kGroup) {
    const uint64_t P = kTable.Wide[B].Prime;
    if (P * P > M) return TPass::Stopped;
    uint64_t Found = GroupHits(M, B);
    if (Found == 0) continue;
    do {
      const arith::TTrialDivisor<uint64_t>& D = kTable.Wide[B + std::countr_zero(Found)];
      Found &= Found - 1;
      if (D.Divides(M)) Sigma *= arith::DivideOutPower(D, M);
    } while (Found != 0);
    if (Sigma * (M > 1 ? M + 1 : 1) >= Least) return TPass::Enough;
  }
  return TPass::Tried;
}

// The groups before the one that passes Most hold every prime up to it.
__attribute__((target("avx512f,avx512bw"))) bool HasTablePrimeUpTo(uint64_t M, uint64_t Most) {
  for (int B = 0; B < kCount && kTable.Wide[B].Prime <= Most; B += kGroup) {
    for (uint64_t Found = GroupHits(M, B); Found != 0; Found &= Found - 1) {
      const arith::TTrialDivisor<uint64_t>& D = kTable.Wide[B + std::countr_zero(Found)];
      if (D.Prime <= Most && D.Divides(M)) return true;
    }
  }
  return false;
}

// Bits of the sixteen primes of kUpper from B that may divide the 32-bit
// Value (all that do), against the group's bound Limit.
__attribute__((target("avx512f,avx512bw"))) inline __mmask16 UpperHits(__m512i Value, __m512i Limit, int B) {
  return _mm512_cmple_epu32_mask(_mm512_mullo_epi32(Value, _mm512_load_si512(kUpper.Inverse + B)), Limit);
}

// The primes of kUpper up to the square root of M, in order, so the first
// that divides M is its least prime; past them M is prime.
__attribute__((target("avx512f,avx512bw"))) uint64_t SigmaOfNarrowRest(uint32_t M) {
  const __m512i Value = _mm512_set1_epi32(static_cast<int>(M));
  for (int B = 0; B < kUpperCount; B += kGroup) {
    const uint64_t First = kUpper.Prime[B];
    if (First * First > M) break;
    const __m512i Limit = _mm512_set1_epi32(static_cast<int>(kUpper.GroupLimit[B / kGroup]));
    const uint64_t Hits = Joined(UpperHits(Value, Limit, B), UpperHits(Value, Limit, B + 16),
                                 UpperHits(Value, Limit, B + 32), UpperHits(Value, Limit, B + 48));
    for (uint64_t Found = Hits; Found != 0; Found &= Found - 1) {
      const uint64_t P = kUpper.Prime[B + std::countr_zero(Found)];
      if (M % P != 0) continue;
      const uint64_t Q = M / P;
      return Q == P ? 1 + P + P * P : (P + 1) * (Q + 1);
    }
  }
  return uint64_t{M} + 1;
}

// sigma of the odd M > 1 that no table prime divides, with all of its
// prime factors at least kTable.Next.
uint64_t SigmaOfRest(uint64_t M) {
  if (M < kTable.Next * kTable.Next) return M + 1;
  if (M <= UINT32_MAX) return SigmaOfNarrowRest(static_cast<uint32_t>(M));
  return OddCofactorSigma(M, kTable.Next);
}

bool HasAvx512() {
  static const bool Has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0;
  }();
  return Has;
}
#endif

}  // namespace

int64_t TrialAliquotSumBelow(int64_t n, int64_t Bound) {
#ifdef TRIAL_SUM_VECTORS
  if (n >= 2 && n < kTrialSumBelow && HasAvx512()) {
    // sigma(n) < 7 n < 2^50 here, so no product can overflow.
    const auto N = static_cast<uint64_t>(n);
    const int Twos = std::countr_zero(N);
    uint64_t M = N >> Twos;
    uint64_t Sigma = (uint64_t{2} << Twos) - 1;
    if (M == 1) return static_cast<int64_t>(Sigma - N);
    // s(n) >= Bound exactly when sigma(n) >= n + Bound, which fits: n is
    // below 2^47.
    switch (DivideTablePrimes(M, Sigma, N + static_cast<uint64_t>(Bound))) {
      case TPass::Enough:
        return Bound;
      case TPass::Tried:
        if (M > 1) Sigma *= SigmaOfRest(M);
        break;
      case TPass::Stopped:
        if (M > 1) Sigma *= M + 1;
        break;
    }
    return static_cast<int64_t>(Sigma - N);
  }
#endif
  return AliquotSum(n);
}

int64_t TrialAliquotSum(int64_t n) { return TrialAliquotSumBelow(n, INT64_MAX); }

std::optional<bool> HasOddPrimeFactorUpTo(uint64_t M, uint64_t Most) {
#ifdef TRIAL_SUM_VECTORS
  if (M < uint64_t{1} << 47 && Most < kTable.Next && HasAvx512()) return HasTablePrimeUpTo(M, Most);
#endif
  return std::nullopt;
}

namespace trial_sum_detail {
bool HasVectorPass() {
#ifdef TRIAL_SUM_VECTORS
  return HasAvx512();
#else
  return false;
#endif
}
}  // namespace trial_sum_detail
