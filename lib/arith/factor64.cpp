#include "factor64.h"

#include <bit>
#include <cassert>
#include <cstddef>
#include <utility>

#include "arith.h"
#include "factor32.h"
#include "ifma52.h"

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
    NInverse = arith::InverseModWord(n);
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

  // Sums and differences of residues below N (N < 2^63, so a + b cannot wrap).
  uint64_t Add(uint64_t a, uint64_t b) const {
    const uint64_t s = a + b;
    return s >= N ? s - N : s;
  }
  uint64_t Sub(uint64_t a, uint64_t b) const { return a >= b ? a - b : a - b + N; }

  uint64_t ToForm(uint64_t a) const { return Mul(a % N, R2); }

  // Lazy forms for N < 2^62: residues anywhere in [0, 2N), which drops the
  // final correction from every product (a b < 4 N^2 < N 2^64 keeps the
  // result below 2N).
  uint64_t LazyMul(uint64_t a, uint64_t b) const {
    const u128 t = static_cast<u128>(a) * b;
    const uint64_t m = static_cast<uint64_t>(t) * NInverse;
    return static_cast<uint64_t>(t >> 64) + N - static_cast<uint64_t>((static_cast<u128>(m) * N) >> 64);
  }
  uint64_t LazyAdd(uint64_t a, uint64_t b) const {
    const uint64_t s = a + b;
    return s >= 2 * N ? s - 2 * N : s;
  }
  uint64_t LazySub(uint64_t a, uint64_t b) const { return a >= b ? a - b : a - b + 2 * N; }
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
  b >>= std::countr_zero(b);
  // The next shift is read off b - a as it wraps (the same trailing zeros
  // as |b - a|), so it need not wait for the absolute value.
  int zeros = std::countr_zero(a);
  while (a != 0) {
    a >>= zeros;
    const uint64_t difference = b - a;
    zeros = std::countr_zero(difference);
    // Masks, not a branch: which of the two is larger is a coin toss.
    const uint64_t larger = uint64_t{0} - static_cast<uint64_t>(a > b);
    b = a ^ ((a ^ b) & larger);
    a = (difference ^ larger) - larger;
  }
  return b << shift;
}

namespace {

// n odd, above 41^2 and free of the primes up to 37.
bool IsPrimeMontgomery(const TMontgomery& M) {
  const uint64_t n = M.N;
  const int s = std::countr_zero(n - 1);
  const uint64_t d = (n - 1) >> s;
  // Each set with 2 is exact below its bound (Jaeschke's sets, then
  // Sinclair's seven bases for all of 2^64), and every base is below n. Base
  // 2 alone first: it turns away almost every composite at a fraction of the
  // cost. The smaller sets matter because the search's cofactors are mostly
  // below 2^40.
  static constexpr uint64_t kBase2[] = {2};
  if (!StrongProbablePrime(M, kBase2, d, s)) return false;
  if (n < UINT64_C(4759123141)) {
    static constexpr uint64_t kBases[] = {7, 61};
    return StrongProbablePrime(M, kBases, d, s);
  }
  if (n < UINT64_C(1122004669633)) {
    static constexpr uint64_t kBases[] = {13, 23, 1662803};
    return StrongProbablePrime(M, kBases, d, s);
  }
  if (n < UINT64_C(3474749660383)) {
    static constexpr uint64_t kBases[] = {3, 5, 7, 11, 13};
    return StrongProbablePrime(M, kBases, d, s);
  }
  static constexpr uint64_t kBases[] = {325, 9375, 28178, 450775, 9780504, 1795265022};
  return StrongProbablePrime(M, kBases, d, s);
}

// From kEcmFrom up a short rho walk (rounds up to kShortWalk, some 500
// steps, a quarter of a curve's cost) first takes the small factors, which
// it finds more cheaply than a curve; then curves. Below kEcmFrom every factor
// is small enough for rho alone, and an unbounded walk stays the last resort.
// The curves run on lazy residues, hence the bound 2^62.
constexpr uint64_t kShortWalk = 256;
constexpr uint64_t kEcmFrom = uint64_t{1} << 36;
constexpr uint64_t kEcmBelow = uint64_t{1} << 62;
constexpr int kEcmCurves = 60;

// Rounds of a rho walk below these share one gcd (see walk below), and
// later ones take a gcd every batch of differences. Below kEcmFrom the
// factors are small (mostly 10^3 to 2^17: what trial division leaves in the
// search's values) and meet early, so the checks come sooner and the
// overshoot stays short. Chosen by measurement.
constexpr uint64_t kFirstCheck = 64;
constexpr uint64_t kFirstCheckSmall = 16;
constexpr uint64_t kBatch = 128;
constexpr uint64_t kBatchSmall = 32;

// Pollard-Brent rho on the odd composite M.N, walking x -> x^2 + c in
// Montgomery form (the constant's form is irrelevant). The walk is one chain
// of dependent multiplications, so its latency is the cost. With Lazy
// (N < 2^61) values stay in [0, 2N) and skip the final correction: with
// a, b < 2N the high half of a*b is below N/2, so hi - mn + N + c, for
// c < N/2, lands in (0, 2N) again with no compare.
template <bool Lazy>
class TRhoWalk {
public:
  TRhoWalk(const TMontgomery& Residues, uint64_t Constant)
      : M(Residues), n(Residues.N), c(Constant), shift(Residues.N + Constant) {}

