#include "factor64.h"

#include <bit>
#include <cassert>
#include <cmath>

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

  uint64_t To(uint64_t a) const { return Mul(a % N, R2); }

  uint64_t Pow(uint64_t base, uint64_t e) const {
    uint64_t r = One;
    while (e != 0) {
      if ((e & 1) != 0) r = Mul(r, base);
      base = Mul(base, base);
      e >>= 1;
    }
    return r;
  }
};

bool StrongProbablePrime(const TMontgomery& M, uint64_t a, uint64_t d, int s) {
  a %= M.N;
  if (a == 0) return true;
  uint64_t x = M.Pow(M.To(a), d);
  const uint64_t minusOne = M.N - M.One;
  if (x == M.One || x == minusOne) return true;
  for (int i = 1; i < s; ++i) {
    x = M.Mul(x, x);
    if (x == minusOne) return true;
    if (x == M.One) return false;
  }
  return false;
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

bool IsPrime(uint64_t n) {
  static constexpr uint32_t kSmall[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};
  if (n < 2) return false;
  for (const uint32_t p : kSmall) {
    if (n == p) return true;
    if (n % p == 0) return false;
  }
  if (n < 41 * 41) return true;

  const TMontgomery M(n);
  const int s = std::countr_zero(n - 1);
  const uint64_t d = (n - 1) >> s;
  // Below 2^32 the set {2, 7, 61} is exact (up to 4759123141). Above it no
  // base of the seven-base set is a multiple of n, so none is skipped.
  if (n < (uint64_t{1} << 32)) {
    static constexpr uint64_t kBases32[] = {2, 7, 61};
    for (const uint64_t a : kBases32)
      if (!StrongProbablePrime(M, a, d, s)) return false;
    return true;
  }
  static constexpr uint64_t kBases64[] = {2, 325, 9375, 28178, 450775, 9780504, 1795265022};
  for (const uint64_t a : kBases64)
    if (!StrongProbablePrime(M, a, d, s)) return false;
  return true;
}

uint64_t FindFactor(uint64_t n) {
  assert(n % 2 == 1 && n > 3 && n < (uint64_t{1} << 63) && !IsPrime(n));
  const TMontgomery M(n);
  constexpr uint64_t kBatch = 128;  // differences multiplied per gcd
  for (uint64_t c = 1;; ++c) {
    // x -> x^2 + c, all in Montgomery form; the constant's form is irrelevant.
    const auto step = [&M, c](uint64_t v) {
      const uint64_t s = M.Mul(v, v) + c;
      return s >= M.N ? s - M.N : s;
    };
    uint64_t y = (c + 1) % n;
    uint64_t x = y;
    uint64_t ys = y;
    uint64_t q = M.One;
    uint64_t g = 1;
    for (uint64_t r = 1; g == 1; r <<= 1) {
      x = y;
      for (uint64_t i = 0; i < r; ++i) y = step(y);
      for (uint64_t k = 0; k < r && g == 1; k += kBatch) {
        ys = y;
        const uint64_t count = r - k < kBatch ? r - k : kBatch;
        for (uint64_t i = 0; i < count; ++i) {
          y = step(y);
          q = M.Mul(q, x > y ? x - y : y - x);
        }
        g = Gcd(q, n);
      }
    }
    if (g == n) {
      // The batch overshot: walk it again one difference at a time.
      do {
        ys = step(ys);
        g = Gcd(x > ys ? x - ys : ys - x, n);
      } while (g == 1);
    }
    if (g != n) return g;
  }
}

int FactorOddCofactor(uint64_t m, uint64_t* out) {
  uint64_t pending[64];
  int top = 0;
  int count = 0;
  pending[top++] = m;
  while (top > 0) {
    const uint64_t x = pending[--top];
    if (x == 1) continue;
    if (IsPrime(x)) {
      out[count++] = x;
      continue;
    }
    const uint64_t d = FindFactor(x);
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
