#include "leaf_wheel.h"

#include <bit>

#include "arith.h"
#include "divisor_sum_is.h"

namespace leaf_wheel {
namespace {

constexpr uint64_t kOddPrimes[3] = {3, 5, 7};

__extension__ typedef unsigned __int128 u128;

}  // namespace

// Y = 2^k Q R' with Q the product of the powers of 3, 5 and 7 in Y, R'
// free of the primes below 11. sigma is multiplicative, sigma(2^k) / 2^k =
// 2 - 2^-k and (1 + 1/q) <= sigma(q^e) / q^e < q / (q - 1); k is known
// exactly when Y mod 16 is not 0, else k >= 4. S / Y = D (P + 1) / (C P + D)
// rises with P towards D / C (C < D), so the leaf's least prime bounds it
// below and D / C above, for all its primes at once.
TLeafJudge::TLeafJudge(const TLeafShape& Leaf) {
  for (uint64_t R = 1; R < 16; R += 2) {
    const uint64_t Y16 = (Leaf.C % 16 * R + Leaf.D % 16) % 16;
    TwosOf_[R / 2] = static_cast<uint8_t>(Y16 == 0 ? kUnknownTwos : std::countr_zero(Y16));
  }
  for (size_t I = 0; I < 3; ++I) {
    const uint64_t Q = kOddPrimes[I];
    for (uint64_t R = 0; R < Q; ++R) {
      if ((Leaf.C % Q * R + Leaf.D % Q) % Q == 0) Divides_[I] |= static_cast<uint8_t>(1u << R);
      if (Leaf.D % Q * ((R + 1) % Q) % Q == 0) SumDivides_[I] |= static_cast<uint8_t>(1u << R);
    }
  }
  // The margins cover the rounding of both sides.
  const double RestMost = MostAbundance(11, 3, Leaf.YMost) * (1 + 1e-12);
  const long double Least = static_cast<long double>(Leaf.D) * static_cast<long double>(Leaf.PLeast + 1) /
                            (static_cast<long double>(Leaf.C) * static_cast<long double>(Leaf.PLeast) +
                             static_cast<long double>(Leaf.D));
  const auto LeastBelow = static_cast<double>(Least * (1 - 1e-12L));
  for (int Twos = 0; Twos <= kUnknownTwos; ++Twos)
    for (unsigned Odd = 0; Odd < 8; ++Odd) {
      Bounds_[Twos][Odd] = Bound(Leaf, Twos, Odd, RestMost, LeastBelow);
      Needs_.Of[Twos][Odd] = Need(Leaf, Twos, Odd, LeastBelow);
    }
}

// Above sigma(2^k Q) / (2^k Q) for Q made of the primes 3, 5 and 7 that Odd
// names: sigma(2^k) / 2^k = 2 - 2^-k, below 2 for every k, and sigma(q^e) /
// q^e < q / (q - 1).
double TLeafJudge::SmallMost(int Twos, unsigned Odd) {
  double Most = Twos != kUnknownTwos
                    ? static_cast<double>((uint64_t{2} << Twos) - 1) / static_cast<double>(uint64_t{1} << Twos)
                    : 2.0;
  for (size_t I = 0; I < 3; ++I)
    if ((Odd >> I & 1) != 0) Most *= static_cast<double>(kOddPrimes[I]) / static_cast<double>(kOddPrimes[I] - 1);
  return Most;
}

// The least Need for which sigma(Y) / Y stays below Least once R' has none
// of the first Need primes from 11: by a binary search, as the bound only
// falls as the primes grow.
uint8_t TLeafJudge::Need(const TLeafShape& Leaf, int Twos, unsigned Odd, double Least) {
  const double Most = SmallMost(Twos, Odd);
  const auto Settles = [&](unsigned Count) {
    const size_t Index = 3 + Count;  // 11 is the odd prime at place 3
    const uint64_t Prime = arith::kSmallOddDivisors.Divisors[Index].Prime;
    return Least >= Most * MostAbundance(Prime, Index, Leaf.YMost) * (1 + 1e-12);
  };
  if (!Settles(kNoNeed - 1)) return kNoNeed;
  unsigned Lo = 0, Hi = kNoNeed - 1;  // Settles(Hi); the answer is in Lo .. Hi
  while (Lo < Hi) {
    const unsigned Mid = (Lo + Hi) / 2;
    if (Settles(Mid)) Hi = Mid;
    else Lo = Mid + 1;
  }
  return static_cast<uint8_t>(Lo);
}

// Twos: the power of two in Y (kUnknownTwos: 4 or more); Odd: which of 3,
// 5 and 7 divide it, one bit each.
TVerdict TLeafJudge::Bound(const TLeafShape& Leaf, int Twos, unsigned Odd, double RestMost, double Least) {
  uint64_t Num = (uint64_t{2} << Twos) - 1, Den = uint64_t{1} << Twos;
  for (size_t I = 0; I < 3; ++I) {
    if ((Odd >> I & 1) == 0) continue;
    Num *= kOddPrimes[I] + 1;
    Den *= kOddPrimes[I];
  }
  // sigma(Y) >= (Num / Den) Y and S < (D / C) Y.
  if (u128{Num} * Leaf.C >= u128{Leaf.D} * Den) return TVerdict::Above;
  // sigma(Y) / Y < SmallMost times the bound for a rest free of the primes
  // below 11, and S / Y >= Least.
  if (Least >= SmallMost(Twos, Odd) * RestMost) return TVerdict::Below;
  return TVerdict::May;
}

inline TVerdict TLeafJudge::At(unsigned R16, unsigned R3, unsigned R5, unsigned R7) const {
  const int Twos = TwosOf_[R16];
  const unsigned Odd = (Divides_[0] >> R3 & 1) | (Divides_[1] >> R5 & 1) << 1 | (Divides_[2] >> R7 & 1) << 2;
  const TVerdict Verdict = Bounds_[Twos][Odd];
  if (Verdict != TVerdict::May) return Verdict;
  // sigma(2^k) = 2^(k+1) - 1, that is 3, 7 or 15 for k = 1, 2, 3, divides
  // sigma(Y); S = D (P + 1).
  const bool By3 = SumDivides_[0] >> R3 & 1, By5 = SumDivides_[1] >> R5 & 1, By7 = SumDivides_[2] >> R7 & 1;
  if ((Twos == 1 && !By3) || (Twos == 2 && !By7) || (Twos == 3 && !(By3 && By5))) return TVerdict::Indivisible;
  return TVerdict::May;
}

TVerdict TLeafJudge::operator()(uint32_t Residue) const {
  return At(Residue % 16 / 2, Residue % 3, Residue % 5, Residue % 7);
}

TMask TLeafJudge::Mask() const {
  TMask Mask{};
  unsigned Slot = 0;  // in the order of detail::SlotFor
  for (unsigned R16 = 0; R16 < 8; ++R16)
    for (unsigned R3 = 1; R3 < 3; ++R3)
      for (unsigned R5 = 1; R5 < 5; ++R5)
        for (unsigned R7 = 1; R7 < 7; ++R7, ++Slot)
          if (At(R16, R3, R5, R7) == TVerdict::May) Mask[Slot >> 6] |= uint64_t{1} << (Slot & 63);
  Mask[detail::kPassSlot >> 6] |= uint64_t{1} << (detail::kPassSlot & 63);
  return Mask;
}

}  // namespace leaf_wheel
