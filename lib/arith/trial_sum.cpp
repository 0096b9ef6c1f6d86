#include "trial_sum.h"

#include <algorithm>
#include <array>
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

constexpr int kGroups = kCount / kGroup;
static_assert(kGroups == kOddPrimeGroups);

// The first prime of each group, squared: a rest free of the primes before
// it and below it is 1 or a prime.
constexpr auto kFirstSquares = [] {
  std::array<uint64_t, kGroups> Squares{};
  for (int G = 0; G < kGroups; ++G) {
    const uint64_t P = kTable.Wide[G * kGroup].Prime;
    Squares[static_cast<size_t>(G)] = P * P;
  }
  return Squares;
}();

#ifdef TRIAL_SUM_VECTORS
// The lane-wise least; by the zero-masked form, as GCC 12 warns of the
// undefined vector that the plain one starts from.
__attribute__((target("avx512f,avx512bw"))) inline __m512i Least32(__m512i A, __m512i B) {
  return _mm512_maskz_min_epu32(0xFFFF, A, B);
}

// s p^-1 for the sixteen primes p from B, where s is M = H 2^31 + L brought
// below 2^32 (Wide), or L = M itself: a lane is at most p's limit exactly
// where p divides M.
template <bool Wide>
__attribute__((target("avx512f,avx512bw"))) inline __m512i Products(__m512i H, __m512i L, int B) {
  __m512i S = L;
  if constexpr (Wide) S = _mm512_add_epi32(L, _mm512_mullo_epi32(H, _mm512_loadu_si512(kTable.High + B)));
  return _mm512_mullo_epi32(S, _mm512_loadu_si512(kTable.Inverse + B));
}

// Bits of the sixteen primes from B that may divide M (at least all that
// do). Shared: with the group's bound Limit.
template <bool Wide, bool Shared>
__attribute__((target("avx512f,avx512bw"))) inline __mmask16 Hits(__m512i H, __m512i L, __m512i Limit, int B) {
  if constexpr (!Shared) Limit = _mm512_loadu_si512(kTable.Limit + B);
  return _mm512_cmple_epu32_mask(Products<Wide>(H, L, B), Limit);
}

// Four masks of sixteen, in order, as one of 64: joined in mask registers,
// as moving each to a general one to shift it cost 5% of the sum.
__attribute__((target("avx512f,avx512bw"))) inline uint64_t Joined(__mmask16 A, __mmask16 B, __mmask16 C,
                                                                   __mmask16 D) {
  return _cvtmask64_u64(_mm512_kunpackd(_mm512_kunpackw(D, C), _mm512_kunpackw(B, A)));
}

// Lead: the first three vectors alone, the last one's bits left set.
template <bool Wide, bool Shared, bool Lead = false>
__attribute__((target("avx512f,avx512bw"))) inline uint64_t GroupHits(uint64_t M, int B) {
  const __m512i H = _mm512_set1_epi32(static_cast<int>(M >> 31));
  const __m512i L = _mm512_set1_epi32(static_cast<int>(Wide ? M & 0x7FFFFFFF : M));
  const __m512i Limit = _mm512_set1_epi32(static_cast<int>(kTable.GroupLimit[B / kGroup]));
  const __mmask16 Last = Lead ? __mmask16{0xFFFF} : Hits<Wide, Shared>(H, L, Limit, B + 48);
  return Joined(Hits<Wide, Shared>(H, L, Limit, B), Hits<Wide, Shared>(H, L, Limit, B + 16),
                Hits<Wide, Shared>(H, L, Limit, B + 32), Last);
}

__attribute__((target("avx512f,avx512bw"))) inline uint64_t GroupHits(uint64_t M, int B) {
  if (B < kSharedFrom * kGroup) return M > UINT32_MAX ? GroupHits<true, false>(M, B) : GroupHits<false, false>(M, B);
  return M > UINT32_MAX ? GroupHits<true, true>(M, B) : GroupHits<false, true>(M, B);
}

