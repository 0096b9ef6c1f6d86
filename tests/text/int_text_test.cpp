#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "int_text.h"
#include "value_limit.h"
#include "vcl_base.h"

namespace {

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

struct ReadCase {
  const char* Text;
  std::optional<int64_t> Expected;
};

TEST(TryReadInt, ReadsTheBoxSyntaxAndRejectsEverythingElse) {
  const ReadCase Cases[] = {
      {"0", 0},
      {"10000", 10000},
      {"-42", -42},
      {"+7", 7},
      {"007", 7},
      {"   12", 12},
      {"-9223372036854775808", kMin},
      {"9223372036854775807", kMax},
      {"$ff", 255},
      {"$FF", 255},
      {"0x10", 16},
      {"0X1a", 26},
      {"-$10", -16},
      {"+0x10", 16},
      {"$FFFFFFFFFFFFFFFF", -1},
      {"$8000000000000000", kMin},
      {"-$8000000000000000", kMin},
      {"$7FFFFFFFFFFFFFFF", kMax},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"--5", std::nullopt},
      {"+-5", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"12 ", std::nullopt},
      {"1 2", std::nullopt},
      {"\t12", std::nullopt},
      {"12a", std::nullopt},
      {"$", std::nullopt},
      {"0x", std::nullopt},
      {"$10000000000000000", std::nullopt},  // 17 hex digits
      {"$fg", std::nullopt},
      {"- 5", std::nullopt},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(TryReadInt(C.Text), C.Expected) << '"' << C.Text << '"';
    EXPECT_EQ(ReadIntOrZero(C.Text), C.Expected.value_or(0)) << '"' << C.Text << '"';
  }
}

TEST(IntToStr, PlainDecimalRoundTrips) {
  for (int64_t V : {int64_t{0}, int64_t{-5}, int64_t{284}, kMin, kMax}) {
    const std::string S = IntToStr(V);
    EXPECT_EQ(S, std::to_string(V));
    EXPECT_EQ(TryReadInt(S), V);
  }
}

TEST(Low32, KeepsTheLowWordAsASignedCount) {
  EXPECT_EQ(Low32(10), 10);
  EXPECT_EQ(Low32(-1), -1);
  EXPECT_EQ(Low32(int64_t{1} << 32), 0);
  EXPECT_EQ(Low32((int64_t{1} << 32) + 28), 28);
  EXPECT_EQ(Low32(0xFFFFFFFFLL), -1);
  EXPECT_EQ(Low32(kMin), 0);
}

TEST(ValueLimitForExponent, PowersOfTenTruncated) {
  EXPECT_EQ(ValueLimitForExponent(0), 1);
  EXPECT_EQ(ValueLimitForExponent(3), 1000);
  EXPECT_EQ(ValueLimitForExponent(9), 1000000000);
  EXPECT_EQ(ValueLimitForExponent(18), 1000000000000000000);
  EXPECT_EQ(ValueLimitForExponent(-1), 0);
  EXPECT_EQ(ValueLimitForExponent(-4932), 0);
  // Only the low 32 bits count.
  EXPECT_EQ(ValueLimitForExponent((int64_t{1} << 32) + 2), 100);
  EXPECT_EQ(ValueLimitForExponent(-(int64_t{1} << 32) + 5), 100000);
}

TEST(ValueLimitForExponent, OutOfRangeRaisesTheFloatingPointErrors) {
  try {
    (void)ValueLimitForExponent(-4933);
    FAIL() << "no exception";
  } catch (const EOverflow& E) {
    EXPECT_EQ(E.Message, "Floating point overflow");
  }
  EXPECT_THROW((void)ValueLimitForExponent(-5000), EOverflow);
  EXPECT_THROW((void)ValueLimitForExponent(4933), EOverflow);
  EXPECT_THROW((void)ValueLimitForExponent(-(int64_t{1} << 32) + 4933), EOverflow);
  try {
    (void)ValueLimitForExponent(-(int64_t{1} << 32) + 19);
    FAIL() << "no exception";
  } catch (const EInvalidOp& E) {
    EXPECT_EQ(E.Message, "Invalid floating point operation");
  }
}

}  // namespace
