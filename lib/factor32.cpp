#include "factor32.h"

#include <array>
#include <bit>
#include <cstddef>

namespace factor32 {
namespace {

// An odd prime with p^-1 mod 2^32 and floor((2^32-1)/p): m is a multiple of
// p exactly when m * Inverse <= Limit (mod 2^32), and then m * Inverse is
// m / p. Square is p^2, for the early stop.
struct TDivisor {
  uint32_t Inverse;
  uint32_t Limit;
  uint32_t Prime;
  uint32_t Square;
};

constexpr int kTableSize = detail::kMaxTrialCount + 1;  // one more: the first prime not tried

constexpr std::array<TDivisor, kTableSize> MakeDivisors() {
  std::array<TDivisor, kTableSize> table{};
  int count = 0;
  for (uint32_t p = 3; count < kTableSize; p += 2) {
    bool prime = true;
    for (uint32_t q = 3; q * q <= p; q += 2)
      if (p % q == 0) {
        prime = false;
        break;
      }
    if (!prime) continue;
    uint32_t inverse = p;  // right to 3 bits; each step doubles that
    for (int k = 0; k < 4; ++k) inverse *= 2u - p * inverse;
    table[static_cast<size_t>(count++)] = {inverse, UINT32_MAX / p, p, p * p};
  }
  return table;
}

constexpr std::array<TDivisor, kTableSize> kDivisors = MakeDivisors();

constexpr int CountBelow(uint32_t bound) {
  int count = 0;
  while (count < detail::kMaxTrialCount && kDivisors[static_cast<size_t>(count)].Prime < bound) ++count;
  return count;
}
constexpr int kDefaultTrialCount = CountBelow(kTrialBound);
static_assert(kDefaultTrialCount >= 1 && kDefaultTrialCount < detail::kMaxTrialCount);

// Residues modulo an odd N in Montgomery form with R = 2^32.
class TMontgomery {
public:
  explicit TMontgomery(uint32_t n) : N(n) {
    uint32_t inverse = n;
    for (int k = 0; k < 4; ++k) inverse *= 2u - n * inverse;
    Inverse = inverse;
    One = static_cast<uint32_t>((uint64_t{1} << 32) % n);
  }

  // a * b / R mod N for a * b < N * R. T - q*N is a multiple of R for
  // q = T * N^-1 mod R, so the high halves of T and q*N differ by the result
  // (mod N) and no 64-bit sum can overflow.
  uint32_t Mul(uint32_t a, uint32_t b) const {
    const uint64_t t = uint64_t{a} * b;
    const uint32_t q = static_cast<uint32_t>(t) * Inverse;
    const auto high = static_cast<uint32_t>(t >> 32);
    const auto qn = static_cast<uint32_t>((uint64_t{q} * N) >> 32);
    return high >= qn ? high - qn : high + (N - qn);
  }
  uint32_t Add(uint32_t a, uint32_t b) const { return a >= N - b ? a - (N - b) : a + b; }
  uint32_t ToForm(uint32_t a) const { return static_cast<uint32_t>((uint64_t{a} << 32) % N); }