// Whether a prime of the group from B, at least kSharedFrom, may divide M,
// as GroupHits would find: one compare of the least of the 64 products
// against the group's bound, where the masks and their joins, four a
// group, cost twice what the products do.
template <bool Wide>
__attribute__((target("avx512f,avx512bw"))) inline bool MayHit(__m512i H, __m512i L, int B) {
  const __m512i Least = Least32(Least32(Products<Wide>(H, L, B), Products<Wide>(H, L, B + 16)),
                                Least32(Products<Wide>(H, L, B + 32), Products<Wide>(H, L, B + 48)));
  return _mm512_cmple_epu32_mask(Least, _mm512_set1_epi32(static_cast<int>(kTable.GroupLimit[B / kGroup]))) != 0;
}

// The first group from G (at least kSharedFrom) before End that may hold a
// prime dividing M, or one whose first prime squared passes M; End if there
// is none. Most of these groups divide nothing, and in a loop of their own,
// with nothing else in it, they cost half of what they did between the
// steps of dividing. Below, a value's groups are few and hits common.
template <bool Wide>
__attribute__((target("avx512f,avx512bw"))) inline int NextGroup(uint64_t M, int G, int End) {
  const __m512i H = _mm512_set1_epi32(static_cast<int>(M >> 31));
  const __m512i L = _mm512_set1_epi32(static_cast<int>(Wide ? M & 0x7FFFFFFF : M));
  while (G < End && kFirstSquares[static_cast<size_t>(G)] <= M && !MayHit<Wide>(H, L, G * kGroup)) ++G;
  return G;
}

__attribute__((target("avx512f,avx512bw"))) inline int NextGroup(uint64_t M, int G, int End) {
  return M > UINT32_MAX ? NextGroup<true>(M, G, End) : NextGroup<false>(M, G, End);
}

enum class TPass { Tried, Stopped, Enough };

// Divides the primes that Found marks in the group from B out of M,
// multiplying Sigma by their terms; Checked: only those that divide. Says
// whether any did.
template <bool Checked>
inline bool DivideGroup(uint64_t Found, int B, uint64_t& M, uint64_t& Sigma) {
  bool Divided = false;
  for (; Found != 0; Found &= Found - 1) {
    const arith::TTrialDivisor<uint64_t>& D = kTable.Wide[B + std::countr_zero(Found)];
    if (Checked && !D.Divides(M)) continue;
    Sigma *= arith::DivideOutPower(D, M);
    Divided = true;
  }
  return Divided;
}

// Divides the table primes out of the odd M > 1, multiplying Sigma by their
// terms, and says how it ended: Tried, all of them; Stopped, before a group
// whose first prime squared exceeds M, which leaves M 1 or a prime; Enough,
// once Sigma times the least sigma of the rest reaches Least. A prime that
// divided M before another was divided out still does, so one test a group
// serves all of its hits. Most values have a prime of the first group.
__attribute__((target("avx512f,avx512bw"))) TPass DivideTablePrimes(uint64_t& Value, uint64_t& Product,
                                                                    uint64_t Least) {
  // Locals: through the references, each division would wait on a store.
  uint64_t M = Value;
  uint64_t Sigma = Product;
  TPass Pass = TPass::Tried;
  // Below kSharedFrom each prime has a bound of its own, so every hit
  // divides. Dividing out a group's primes changes no hit of the groups
  // after it, so the next group's hits are worked out before this one is
  // divided: the vector products then wait on no division, and a sum on
  // values from walks took 0.92 to 0.96 of the time.
  uint64_t Next = GroupHits(M, 0);
  int G = 0;
  for (; G < kSharedFrom; ++G) {
    if (kFirstSquares[static_cast<size_t>(G)] > M) {
      Pass = TPass::Stopped;
      break;
    }
    const uint64_t Found = Next;
    if (G + 1 < kSharedFrom) Next = GroupHits(M, (G + 1) * kGroup);
    if (DivideGroup<false>(Found, G * kGroup, M, Sigma) && Sigma * (M > 1 ? M + 1 : 1) >= Least) {
      Pass = TPass::Enough;
      break;
    }
  }
  for (; Pass == TPass::Tried && G < kGroups; ++G) {
    if ((G = NextGroup(M, G, kGroups)) == kGroups) break;
    if (kFirstSquares[static_cast<size_t>(G)] > M) {
      Pass = TPass::Stopped;
    } else if (DivideGroup<true>(GroupHits(M, G * kGroup), G * kGroup, M, Sigma) &&
               Sigma * (M > 1 ? M + 1 : 1) >= Least) {
      Pass = TPass::Enough;
    }
  }
  Value = M;
  Product = Sigma;
  return Pass;
}

