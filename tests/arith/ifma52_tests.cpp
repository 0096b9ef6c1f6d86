#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "factor64.h"
#include "ifma52.h"

namespace {

class Ifma52 : public ::testing::Test {
protected:
  void SetUp() override {
    if (!ifma52::Available()) GTEST_SKIP() << "no AVX-512 IFMA here";
  }
};

// The strong pseudoprimes that fool the smaller base sets (to 2, 7 and 61; to
// 2, 13, 23 and 1662803; to 2 through 13), squares and products of primes
// just past the trial primes, and the ends of the range; each against
// factor64's test.
TEST_F(Ifma52, IsPrimeAgreesOnHardAndRandomValues) {
  std::vector<uint64_t> Cases = {UINT64_C(4759123141), UINT64_C(1122004669633), UINT64_C(3474749660383),
                                 UINT64_C(32771) * 32771 * 5,  UINT64_C(65537) * 65537,
                                 UINT64_C(32771) * UINT64_C(2147483647), ifma52::kAbove + 1, ifma52::kBelow - 1};
  std::mt19937_64 Random(52);
  for (int I = 0; I < 200000; ++I)
    Cases.push_back((ifma52::kAbove + Random() % (ifma52::kBelow - ifma52::kAbove)) | 1);
  int Primes = 0;
  for (const uint64_t N : Cases) {
    ASSERT_EQ(ifma52::IsPrime(N), factor64::IsPrime(N)) << N;
    Primes += factor64::IsPrime(N);
  }
  EXPECT_GT(Primes, 5000);
}

// Products of two primes from 2^15 up, of every size the range holds,
// squares among them: the factor found divides, and the walks seldom fail.
TEST_F(Ifma52, FindFactorSplitsProductsOfTwoPrimes) {
  std::mt19937_64 Random(47);
  const auto PrimeNear = [](uint64_t X) {
    X |= 1;
    while (!factor64::IsPrime(X)) X += 2;
    return X;
  };
  int Failed = 0;
  const int Count = 3000;
  for (int I = 0; I < Count; ++I) {
    const int Bits = 33 + I % 14;  // the product's size
    const uint64_t P = PrimeNear(32768 + Random() % ((uint64_t{1} << (Bits / 2)) - 32768));
    const uint64_t Q = I % 100 == 0 ? P : PrimeNear(std::max<uint64_t>(P, (uint64_t{1} << Bits) / P));
    const uint64_t N = P * Q;
    if (N <= ifma52::kAbove || N >= ifma52::kBelow) continue;
    const uint64_t F = ifma52::FindFactor(N);
    if (F == 0) {
      ++Failed;
      continue;
    }
    ASSERT_TRUE(F == P || F == Q) << N << " gave " << F;
  }
  EXPECT_LT(Failed, Count / 50);
}

}  // namespace
