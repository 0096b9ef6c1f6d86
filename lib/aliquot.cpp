#include "aliquot.h"

#include <cstdint>

#include "factor32.h"
#include "u_primes.h"

namespace {
__extension__ typedef unsigned __int128 u128;
constexpr u128 kMax = INT64_MAX;
}  // namespace

int64_t AliquotSumFromFactors(int64_t n, const int64_t* factors, int count) {
  if (n < 1 || count < 1) return 0;
  // sigma(n) is the product over p^e of 1 + p + ... + p^e. Each p^e divides
  // n, so every term stays below 2^64 and a product of two terms below 2^128.
  u128 sigma = 1;
  int i = 0;
  while (i < count) {
    const auto p = static_cast<uint64_t>(factors[i]);
    if (p == 1) {
      ++i;
      continue;
    }
    u128 power = 1;
    u128 term = 1;
    while (i < count && static_cast<uint64_t>(factors[i]) == p) {
      power *= p;
      term += power;
      ++i;
    }
    sigma *= term;
    if (sigma > kMax) return 0;
  }
  return static_cast<int64_t>(sigma) - n;
}

int64_t ASum(int64_t n) {
  GlobalPrimes->Factorize(n);
  return AliquotSumFromFactors(n, GlobalPrimes->FactorList.data() + 1, GlobalPrimes->FactorCount);
}

int64_t AliquotSum(int64_t n) {
  // The search's chains live mostly below 2^32, where the divisor sum can be
  // gathered while factoring, with no factor list to walk afterwards.
  if (n >= 1 && n <= INT64_C(0xFFFFFFFF))
    return static_cast<int64_t>(factor32::DivisorSum(static_cast<uint32_t>(n))) - n;
  int64_t factors[TPrimes::kMaxFactors];
  const int count = GlobalPrimes->FactorizeInto(n, factors);
  return AliquotSumFromFactors(n, factors, count);
}
