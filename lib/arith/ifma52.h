// Miller-Rabin and Pollard rho on the eight 64-bit lanes of an AVX-512
// register, with its 52-bit multiply-adds (IFMA) doing Montgomery products
// modulo one odd n. The lanes hold seven bases at once, or 24 rho walks in
// three registers, where factor64 runs one chain of scalar products
// after another: about 2.4 times as fast on the rests the trial sum leaves
// (2^32 to 2^47, no prime factor below 2^15). factor64 hands it the values
// in its range. No state; safe to call from many threads.
#pragma once

#include <cstdint>

namespace ifma52 {

// Whether the processor has the lanes (AVX-512 F and IFMA).
bool Available();

// The range both functions take: odd n with kAbove < n < kBelow. Below
// 2^47, products of lazy residues (below 2n) keep their quotient below n.
inline constexpr uint64_t kAbove = uint64_t{1} << 32;
inline constexpr uint64_t kBelow = uint64_t{1} << 47;

// Whether n is prime, exactly: strong probable prime to Sinclair's seven
// bases, which no composite below 2^64 passes. Needs Available().
bool IsPrime(uint64_t n);

// A divisor of the odd composite n other than 1 and n, or 0 where every
// walk met n at once (a few in a thousand; the caller factors another way).
// Needs Available().
uint64_t FindFactor(uint64_t n);

}  // namespace ifma52