// The groups before the one that passes Most hold every prime up to it.
__attribute__((target("avx512f,avx512bw"))) bool HasTablePrimeUpTo(uint64_t M, uint64_t Most) {
  int End = 0;
  while (End < kGroups && kTable.Wide[End * kGroup].Prime <= Most) ++End;
  for (int G = 0; G < End; ++G) {
    if (G >= kSharedFrom && (G = NextGroup(M, G, End)) == End) break;
    for (uint64_t Found = GroupHits(M, G * kGroup); Found != 0; Found &= Found - 1) {
      const arith::TTrialDivisor<uint64_t>& D = kTable.Wide[G * kGroup + std::countr_zero(Found)];
      if (D.Prime <= Most && D.Divides(M)) return true;
    }
  }
  return false;
}

// Value p^-1 for the sixteen primes p of kUpper from B: at most the group's
// bound for every p that divides the 32-bit Value.
__attribute__((target("avx512f,avx512bw"))) inline __m512i UpperProducts(__m512i Value, int B) {
  return _mm512_mullo_epi32(Value, _mm512_load_si512(kUpper.Inverse + B));
}

// The primes of kUpper up to the square root of M, in order, so the first
// that divides M is its least prime; past them M is prime. A group is
// tried by the least of its products, as in MayHit.
__attribute__((target("avx512f,avx512bw"))) uint64_t SigmaOfNarrowRest(uint32_t M) {
  const __m512i Value = _mm512_set1_epi32(static_cast<int>(M));
  for (int B = 0; B < kUpperCount; B += kGroup) {
    const uint64_t First = kUpper.Prime[B];
    if (First * First > M) break;
    const __m512i Limit = _mm512_set1_epi32(static_cast<int>(kUpper.GroupLimit[B / kGroup]));
    const __m512i P0 = UpperProducts(Value, B), P1 = UpperProducts(Value, B + 16);
    const __m512i P2 = UpperProducts(Value, B + 32), P3 = UpperProducts(Value, B + 48);
    const __m512i Least = Least32(Least32(P0, P1), Least32(P2, P3));
    if (_mm512_cmple_epu32_mask(Least, Limit) == 0) continue;
    const uint64_t Hits = Joined(_mm512_cmple_epu32_mask(P0, Limit), _mm512_cmple_epu32_mask(P1, Limit),
                                 _mm512_cmple_epu32_mask(P2, Limit), _mm512_cmple_epu32_mask(P3, Limit));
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

bool HasOddPrimeGroups() { return trial_sum_detail::HasVectorPass(); }

#ifdef TRIAL_SUM_VECTORS
__attribute__((target("avx512f,avx512bw"))) uint64_t OddPrimeGroupHits(uint64_t M, std::size_t G) {
  return GroupHits(M, static_cast<int>(G) * kGroup);
}

__attribute__((target("avx512f,avx512bw"))) uint64_t OddPrimeLeadHits(uint64_t M) {
  return M > UINT32_MAX ? GroupHits<true, false, true>(M, 0) : GroupHits<false, false, true>(M, 0);
}
#else
uint64_t OddPrimeGroupHits(uint64_t, std::size_t) { return ~uint64_t{0}; }
uint64_t OddPrimeLeadHits(uint64_t) { return ~uint64_t{0}; }
#endif

namespace trial_sum_detail {
bool HasVectorPass() {
#ifdef TRIAL_SUM_VECTORS
  return HasAvx512();
#else
  return false;
#endif
}
}  // namespace trial_sum_detail