  uint32_t N;
  uint32_t Inverse;
  uint32_t One;  // R mod N
};

uint32_t Gcd(uint32_t a, uint32_t b) {
  if (a == 0) return b;
  if (b == 0) return a;
  const int shift = std::countr_zero(a | b);
  a >>= std::countr_zero(a);
  while (b != 0) {
    b >>= std::countr_zero(b);
    if (a > b) {
      const uint32_t t = a;
      a = b;
      b = t;
    }
    b -= a;
  }
  return a << shift;
}

// Strong probable prime tests to bases 2, 7 and 61 side by side: the three
// squaring chains are independent, so they overlap in the pipeline. Exact
// for odd n < 2^32 that are larger than 61 (the first composite passing all
// three is 4759123141).
bool IsPrimeOddLarge(uint32_t n) {
  const TMontgomery m(n);
  const uint32_t minusOne = n - m.One;
  const int s = std::countr_zero(n - 1);
  const uint32_t d = (n - 1) >> s;

  uint32_t b[3] = {m.Add(m.One, m.One), m.ToForm(7), m.ToForm(61)};
  uint32_t x[3] = {m.One, m.One, m.One};
  for (uint32_t e = d;;) {
    if (e & 1u)
      for (int i = 0; i < 3; ++i) x[i] = m.Mul(x[i], b[i]);
    e >>= 1;
    if (e == 0) break;
    for (int i = 0; i < 3; ++i) b[i] = m.Mul(b[i], b[i]);
  }
  for (int i = 0; i < 3; ++i) {
    uint32_t y = x[i];
    if (y == m.One || y == minusOne) continue;
    bool passed = false;
    for (int r = 1; r < s; ++r) {
      y = m.Mul(y, y);
      if (y == minusOne) {
        passed = true;
        break;
      }
      if (y == m.One) break;
    }
    if (!passed) return false;
  }
  return true;
}

// Smallest divisor > 1 of n by plain trial division; a last resort only.
uint32_t SmallestDivisor(uint32_t n) {
  if (n % 2 == 0) return 2;
  for (uint32_t p = 3; p <= n / p; p += 2)
    if (n % p == 0) return p;
  return n;
}

// A divisor d with 1 < d < n of an odd composite n (Pollard-Brent rho,
// products of 64 differences between gcds).
uint32_t FindFactor(uint32_t n) {
  const TMontgomery m(n);
  for (uint32_t k = 1; k < 64; ++k) {
    const uint32_t c = k % n;
    const auto f = [&](uint32_t v) { return m.Add(m.Mul(v, v), c); };
    uint32_t y = (k + 1) % n;
    uint32_t x = y;
    uint32_t ys = y;
    uint32_t q = m.One;
    uint32_t g = 1;
    for (uint32_t r = 1; g == 1 && r < (uint32_t{1} << 24); r <<= 1) {
      x = y;
      for (uint32_t i = 0; i < r; ++i) y = f(y);
      for (uint32_t done = 0; done < r && g == 1; done += 64) {
        ys = y;
        const uint32_t steps = r - done < 64 ? r - done : 64;
        for (uint32_t i = 0; i < steps; ++i) {
          y = f(y);
          q = m.Mul(q, x > y ? x - y : y - x);
        }
        g = Gcd(q, n);
      }
    }
    if (g == n) {
      // The batch overshot: step again one difference at a time.
      do {
        ys = f(ys);
        g = Gcd(x > ys ? x - ys : ys - x, n);
      } while (g == 1);
    }
    if (g != n && g != 1) return g;
  }
  return SmallestDivisor(n);
}

// Below 67^2 the odd primes up to 61 decide primality by division alone.
constexpr uint32_t kSmallPrimeBound = 67 * 67;
static_assert(kDivisors[16].Prime == 61 && kDivisors[17].Prime == 67);

int Factorize(uint32_t n, int64_t* out, int trialCount) {
  if (n == 0) return 0;
  if (n == 1) {
    out[0] = 1;
    return 1;
  }
  int count = 0;
  const int twos = std::countr_zero(n);
  for (int i = 0; i < twos; ++i) out[count++] = 2;
  uint32_t rest = n >> twos;

  const TDivisor* d = kDivisors.data();
  const TDivisor* const end = d + trialCount;
  for (; d != end; ++d) {
    if (d->Square > rest) break;
    while (rest * d->Inverse <= d->Limit) {
      out[count++] = d->Prime;
      rest *= d->Inverse;
    }
  }
  // No prime below d->Prime divides rest, so below its square rest is 1 or prime.
  if (rest < d->Square) {
    if (rest > 1) out[count++] = rest;
    return count;
  }

  // Every factor left exceeds d->Prime and is larger than all found so far.
  const int first = count;
  uint32_t pending[kMaxFactors];
  int top = 0;
  pending[top++] = rest;
  while (top > 0) {
    const uint32_t v = pending[--top];
    // Only very small trial bounds leave cofactors that the three bases cannot judge.
    if (v < d->Square || (v < kSmallPrimeBound ? IsPrime(v) : IsPrimeOddLarge(v))) {
      int i = count++;
      for (; i > first && out[i - 1] > v; --i) out[i] = out[i - 1];
      out[i] = v;
      continue;
    }
    const uint32_t f = FindFactor(v);
    pending[top++] = f;
    pending[top++] = v / f;
  }
  return count;
}

}  // namespace

bool IsPrime(uint32_t n) {
  if (n < 2) return false;
  for (int i = -1; i < 17; ++i) {
    const uint32_t p = i < 0 ? 2 : kDivisors[static_cast<size_t>(i)].Prime;  // up to 61
    if (n % p == 0) return n == p;
  }
  return n < kSmallPrimeBound || IsPrimeOddLarge(n);
}

int FactorizeInto(uint32_t n, int64_t* out) { return Factorize(n, out, kDefaultTrialCount); }

namespace detail {
int FactorizeWithTrialCount(uint32_t n, int64_t* out, int trialCount) {
  if (trialCount < 1) trialCount = 1;
  if (trialCount > kMaxTrialCount) trialCount = kMaxTrialCount;
  return Factorize(n, out, trialCount);
}
int DefaultTrialCount() { return kDefaultTrialCount; }
}  // namespace detail

}  // namespace factor32