  // A divisor of n greater than 1: n itself when the walk met n (another
  // constant is needed), 0 past the round limit.
  uint64_t Find(uint64_t roundLimit) {
    uint64_t g = Walk(n < kEcmFrom ? kFirstCheckSmall : kFirstCheck, roundLimit);
    if (retry) g = Walk(1, roundLimit);
    if (g == n) g = Backtrack();
    return g;
  }

private:
  static uint64_t Dist(uint64_t a, uint64_t b) { return a > b ? a - b : b - a; }

  // a * b / 2^64 mod N plus add, add >= N. The high half and add are summed
  // while the reduction is still being multiplied, which shortens the chain.
  uint64_t LazyMul(uint64_t a, uint64_t b, uint64_t add) const {
    const u128 t = static_cast<u128>(a) * b;
    const uint64_t m = static_cast<uint64_t>(t) * M.NInverse;
    return (static_cast<uint64_t>(t >> 64) + add) - static_cast<uint64_t>((static_cast<u128>(m) * M.N) >> 64);
  }
  uint64_t Step(uint64_t v) const {
    if constexpr (Lazy) {
      return LazyMul(v, v, shift);
    } else {
      const uint64_t t = M.Mul(v, v) + c;
      return t >= n ? t - n : t;
    }
  }
  uint64_t Product(uint64_t a, uint64_t b) const {
    if constexpr (Lazy)
      return LazyMul(a, b, n);
    else
      return M.Mul(a, b);
  }

  // One walk. The first rounds are too short to pay for a gcd each, so
  // their products wait for the check at round firstCheck; if that very
  // first check meets n there is nothing to backtrack over, and Find walks
  // again checking every round. 0: past the round limit.
  uint64_t Walk(uint64_t firstCheck, uint64_t roundLimit) {
    uint64_t y = c + 1;
    uint64_t q = M.One;
    uint64_t g = 1;
    bool checked = false;
    for (uint64_t r = 1; g == 1; r <<= 1) {
      if (r > roundLimit) return 0;
      x = y;
      for (uint64_t i = 0; i < r; ++i) y = Step(y);
      if (r < firstCheck) {
        for (uint64_t i = 0; i < r; ++i) {
          y = Step(y);
          q = Product(q, Dist(x, y));
        }
        continue;
      }
      // Differences multiplied per gcd: a gcd costs about as much as 30
      // steps, and overshooting a batch costs at most the batch.
      const uint64_t batch = r < 2048 ? (n < kEcmFrom ? kBatchSmall : kBatch) : r / 16;
      for (uint64_t k = 0; k < r && g == 1; k += batch) {
        ys = y;
        const uint64_t count = r - k < batch ? r - k : batch;
        for (uint64_t i = 0; i < count; ++i) {
          y = Step(y);
          q = Product(q, Dist(x, y));
        }
        // q may be n itself in the lazy range; the gcd is then n, as for 0.
        g = Gcd(q, n);
        retry = g == n && !checked && firstCheck > 1;
        checked = true;
      }
    }
    return g;
  }

  // The batch overshot: walks it again in short runs, then one difference
  // at a time inside the run that meets.
  uint64_t Backtrack() {
    constexpr int kRun = 32;
    for (;;) {
      uint64_t z = ys;
      uint64_t p = M.One;
      for (int i = 0; i < kRun; ++i) {
        z = Step(z);
        p = Product(p, Dist(x, z));
      }
      if (Gcd(p, n) != 1) break;
      ys = z;
    }
    uint64_t g = 1;
    do {
      ys = Step(ys);
      g = Gcd(Dist(x, ys), n);
    } while (g == 1);
    return g;
  }

