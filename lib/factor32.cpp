#include "factor32.h"

#include <array>
#include <bit>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace factor32 {
namespace {

// Odd primes in blocks of kBlock, each with p^-1 mod 2^32 and
// floor((2^32-1)/p): m is a multiple of p exactly when m * Inverse <= Limit
// (mod 2^32), and then m * Inverse is m / p. A block is tested as a whole
// (two primes to a vector product), and only a block with a hit is walked
// prime by prime. Each entry takes 64 bits so that the vector multiply,
// which reads the low halves, finds the values in place; SignedLimit is
// Limit - 2^31, for a signed vector compare.
constexpr int kBlock = 8;
static_assert(detail::kMaxTrialCount % kBlock == 0 && detail::kMaxTrialCount % 2 == 0);
constexpr int kTableSize = detail::kMaxTrialCount + 2;  // the first prime not tried, and one for an even size

struct alignas(16) TTrialTable {  // every 64-bit block starts 16-aligned
  uint64_t Inverse[kTableSize];
  uint64_t SignedLimit[kTableSize];
  uint32_t Limit[kTableSize];
  uint32_t Prime[kTableSize];
  uint32_t Square[kTableSize];
};

constexpr TTrialTable MakeTrialTable() {
  TTrialTable table{};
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
    const auto i = static_cast<size_t>(count++);
    table.Inverse[i] = inverse;
    table.Limit[i] = UINT32_MAX / p;
    table.SignedLimit[i] = table.Limit[i] ^ 0x80000000u;
    table.Prime[i] = p;
    table.Square[i] = p * p;
  }
  return table;
}

constexpr TTrialTable kTrial = MakeTrialTable();

constexpr int CountBelow(uint32_t bound) {
  int count = 0;
  while (count < detail::kMaxTrialCount && kTrial.Prime[static_cast<size_t>(count)] < bound) ++count;
  return (count + kBlock - 1) / kBlock * kBlock;
}
constexpr int kDefaultTrialCount = CountBelow(kTrialBound);
static_assert(kDefaultTrialCount >= kBlock && kDefaultTrialCount <= detail::kMaxTrialCount);

// Whether some prime of the block from b divides rest.
inline bool BlockHit(uint32_t rest, int b) {
#if defined(__SSE2__)
  const __m128i r = _mm_set1_epi32(static_cast<int>(rest));
  const __m128i sign = _mm_set1_epi32(INT32_MIN);
  const auto* inverse = reinterpret_cast<const __m128i*>(kTrial.Inverse + b);
  const auto* limit = reinterpret_cast<const __m128i*>(kTrial.SignedLimit + b);
  // Lanes 0 and 2 of each compare: all ones where the product exceeds the limit.
  __m128i above = _mm_set1_epi32(-1);
  for (int k = 0; k < kBlock / 2; ++k) {
    const __m128i product = _mm_xor_si128(_mm_mul_epu32(r, _mm_loadu_si128(inverse + k)), sign);
    above = _mm_and_si128(above, _mm_cmpgt_epi32(product, _mm_loadu_si128(limit + k)));
  }
  return (_mm_movemask_epi8(above) & 0x0F0F) != 0x0F0F;
#else
  unsigned hit = 0;
  for (int j = b; j < b + kBlock; ++j) hit |= rest * static_cast<uint32_t>(kTrial.Inverse[j]) <= kTrial.Limit[j];
  return hit != 0;
#endif
}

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
static_assert(kTrial.Prime[16] == 61 && kTrial.Prime[17] == 67);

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

  // Before each block: if its first prime squared exceeds rest, rest is 1
  // or prime.
  int b = 0;
  for (; b < trialCount; b += kBlock) {
    if (kTrial.Square[b] > rest) break;
    if (!BlockHit(rest, b)) continue;
    for (int j = b; j < b + kBlock; ++j) {
      const auto inverse = static_cast<uint32_t>(kTrial.Inverse[j]);
      while (rest * inverse <= kTrial.Limit[j]) {
        out[count++] = kTrial.Prime[j];
        rest *= inverse;
      }
    }
  }
  // No prime below the first of block b divides rest.
  const uint32_t square = kTrial.Square[b];
  if (rest < square) {
    if (rest > 1) out[count++] = rest;
    return count;
  }

  // Every factor left exceeds the primes tried, so all found so far.
  const int first = count;
  uint32_t pending[kMaxFactors];
  int top = 0;
  pending[top++] = rest;
  while (top > 0) {
    const uint32_t v = pending[--top];
    // Only very small trial bounds leave cofactors that the three bases cannot judge.
    if (v < square || (v < kSmallPrimeBound ? IsPrime(v) : IsPrimeOddLarge(v))) {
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
    const uint32_t p = i < 0 ? 2 : kTrial.Prime[static_cast<size_t>(i)];  // up to 61
    if (n % p == 0) return n == p;
  }
  return n < kSmallPrimeBound || IsPrimeOddLarge(n);
}

int FactorizeInto(uint32_t n, int64_t* out) { return Factorize(n, out, kDefaultTrialCount); }

namespace detail {
int FactorizeWithTrialCount(uint32_t n, int64_t* out, int trialCount) {
  trialCount = (trialCount + kBlock - 1) / kBlock * kBlock;
  if (trialCount < kBlock) trialCount = kBlock;
  if (trialCount > kMaxTrialCount) trialCount = kMaxTrialCount;
  return Factorize(n, out, trialCount);
}
int DefaultTrialCount() { return kDefaultTrialCount; }
}  // namespace detail

}  // namespace factor32
