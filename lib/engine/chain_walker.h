// Follows one start value's chain to learn whether it reports a cycle, with
// a worker's sieve of the divisor sums of its chunk and, where the search
// keeps them, the marks of start values proven off every cycle.
//
// A cycle is reported, in one thread, from its smallest member at or above
// From; since cycles are disjoint, that alone decides it. So a start value
// needs only its own chain, and chunks need nothing from one another.
//
// A mark says a value lies on no cycle the search can report (one of at
// most the maximum length, with every member in 2..ValueLimit). Every value
// on a cycle's chain is a member of it, so a chain that meets a marked
// value, or leaves the range, or circles a loop without its start, proves
// its start and every value before off as well. Marks only ever spare work:
// a start value found marked would have reported nothing anyway, so the
// lines never depend on which worker marked what first.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "aliquot.h"
#include "arith.h"
#include "chunk_source.h"
#include "divisor_sum_is.h"
#include "engine.h"
#include "sigma_sieve.h"
#include "start_marks.h"

// What ends a search early: the caller's stop, or a failure of its own.
class TStopSignal {
public:
  explicit TStopSignal(const std::atomic<bool>* Asked) : Asked_(Asked) {}
  bool Raised() const {
    return Own_.load(std::memory_order_relaxed) ||
           (Asked_ != nullptr && Asked_->load(std::memory_order_relaxed));
  }
  void Raise() { Own_.store(true, std::memory_order_relaxed); }

private:
  const std::atomic<bool>* Asked_;
  // Every worker reads it every few start values. Aligned, it keeps a
  // cache line to itself (the class is padded to the end of that cache
  // line), so writes to whatever lies beside it never take it from them.
  alignas(64) std::atomic<bool> Own_{false};
};

// How one start value's chain ended.
struct TChainEnd {
  enum class TKind : uint8_t {
    NoCycle,  // the start value reports no cycle
    Cycle,    // it reports one, of Length members
    Stopped,  // a stop cut the chain short: nothing is known
  };
  TKind Kind = TKind::NoCycle;
  int64_t Length = 0;
};

class TChainWalker {
public:
  // Marks may be null: then nothing is marked or looked up. Source tells
  // which start values no worker has begun (worth marking); WideSum gives
  // the aliquot sum of values outside the sieve. Sieve: its memory, had
  // beforehand where running out must show before the walk begins.
  TChainWalker(const TSearchInputs& Inputs, TStartMarks* Marks, const TChunkSource& Source,
               const TStopSignal& Stop, int64_t (*WideSum)(int64_t) = AliquotSum,
               TSigmaSieve Sieve = TSigmaSieve());

  // Takes up the start values First..First + Count - 1: a chunk this worker
  // was handed, so that it may mark from First up.
  void BeginChunk(int64_t First, uint64_t Count);
  // s(First + I) of the chunk taken up.
  int64_t SumAt(uint64_t I) const { return Sieve_.Sum(static_cast<int64_t>(I)); }
  const TSigmaSieve& Sieve() const { return Sieve_; }

  // X's chain, with SX = s(X); X lies in the chunk taken up. Along the way,
  // marks what the chain proves to lie on no reportable cycle.
  TChainEnd Walk(int64_t X, int64_t SX);
  // The members of the cycle Walk found, from X on.
  TCycle Members(int64_t X, int64_t SX, int64_t Length) const;
  // s(V) for V >= 1, from the sieve where the chunk holds V.
  int64_t SumOf(int64_t V) const { return NextValue(V); }
  bool InSieve(int64_t V) const { return Sieve_.Holds(V); }

  // Whether the chain from V surely misses X in its next Left values (1 or
  // 2), with no divisor sum computed. An even w >= 4 has the divisors 1 and
  // w / 2, so s(w) > w / 2; and sigma(V) is odd only for squares and twice
  // squares, so otherwise s(V) is even when V is.
  static bool MissesWithin(int64_t V, int64_t X, int64_t Left) {
    if ((V & 1) != 0 || V < 6) return false;
    const int64_t Half = V / 2 + 1;  // s(V) >= Half
    if (Half <= X) return false;
    if (Left == 1) return true;
    if (arith::IsSquare(static_cast<uint64_t>(V)) || arith::IsSquare(static_cast<uint64_t>(V / 2))) return false;
    return Half / 2 + 1 > X;  // s(s(V)) >= s(V) / 2 + 1
  }
  // Index of the first value of Chain that recurs Period steps later; every
  // value before it lies on no loop at all.
  static size_t LoopStart(const std::vector<int64_t>& Chain, size_t Period);

  // Chains longer than this are followed without marking anything.
  static constexpr size_t kMaxRecorded = 4096;
  // Settling later start values costs up to the maximum length in steps.
  static constexpr int64_t kMaxSettleLength = 64;
  // Up to this length the last step asks only s(V) == X. Longer chains
  // reach it far less often, and where marks are kept those that do are
  // mostly settled, which needs the true sum anyway; measured, the test
  // gained nothing there.
  static constexpr int32_t kMaxDecidedLength = 4;
  // Sums of values up to this cost about what fetching a mark does.
  static constexpr int64_t kCheapSum = INT64_C(0xFFFFFFFF);

private:
  // How Follow ended. Fell: at the first step below X, where the scan has
  // been, so there is nothing to prove; MetSmaller: the same later on.
  enum class TWhy : uint8_t { Cycle, Stopped, Fell, RanOut, LeftRange, MetSmaller, MetOff, Looped };
  struct TFollowed {
    TWhy Why;
    bool Recorded;  // Chain_ holds the whole chain followed
    int64_t Steps;  // Cycle: its length; Looped: the loop's period
  };