  const TMontgomery& M;
  const uint64_t n;
  const uint64_t c;
  const uint64_t shift;
  uint64_t x = 0;   // the walk's value at the start of the current round
  uint64_t ys = 0;  // its value at the start of the current batch
  bool retry = false;
};

template <bool Lazy>
uint64_t FindFactorMontgomery(const TMontgomery& M, uint64_t roundLimit) {
  for (uint64_t c = 1;; ++c) {
    const uint64_t g = TRhoWalk<Lazy>(M, c).Find(roundLimit);
    if (g != M.N) return g;
  }
}

// Lenstra's elliptic curve method on Montgomery curves B y^2 = x^3 + A x^2 + x,
// x-only in projective (X : Z) form. Its cost grows with the size of the
// factor it finds far more slowly than rho's square root, so it takes over
// once a short rho walk has missed the small factors.

// Stage 1 multiplies by every prime power up to kEcmB1; stage 2 catches one
// more prime up to kEcmB2, met by baby steps j Q (j < kEcmD / 2, prime to
// kEcmD) against giant steps i kEcmD Q. kEcmD / 2 < kEcmB1 keeps every stage-2
// prime off the point at infinity (i >= 1).
constexpr int kEcmB1 = 85;
constexpr int kEcmB2 = 2500;
constexpr int kEcmD = 120;
constexpr int kEcmBabyCount = 16;  // numbers below 60 prime to 120
constexpr int kEcmGiantCount = (kEcmB2 + kEcmD / 2) / kEcmD;

struct TEcmPlan {
  uint64_t Chunks[4] = {};  // the stage-1 multiplier, in factors below 2^63
  int ChunkCount = 0;
  int Babies[kEcmBabyCount] = {};
  // Bit k of Pairs[i - 1]: i D - Babies[k] or i D + Babies[k] is a prime in (B1, B2].
  uint32_t Pairs[kEcmGiantCount] = {};
};

constexpr TEcmPlan MakeEcmPlan() {
  bool composite[kEcmB2 + kEcmD] = {};
  for (int i = 2; i * i < kEcmB2 + kEcmD; ++i)
    if (!composite[i])
      for (int j = i * i; j < kEcmB2 + kEcmD; j += i) composite[j] = true;
  const auto isPrime = [&](int x) { return x >= 2 && !composite[x]; };
  TEcmPlan plan;
  u128 chunk = 1;
  for (int p = 2; p <= kEcmB1; ++p) {
    if (!isPrime(p)) continue;
    uint64_t power = static_cast<uint64_t>(p);
    while (power * static_cast<uint64_t>(p) <= kEcmB1) power *= static_cast<uint64_t>(p);
    if (chunk * power >= (static_cast<u128>(1) << 63)) {
      plan.Chunks[plan.ChunkCount++] = static_cast<uint64_t>(chunk);
      chunk = 1;
    }
    chunk *= power;
  }
  plan.Chunks[plan.ChunkCount++] = static_cast<uint64_t>(chunk);
  int count = 0;
  for (int j = 1; j < kEcmD / 2; j += 2)
    if (j % 3 != 0 && j % 5 != 0) plan.Babies[count++] = j;
  for (int i = 1; i <= kEcmGiantCount; ++i)
    for (int k = 0; k < kEcmBabyCount; ++k) {
      const int below = i * kEcmD - plan.Babies[k];
      const int above = i * kEcmD + plan.Babies[k];
      const auto inStage2 = [&](int q) { return q > kEcmB1 && q <= kEcmB2 && isPrime(q); };
      if (inStage2(below) || inStage2(above)) plan.Pairs[i - 1] |= uint32_t{1} << k;
    }
  return plan;
}

constexpr TEcmPlan kEcmPlan = MakeEcmPlan();

struct TXPoint {
  uint64_t X;
  uint64_t Z;
};

// One curve. (A + 2) / 4 is held as the fraction Num / Den, which saves an
// inverse modulo n for one more product per doubling.
struct TEcmCurve {
  const TMontgomery& M;
  uint64_t Num;
  uint64_t Den;

  TXPoint Double(TXPoint p) const {
    const uint64_t a = M.LazyAdd(p.X, p.Z);
    const uint64_t b = M.LazySub(p.X, p.Z);
    const uint64_t aa = M.LazyMul(a, a);
    const uint64_t bb = M.LazyMul(b, b);
    const uint64_t t = M.LazySub(aa, bb);
    const uint64_t bd = M.LazyMul(bb, Den);
    return {M.LazyMul(aa, bd), M.LazyMul(t, M.LazyAdd(bd, M.LazyMul(Num, t)))};
  }

