#include "ifma52.h"

#include <bit>
#include <cassert>

#include "arith.h"
#include "factor64.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define IFMA52_LANES 1
#endif

namespace ifma52 {

#ifdef IFMA52_LANES
namespace {

#define IFMA52_TARGET __attribute__((target("avx512f,avx512ifma")))

__extension__ typedef unsigned __int128 u128;

struct TModulus {
  __m512i N;
  __m512i Inverse;  // n^-1 mod 2^52
};

IFMA52_TARGET TModulus ModulusOf(uint64_t n) {
  const uint64_t Inverse = arith::InverseModWord(n) & ((uint64_t{1} << 52) - 1);
  return {_mm512_set1_epi64(static_cast<long long>(n)), _mm512_set1_epi64(static_cast<long long>(Inverse))};
}

// a b / 2^52 mod n, as a lazy residue in (0, 9n / 8], for a and b below 2n
// (n < 2^47 keeps a b below 2^52 n, and its high half below n / 8): with
// m = (a b mod 2^52) n^-1 mod 2^52, m n has the same low half as a b, so
// the high halves differ by the result, and n added keeps it positive.
IFMA52_TARGET inline __m512i Times(__m512i A, __m512i B, const TModulus& Mod) {
  const __m512i Zero = _mm512_setzero_si512();
  const __m512i Low = _mm512_madd52lo_epu64(Zero, A, B);
  const __m512i HighPlusN = _mm512_madd52hi_epu64(Mod.N, A, B);
  const __m512i M = _mm512_madd52lo_epu64(Zero, Low, Mod.Inverse);
  return _mm512_sub_epi64(HighPlusN, _mm512_madd52hi_epu64(Zero, M, Mod.N));
}

// The zero-masked forms below: GCC 12 takes the plain ones for reads of an
// undefined vector.
constexpr __mmask8 kAll = 0xFF;

// The residue in [0, n) of a lazy one.
IFMA52_TARGET inline __m512i Reduced(__m512i X, const TModulus& Mod) {
  return _mm512_maskz_min_epu64(kAll, X, _mm512_sub_epi64(X, Mod.N));
}

IFMA52_TARGET inline __m512i Distance(__m512i X, __m512i Y) {
  return _mm512_sub_epi64(_mm512_maskz_max_epu64(kAll, X, Y), _mm512_maskz_min_epu64(kAll, X, Y));
}

// The product of the eight lanes, in every lane.
IFMA52_TARGET inline __m512i LaneProduct(__m512i P, const TModulus& Mod) {
  P = Times(P, _mm512_maskz_shuffle_i64x2(kAll, P, P, 0x4E), Mod);
  P = Times(P, _mm512_maskz_shuffle_i64x2(kAll, P, P, 0xB1), Mod);
  return Times(P, _mm512_maskz_shuffle_epi32(static_cast<__mmask16>(0xFFFF), P, _MM_PERM_BADC), Mod);
}

IFMA52_TARGET uint64_t FirstLane(__m512i X) {
  alignas(64) uint64_t Lanes[8];
  _mm512_store_si512(Lanes, X);
  return Lanes[0];
}

// Rho walks x -> x^2 / 2^52 + c, a different c a lane (at most 24, so the
// walks stay below 2n), in Brent's rounds: a round of r steps from the value
// x at its start, the differences from x multiplied up, one gcd a batch for
// all the walks. Three registers of them found factors near 10^12 a tenth
// sooner than two, and no later near 10^11.
constexpr int kRegisters = 3;
constexpr uint64_t kBatch = 32;           // a gcd costs some 30 steps
constexpr uint64_t kLastRound = 1 << 16;  // far past any factor of these n

struct TWalks {
  __m512i C[kRegisters], Y[kRegisters], Q[kRegisters];
};

IFMA52_TARGET inline void Advance(TWalks& W, int K, const TModulus& Mod) {
  W.Y[K] = _mm512_add_epi64(Times(W.Y[K], W.Y[K], Mod), W.C[K]);
}

// A step that also multiplies in each walk's distance from its X.
IFMA52_TARGET void Step(TWalks& W, const __m512i (&X)[kRegisters], const TModulus& Mod) {
  for (int K = 0; K < kRegisters; ++K) {
    Advance(W, K, Mod);
    W.Q[K] = Times(W.Q[K], Distance(X[K], W.Y[K]), Mod);
  }
}

// After a batch: a factor from the walks' differences, n where some walk
// met n itself, or 1.
IFMA52_TARGET uint64_t Check(const TWalks& W, uint64_t n, const TModulus& Mod) {
  __m512i Product = W.Q[0];
  for (int K = 1; K < kRegisters; ++K) Product = Times(Product, W.Q[K], Mod);
  const uint64_t G = factor64::Gcd(FirstLane(LaneProduct(Product, Mod)) % n, n);
  if (G != n) return G;
  // Two walks met the two factors, or one met both.
  alignas(64) uint64_t Lanes[8 * kRegisters];
  for (int K = 0; K < kRegisters; ++K) _mm512_store_si512(Lanes + 8 * K, W.Q[K]);
  for (const uint64_t Q : Lanes)
    if (const uint64_t H = factor64::Gcd(Q % n, n); H != 1 && H != n) return H;
  return n;
}

}  // namespace

bool Available() {
  static const bool Has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512ifma") != 0;
  }();
  return Has;
}

