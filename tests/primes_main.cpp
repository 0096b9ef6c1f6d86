// gtest main for suites that need the prime table: set up once around all tests.
#include <gtest/gtest.h>

#include "u_primes.h"

namespace {

class PrimesEnvironment : public ::testing::Environment {
public:
  void SetUp() override { u_primes::Initialization(); }
  void TearDown() override { u_primes::Finalization(); }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new PrimesEnvironment);
  return RUN_ALL_TESTS();
}