  // p + q from p - q; fails only where p and q meet modulo a factor, which
  // then shows in the final gcd.
  TXPoint Sum(TXPoint p, TXPoint q, TXPoint diff) const {
    const uint64_t u = M.LazyMul(M.LazySub(p.X, p.Z), M.LazyAdd(q.X, q.Z));
    const uint64_t v = M.LazyMul(M.LazyAdd(p.X, p.Z), M.LazySub(q.X, q.Z));
    const uint64_t s = M.LazyAdd(u, v);
    const uint64_t d = M.LazySub(u, v);
    return {M.LazyMul(diff.Z, M.LazyMul(s, s)), M.LazyMul(diff.X, M.LazyMul(d, d))};
  }

  // k p by the Montgomery ladder. A ladder step doubles one point and adds
  // both; written level by level, its twelve products share sums and the
  // three levels of latency overlap instead of forming one long chain.
  TXPoint Multiply(TXPoint p, uint64_t k) const {
    TXPoint r0 = p;
    TXPoint r1 = Double(p);
    for (int bit = 62 - std::countl_zero(k); bit >= 0; --bit) {
      // Swap so that r0 is the point doubled, without a branch on k.
      const uint64_t mask = uint64_t{0} - ((k >> bit) & 1);
      uint64_t tx = (r0.X ^ r1.X) & mask;
      uint64_t tz = (r0.Z ^ r1.Z) & mask;
      r0.X ^= tx, r1.X ^= tx, r0.Z ^= tz, r1.Z ^= tz;
      const uint64_t a = M.LazyAdd(r0.X, r0.Z);
      const uint64_t b = M.LazySub(r0.X, r0.Z);
      const uint64_t c = M.LazyAdd(r1.X, r1.Z);
      const uint64_t d = M.LazySub(r1.X, r1.Z);
      const uint64_t aa = M.LazyMul(a, a);
      const uint64_t bb = M.LazyMul(b, b);
      const uint64_t u = M.LazyMul(b, c);
      const uint64_t v = M.LazyMul(a, d);
      const uint64_t t = M.LazySub(aa, bb);
      const uint64_t s = M.LazyAdd(u, v);
      const uint64_t e = M.LazySub(u, v);
      const uint64_t bd = M.LazyMul(bb, Den);
      const uint64_t nt = M.LazyMul(Num, t);
      const uint64_t ss = M.LazyMul(s, s);
      const uint64_t ee = M.LazyMul(e, e);
      r0 = {M.LazyMul(aa, bd), M.LazyMul(t, M.LazyAdd(bd, nt))};
      r1 = {M.LazyMul(p.Z, ss), M.LazyMul(p.X, ee)};
      tx = (r0.X ^ r1.X) & mask;
      tz = (r0.Z ^ r1.Z) & mask;
      r0.X ^= tx, r1.X ^= tx, r0.Z ^= tz, r1.Z ^= tz;
    }
    return r0;
  }
};

// One curve of Suyama's family (group order a multiple of 12) for sigma >= 6.
// Returns a proper factor of M.N, or 0.
uint64_t EcmCurve(const TMontgomery& M, uint64_t sigma) {
  const uint64_t n = M.N;
  const uint64_t s = M.ToForm(sigma);
  const uint64_t u = M.LazySub(M.LazyMul(s, s), M.ToForm(5));
  const uint64_t v = M.LazyAdd(M.LazyAdd(s, s), M.LazyAdd(s, s));
  const uint64_t u3 = M.LazyMul(M.LazyMul(u, u), u);
  const uint64_t vu = M.LazySub(v, u);
  // (A + 2) / 4 = (v - u)^3 (3u + v) / (16 u^3 v); the point is (u^3 : v^3).
  const uint64_t threeUPlusV = M.LazyAdd(M.LazyAdd(M.LazyAdd(u, u), u), v);
  const uint64_t num = M.LazyMul(M.LazyMul(M.LazyMul(vu, vu), vu), threeUPlusV);
  uint64_t den = M.LazyMul(u3, v);
  for (int i = 0; i < 4; ++i) den = M.LazyAdd(den, den);
  const TEcmCurve curve{M, num, den};

  TXPoint q{u3, M.LazyMul(M.LazyMul(v, v), v)};
  for (int i = 0; i < kEcmPlan.ChunkCount; ++i) q = curve.Multiply(q, kEcmPlan.Chunks[i]);
  uint64_t g = Gcd(q.Z, n);
  if (g != 1) return g != n ? g : 0;

  // Stage 2: i D Q and j Q share x modulo p exactly when (i D +- j) Q is the
  // point at infinity there. Their cross product Xg Zj - Xj Zg is taken as
  // (Xg - Xj)(Zg + Zj) - Xg Zg + Xj Zj, one product per pair once every
  // point's X Z is known.
  TXPoint odd[kEcmD / 4];  // odd[j / 2] = j Q for odd j
  uint64_t oddXZ[kEcmD / 4];
  const TXPoint q2 = curve.Double(q);
  odd[0] = q;
  odd[1] = curve.Sum(q2, q, q);
  for (int j = 2; j < kEcmD / 4; ++j) odd[j] = curve.Sum(odd[j - 1], q2, odd[j - 2]);
  for (int j = 0; j < kEcmD / 4; ++j) oddXZ[j] = M.LazyMul(odd[j].X, odd[j].Z);
  const TXPoint step = curve.Multiply(q, kEcmD);
  TXPoint previous = step;
  TXPoint giant = step;
  // Two running products halve the chain of dependent multiplications.
  uint64_t acc = M.One;
  uint64_t other = M.One;
  for (int i = 1; i <= kEcmGiantCount; ++i) {
    if (i == 2) {
      giant = curve.Double(step);
    } else if (i > 2) {
      const TXPoint next = curve.Sum(giant, step, previous);
      previous = giant;
      giant = next;
    }
    const uint64_t giantXZ = M.LazyMul(giant.X, giant.Z);
    for (uint32_t pairs = kEcmPlan.Pairs[i - 1]; pairs != 0; pairs &= pairs - 1) {
      const int j = kEcmPlan.Babies[std::countr_zero(pairs)] / 2;
      const uint64_t cross = M.LazyMul(M.LazySub(giant.X, odd[j].X), M.LazyAdd(giant.Z, odd[j].Z));
      acc = M.LazyMul(acc, M.LazyAdd(M.LazySub(cross, giantXZ), oddXZ[j]));
      std::swap(acc, other);
    }
  }
  g = Gcd(M.LazyMul(acc, other), n);
  return g != 1 && g != n ? g : 0;
}

// A proper factor of the odd composite M.N from up to curves curves, or 0.
uint64_t EcmFindFactor(const TMontgomery& M, int curves) {
  for (int i = 0; i < curves; ++i) {
    const uint64_t d = EcmCurve(M, 6 + static_cast<uint64_t>(i));
    if (d != 0) return d;
  }
  return 0;
}

// A proper factor of the odd composite M.N; with a round limit, 0 once the
// walks grow past it.
uint64_t FindFactorMontgomery(const TMontgomery& M, uint64_t roundLimit = UINT64_MAX) {
  return M.N < (uint64_t{1} << 61) ? FindFactorMontgomery<true>(M, roundLimit)
                                   : FindFactorMontgomery<false>(M, roundLimit);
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

uint64_t EcmFactor(uint64_t n, int curves) {
  assert(n % 2 == 1 && n > 3 && n < kEcmBelow);
  return EcmFindFactor(TMontgomery(n), curves);
}

namespace {

// A divisor of the odd composite M.N > 2^32 other than 1 and M.N.
uint64_t ScalarFactorOf(const TMontgomery& M) {
  uint64_t d = 0;
  if (M.N >= kEcmFrom && M.N < kEcmBelow) {
    d = FindFactorMontgomery(M, kShortWalk);
    if (d == 0) d = EcmFindFactor(M, kEcmCurves);
  }
  return d != 0 ? d : FindFactorMontgomery(M);
}

// 0 where the odd x > 2^32 is prime, else a divisor other than 1 and x. The
// vector lanes test and split a value in their range for well under half
// what the scalar chains cost.
uint64_t FactorOrZeroIfPrime(uint64_t x) {
  if (x > ifma52::kAbove && x < ifma52::kBelow && ifma52::Available()) {
    if (ifma52::IsPrime(x)) return 0;
    if (const uint64_t d = ifma52::FindFactor(x)) return d;
    return ScalarFactorOf(TMontgomery(x));
  }
  const TMontgomery M(x);
  return IsPrimeMontgomery(M) ? 0 : ScalarFactorOf(M);
}

}  // namespace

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
    if (x <= UINT32_MAX) {
      // 32-bit arithmetic is much quicker for the test and the search.
      int64_t small[factor32::kMaxFactors];
      const int k = factor32::FactorizeInto(static_cast<uint32_t>(x), small);
      for (int i = 0; i < k; ++i) out[count++] = static_cast<uint64_t>(small[i]);
      continue;
    }
    const uint64_t d = FactorOrZeroIfPrime(x);
    if (d == 0) {
      out[count++] = x;
      continue;
    }
    pending[top++] = d;
    pending[top++] = x / d;
  }
  return count;
}

}  // namespace factor64