  TFollowed Follow(int64_t X, int64_t SX);
  void Prove(const TFollowed& End);
  void MarkAll(size_t Count);
  void Mark(int64_t V);
  bool Worth(int64_t V) const;
  void Settle();
  // s(V) == X, for V and X in range (so X + V fits): at the last step only
  // that matters, and deciding it mostly spares factoring V.
  static bool ReturnsTo(int64_t X, int64_t V) {
    return DivisorSumIs(static_cast<uint64_t>(V), static_cast<uint64_t>(X) + static_cast<uint64_t>(V));
  }
  int64_t NextValue(int64_t V) const { return Sieve_.Holds(V) ? Sieve_.SumOf(V) : Wide_(V); }

  const int64_t From_;
  const int32_t MaxLength_;
  const int64_t ValueLimit_;
  TStartMarks* const Marks_;
  const TChunkSource& Source_;
  const TStopSignal& Stop_;
  int64_t (*const Wide_)(int64_t);
  const bool DecideLastStep_;  // whether the last step asks only s(V) == X
  TSigmaSieve Sieve_;
  std::vector<int64_t> Chain_;  // the current chain, when marks are kept
  int64_t ChunkFirst_ = 0;
  int64_t ChunkLast_ = 0;
};

inline TChainEnd TChainWalker::Walk(int64_t X, int64_t SX) {
  if (Marks_ != nullptr && Marks_->Off(X)) return {};
  const TFollowed End = Follow(X, SX);
  if (End.Why == TWhy::Cycle) return {TChainEnd::TKind::Cycle, End.Steps};
  if (End.Why == TWhy::Stopped) return {TChainEnd::TKind::Stopped, 0};
  if (End.Recorded && End.Why != TWhy::Fell) Prove(End);
  return {};
}

// Brent's loop finding: a chain that meets Saved again is circling a loop
// without X, so it can never come back.
inline TChainWalker::TFollowed TChainWalker::Follow(int64_t X, int64_t SX) {
  TStartMarks* const Marks = Marks_;
  const int64_t MaxLength = MaxLength_;
  const int64_t Limit = ValueLimit_;
  // Marks need the whole chain; a very long one is only followed.
  bool Recorded = Marks != nullptr;
  if (Recorded) {
    Chain_.clear();
    Chain_.push_back(X);
  }
  int64_t Next = SX;
  int64_t Saved = X;
  int64_t SavedAt = 0;
  uint64_t Power = 1;
  uint64_t Lambda = 0;
  for (int64_t K = 1;; ++K) {
    if (Next == X) return {TWhy::Cycle, Recorded, K};
    const int64_t V = Next;
    if (Recorded) {
      if (Chain_.size() < kMaxRecorded)
        Chain_.push_back(V);
      else
        Recorded = false;
    }
    if (K >= MaxLength) return {TWhy::RanOut, Recorded, K};
    if (V < 2 || V > Limit) return {TWhy::LeftRange, Recorded, K};
    // A cycle through V has a member below X in range: V reports it, not X.
    if (V < X && V >= From_) return {K > 1 ? TWhy::MetSmaller : TWhy::Fell, Recorded, K};
    if (Marks != nullptr) Marks->Prefetch(V);
    if (V == Saved) return {TWhy::Looped, Recorded, K - SavedAt};
    if (++Lambda == Power) {
      Saved = V;
      SavedAt = K;
      Power <<= 1;
      Lambda = 0;
    }
    // Near the end of the allowed length a chain far above X cannot come
    // back in time; climbing chains are common, and this spares their last
    // two factorizations.
    const int64_t Left = MaxLength - K;
    if (Left <= 2 && MissesWithin(V, X, Left)) return {TWhy::RanOut, Recorded, K};
    if ((K & 4095) == 0 && Stop_.Raised()) return {TWhy::Stopped, Recorded, K};
    // A cheap sum goes on while V's mark is fetched; a dear one waits for it.
    const bool Cheap = V <= kCheapSum;
    // At the last step only a return to X matters. A chain that does not
    // return has run its full length and ends with V last, as those
    // MissesWithin ends do; Settle computes the true sums on from V when it
    // needs them, so no value in Chain_ is guessed.
    if (Left == 1 && DecideLastStep_ && !Sieve_.Holds(V)) {
      if (Marks != nullptr && !Cheap && Marks->Off(V)) return {TWhy::MetOff, Recorded, K};
      const bool Returns = ReturnsTo(X, V);
      if (Marks != nullptr && Cheap && Marks->Off(V)) return {TWhy::MetOff, Recorded, K};
      if (!Returns) return {TWhy::RanOut, Recorded, K};
      Next = X;
      continue;
    }
    if (Marks != nullptr && !Cheap && Marks->Off(V)) return {TWhy::MetOff, Recorded, K};
    Next = NextValue(V);
    if (Marks != nullptr && Cheap && Marks->Off(V)) return {TWhy::MetOff, Recorded, K};
  }
}