IFMA52_TARGET bool IsPrime(uint64_t n) {
  assert(n % 2 == 1 && n > kAbove && n < kBelow);
  const TModulus Mod = ModulusOf(n);
  const uint64_t One = (uint64_t{1} << 52) % n;  // 1 in Montgomery form
  const auto Square = static_cast<uint64_t>(u128{One} * One % n);
  // The eighth lane repeats base 2. Every base lies below n.
  const __m512i Bases = _mm512_set_epi64(2, 1795265022, 9780504, 450775, 28178, 9375, 325, 2);
  __m512i Power = Times(Bases, _mm512_set1_epi64(static_cast<long long>(Square)), Mod);
  const __m512i Unit = _mm512_set1_epi64(static_cast<long long>(One));
  __m512i X = Unit;
  const int S = std::countr_zero(n - 1);
  for (uint64_t D = (n - 1) >> S;; Power = Times(Power, Power, Mod)) {
    if ((D & 1) != 0) X = Times(X, Power, Mod);
    if ((D >>= 1) == 0) break;
  }
  X = Reduced(X, Mod);
  const __m512i MinusOne = _mm512_set1_epi64(static_cast<long long>(n - One));
  __mmask8 Passed = _mm512_cmpeq_epi64_mask(X, Unit) | _mm512_cmpeq_epi64_mask(X, MinusOne);
  for (int R = 1; R < S && Passed != 0xFF; ++R) {
    X = Reduced(Times(X, X, Mod), Mod);
    // 1 after anything but -1: a square root of 1 other than +-1.
    if (_mm512_mask_cmpeq_epi64_mask(static_cast<__mmask8>(~Passed), X, Unit) != 0) return false;
    Passed |= _mm512_cmpeq_epi64_mask(X, MinusOne);
  }
  return Passed == 0xFF;
}

IFMA52_TARGET uint64_t FindFactor(uint64_t n) {
  assert(n % 2 == 1 && n > kAbove && n < kBelow);
  const TModulus Mod = ModulusOf(n);
  TWalks W;
  W.C[0] = _mm512_set_epi64(8, 7, 6, 5, 4, 3, 2, 1);
  for (int K = 1; K < kRegisters; ++K) W.C[K] = _mm512_add_epi64(W.C[K - 1], _mm512_set1_epi64(8));
  for (int K = 0; K < kRegisters; ++K) {
    W.Y[K] = _mm512_add_epi64(W.C[K], _mm512_set1_epi64(1));
    W.Q[K] = _mm512_set1_epi64(1);
  }
  uint64_t Unchecked = 0;
  for (uint64_t R = 1; R <= kLastRound; R <<= 1) {
    __m512i X[kRegisters];
    for (int K = 0; K < kRegisters; ++K) X[K] = W.Y[K];
    for (uint64_t I = 0; I < R; ++I)
      for (int K = 0; K < kRegisters; ++K) Advance(W, K, Mod);
    for (uint64_t I = 0; I < R; ++I) {
      Step(W, X, Mod);
      if (++Unchecked < kBatch) continue;
      Unchecked = 0;
      const uint64_t G = Check(W, n, Mod);
      if (G != 1) return G == n ? 0 : G;
    }
  }
  return 0;
}

#else

bool Available() { return false; }
bool IsPrime(uint64_t) { return false; }
uint64_t FindFactor(uint64_t) { return 0; }

#endif

}  // namespace ifma52
