#include "factor64.h"

#include <bit>
#include <cassert>
#include <cmath>
#include <cstddef>

namespace factor64 {
namespace {

__extension__ typedef unsigned __int128 u128;

// Residues modulo an odd n in Montgomery form (x * 2^64 mod n), so a
// modular product costs three multiplications and no division.
struct TMontgomery {
  uint64_t N;
  uint64_t NInverse;  // N^-1 mod 2^64
  uint64_t One;       // 2^64 mod N
  uint64_t R2;        // 2^128 mod N

  explicit TMontgomery(uint64_t n) : N(n) {
    uint64_t x = n;  // correct to 3 bits for odd n; each step doubles that
    for (int i = 0; i < 5; ++i) x *= 2 - n * x;
    NInverse = x;
    One = (uint64_t{0} - n) % n;
    R2 = static_cast<uint64_t>(static_cast<u128>(One) * One % n);
  }

  uint64_t Mul(uint64_t a, uint64_t b) const {
    const u128 t = static_cast<u128>(a) * b;
    const uint64_t lo = static_cast<uint64_t>(t);
    const uint64_t hi = static_cast<uint64_t>(t >> 64);
    const uint64_t m = lo * NInverse;
    const uint64_t mn = static_cast<uint64_t>((static_cast<u128>(m) * N) >> 64);
    return hi >= mn ? hi - mn : hi - mn + N;
  }
};

// The strong probable-prime test for several bases at once. The bases share
// the exponent, so their independent products overlap in the multiplier
// instead of waiting on one another. Every base must be below n.
template <size_t K>
bool StrongProbablePrime(const TMontgomery& M, const uint64_t (&bases)[K], uint64_t d, int s) {
  const uint64_t minusOne = M.N - M.One;
  uint64_t x[K];
  uint64_t b[K];
  for (size_t k = 0; k < K; ++k) {
    x[k] = M.One;
    b[k] = M.Mul(bases[k], M.R2);
  }
  for (uint64_t e = d; e != 0; e >>= 1) {
    if ((e & 1) != 0)
      for (size_t k = 0; k < K; ++k) x[k] = M.Mul(x[k], b[k]);
    if (e > 1)
      for (size_t k = 0; k < K; ++k) b[k] = M.Mul(b[k], b[k]);
  }
  for (size_t k = 0; k < K; ++k) {
    uint64_t y = x[k];
    if (y == M.One || y == minusOne) continue;
    bool passed = false;
    for (int i = 1; i < s && !passed; ++i) {
      y = M.Mul(y, y);
      if (y == M.One) return false;
      passed = y == minusOne;
    }
    if (!passed) return false;
  }
  return true;
}

}  // namespace

uint64_t Gcd(uint64_t a, uint64_t b) {
  if (a == 0) return b;
  if (b == 0) return a;
  const int shift = std::countr_zero(a | b);
  a >>= std::countr_zero(a);
  do {
    b >>= std::countr_zero(b);
    if (a > b) {
      const uint64_t t = a;
      a = b;
      b = t;
    }
    b -= a;
  } while (b != 0);
  return a << shift;
}

namespace {

// n odd, above 41^2 and free of the primes up to 37.
bool IsPrimeMontgomery(const TMontgomery& M) {
  const uint64_t n = M.N;
  const int s = std::countr_zero(n - 1);
  const uint64_t d = (n - 1) >> s;
  // Below 2^32 the set {2, 7, 61} is exact (up to 4759123141). Above it the
  // seven-base set is exact, and no base is a multiple of n. Base 2 alone
  // first: it turns away almost every composite at a seventh of the cost.
  static constexpr uint64_t kBase2[] = {2};
  if (!StrongProbablePrime(M, kBase2, d, s)) return false;
  if (n < (uint64_t{1} << 32)) {
    static constexpr uint64_t kBases32[] = {7, 61};
    return StrongProbablePrime(M, kBases32, d, s);
  }
  static constexpr uint64_t kBases64[] = {325, 9375, 28178, 450775, 9780504, 1795265022};
  return StrongProbablePrime(M, kBases64, d, s);
}

// Pollard-Brent rho on the odd composite M.N, walking x -> x^2 + c in
// Montgomery form (the constant's form is irrelevant). The walk is one chain
// of dependent multiplications, so its latency is the cost. With Lazy
// (N < 2^61) values stay in [0, 2N) and skip the final correction: with
// a, b < 2N the high half of a*b is below N/2, so hi - mn + N + c, for
// c < N/2, lands in (0, 2N) again with no compare.
template <bool Lazy>
uint64_t FindFactorMontgomery(const TMontgomery& M) {
  const uint64_t n = M.N;
  const auto dist = [](uint64_t a, uint64_t b) { return a > b ? a - b : b - a; };
  // a * b / 2^64 mod N plus add, add >= N. The high half and add are summed
  // while the reduction is still being multiplied, which shortens the chain.
  const auto lazyMul = [&M](uint64_t a, uint64_t b, uint64_t add) {
    const u128 t = static_cast<u128>(a) * b;
    const uint64_t m = static_cast<uint64_t>(t) * M.NInverse;
    return (static_cast<uint64_t>(t >> 64) + add) - static_cast<uint64_t>((static_cast<u128>(m) * M.N) >> 64);
  };
  for (uint64_t c = 1;; ++c) {
    const uint64_t shift = n + c;
    const auto step = [&](uint64_t v) {
      if constexpr (Lazy) {
        return lazyMul(v, v, shift);
      } else {
        const uint64_t t = M.Mul(v, v) + c;
        return t >= n ? t - n : t;
      }
    };
    const auto product = [&](uint64_t a, uint64_t b) {
      if constexpr (Lazy)
        return lazyMul(a, b, n);
      else
        return M.Mul(a, b);
    };
    uint64_t y = c + 1;
    uint64_t x = y;
    uint64_t ys = y;
    uint64_t q = M.One;
    uint64_t g = 1;
    for (uint64_t r = 1; g == 1; r <<= 1) {
      x = y;
      for (uint64_t i = 0; i < r; ++i) y = step(y);
      // Differences multiplied per gcd: a gcd costs about as much as 30
      // steps, and overshooting a batch costs at most the batch.
      const uint64_t batch = r < 2048 ? 128 : r / 16;
      for (uint64_t k = 0; k < r && g == 1; k += batch) {
        ys = y;
        const uint64_t count = r - k < batch ? r - k : batch;
        for (uint64_t i = 0; i < count; ++i) {
          y = step(y);
          q = product(q, dist(x, y));
        }
        // q may be n itself in the lazy range; the gcd is then n, as for 0.
        g = Gcd(q, n);
      }
    }
    if (g == n) {
      // The batch overshot: walk it again in short runs, then one
      // difference at a time inside the run that meets.
      constexpr int kRun = 32;
      for (;;) {
        uint64_t z = ys;
        uint64_t p = M.One;
        for (int i = 0; i < kRun; ++i) {
          z = step(z);
          p = product(p, dist(x, z));
        }
        if (Gcd(p, n) != 1) break;
        ys = z;
      }
      do {
        ys = step(ys);
        g = Gcd(dist(x, ys), n);
      } while (g == 1);
    }
    if (g != n) return g;
  }
}

uint64_t FindFactorMontgomery(const TMontgomery& M) {
  return M.N < (uint64_t{1} << 61) ? FindFactorMontgomery<true>(M) : FindFactorMontgomery<false>(M);
}

}  // namespace

bool IsPrime(uint64_t n) {
  static constexpr uint32_t kSmall[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};
  if (n < 2) return false;
  for (const uint32_t p : kSmall) {
    if (n == p) return true;
    if (n % p == 0) return false;
  }
  if (n < 41 * 41) return true;
  return IsPrimeMontgomery(TMontgomery(n));
}

uint64_t FindFactor(uint64_t n) {
  assert(n % 2 == 1 && n > 3 && n < (uint64_t{1} << 63) && !IsPrime(n));
  return FindFactorMontgomery(TMontgomery(n));
}

int FactorOddCofactor(uint64_t m, uint64_t trialBound, uint64_t* out) {
  assert(m % 2 == 1 && m < (uint64_t{1} << 63) && trialBound >= 41);
  // With no prime factor below trialBound, anything below its square is prime.
  const u128 primeBelow = static_cast<u128>(trialBound) * trialBound;
  uint64_t pending[64];
  int top = 0;
  int count = 0;
  pending[top++] = m;
  while (top > 0) {
    const uint64_t x = pending[--top];
    if (x == 1) continue;
    if (x < primeBelow) {
      out[count++] = x;
      continue;
    }
    const TMontgomery M(x);
    if (IsPrimeMontgomery(M)) {
      out[count++] = x;
      continue;
    }
    const uint64_t d = FindFactorMontgomery(M);
    pending[top++] = d;
    pending[top++] = x / d;
  }
  return count;
}

uint64_t ISqrt(uint64_t n) {
  uint64_t r = static_cast<uint64_t>(std::sqrt(static_cast<double>(n)));
  while (static_cast<u128>(r) * r > n) --r;
  while (static_cast<u128>(r + 1) * (r + 1) <= n) ++r;
  return r;
}

}  // namespace factor64
