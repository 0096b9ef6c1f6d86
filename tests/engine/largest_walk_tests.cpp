// The search by largest member: against a brute-force walk of the whole
// functional graph n -> s(n), at the edges of its range, the scan's filter
// of start values and the growth bound that ends chains too low to climb.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "aliquot.h"
#include "engine.h"
#include "largest_walk.h"
#include "plain_sigma_sieve.h"
#include "sigma_sieve.h"
#include "value_limit.h"

namespace {

using Lines = std::vector<std::string>;

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kLimit18 = 1000000000000000000;

// Under the sanitizers the graph is ten times smaller.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int64_t kGraphTop = 1000000;
#else
constexpr int64_t kGraphTop = 10000000;
#endif

TSearchInputs ByLargest(int64_t From, int64_t To, int32_t MaxLength, int64_t Limit = kLimit18) {
  TSearchInputs In{From, To, MaxLength, Limit};
  In.ByLargest = true;
  return In;
}

Lines Search(const TSearchInputs& In, unsigned Threads, int64_t ChunkSize, std::optional<int64_t> ScanFrom = {}) {
  Lines Out;
  TEngineOptions O;
  O.Threads = Threads;
  O.ChunkSize = ChunkSize;
  O.ScanFrom = ScanFrom;
  O.OnCycle = [&Out](const TCycle& C) { Out.push_back(CycleText(C)); };
  const TEngineOutcome R = RunEngineSearch(In, O);
  EXPECT_TRUE(R.Completed);
  return Out;
}

struct TFoundCycle {
  int64_t P;  // the member before the largest
  TCycle Members;  // from the smallest
};

// Every cycle of n -> s(n) whose members all lie in 1..Top, by plain
// colouring of the graph: a walk that meets its own path has closed a loop.
std::vector<TFoundCycle> GraphCycles(int64_t Top) {
  const std::vector<int64_t> S = PlainSigmaSieve(0, Top + 1);
  std::vector<uint8_t> State(static_cast<size_t>(Top + 1), 0);  // 0 new, 1 on the path, 2 done
  std::vector<TFoundCycle> Found;
  std::vector<int64_t> Path;
  for (int64_t N = 1; N <= Top; ++N) {
    Path.clear();
    int64_t V = N;
    while (V >= 1 && V <= Top && State[static_cast<size_t>(V)] == 0) {
      State[static_cast<size_t>(V)] = 1;
      Path.push_back(V);
      V = S[static_cast<size_t>(V)];
    }
    if (V >= 1 && V <= Top && State[static_cast<size_t>(V)] == 1) {
      TCycle C(std::find(Path.begin(), Path.end(), V), Path.end());
      const size_t Largest = static_cast<size_t>(std::max_element(C.begin(), C.end()) - C.begin());
      const int64_t P = C[(Largest + C.size() - 1) % C.size()];
      std::rotate(C.begin(), std::min_element(C.begin(), C.end()), C.end());
      Found.push_back({P, C});
    }
    for (const int64_t W : Path) State[static_cast<size_t>(W)] = 2;
  }
  std::sort(Found.begin(), Found.end(), [](const TFoundCycle& A, const TFoundCycle& B) { return A.P < B.P; });
  return Found;
}

// A cycle whose p is at most a tenth of the graph's top has every member
// below s(p) < 5 p, so the graph holds all of them.
TEST(ByLargest, SameCyclesAsTheWholeGraphAtEveryLength) {
  const int64_t PTop = kGraphTop / 10;
  const std::vector<TFoundCycle> All = GraphCycles(kGraphTop);
  for (int32_t Length = 1; Length <= 30; ++Length) {
    SCOPED_TRACE(Length);
    Lines Expected;
    for (const TFoundCycle& C : All)
      if (C.P <= PTop && C.Members.size() <= static_cast<size_t>(Length)) Expected.push_back(CycleText(C.Members));
    EXPECT_EQ(Search(ByLargest(1, PTop, Length), 4, 1 << 15), Expected);
    if (Length == 28) {
      EXPECT_EQ(Search(ByLargest(1, PTop, Length), 3, 1000), Expected);
    }
  }
  // A value limit keeps the cycles whose largest member lies within it.
  Lines Within;
  for (const TFoundCycle& C : All)
    if (C.P <= PTop && *std::max_element(C.Members.begin(), C.Members.end()) <= PTop) Within.push_back(CycleText(C.Members));
  EXPECT_EQ(Search(ByLargest(1, PTop, 30, PTop), 2, 1 << 15), Within);
}

// The cycles of 4, 5, 9 and 28 members with p at the edges of the range.
TEST(ByLargest, CyclesWithPJustInsideAndJustOutsideTheRange) {
  const std::string Four = "1264460, 1547860, 1727636, 1305184";
  const std::string Five = "12496, 14288, 15472, 14536, 14264";
  const std::string Nine =
      "805984760, 1268997640, 1803863720, 2308845400, 3059220620, 3367978564, 2525983930, "
      "2301481286, 1611969514";
  const std::string TwentyEight =
      "14316, 19116, 31704, 47616, 83328, 177792, 295488, 629072, 589786, 294896, 358336, 418904, "
      "366556, 274924, 275444, 243760, 376736, 381028, 285778, 152990, 122410, 97946, 48976, 45946, "
      "22976, 22744, 19916, 17716";
  struct TCase {
    int64_t From, To;
    int32_t MaxLength;
    Lines Expected;
  };
  const TCase Cases[] = {
      {1547860, 1547860, 4, {Four}},
      {1547861, 1548860, 4, {}},
      {1546860, 1547859, 4, {}},
      {1547860, 1547860, 3, {}},  // too long
      {14288, 14288, 5, {Five}},
      {14000, 15000, 10, {Five}},  // the line starts below FROM
      {14289, 15000, 10, {}},      // the smallest member lies inside, p does not
      {12000, 14287, 10, {"12285, 14595"}},
      {3059220620, 3059220620, 9, {Nine}},
      {3059220621, 3059230620, 9, {}},
      {3059210620, 3059220619, 9, {}},
      {295488, 295488, 28, {TwentyEight}},
      {295489, 296488, 28, {}},
      {294488, 295487, 28, {}},
      {295488, 295488, 27, {}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::to_string(C.From) + ".." + std::to_string(C.To) + " length " + std::to_string(C.MaxLength));
    EXPECT_EQ(Search(ByLargest(C.From, C.To, C.MaxLength), 2, 256), C.Expected);
  }
  // The 9-cycle's largest member needs a value limit of 10^10.
  EXPECT_EQ(Search(ByLargest(3059220620, 3059220620, 9, ValueLimitForExponent(9)), 1, 256), Lines{});
  EXPECT_EQ(Search(ByLargest(3059220620, 3059220620, 9, ValueLimitForExponent(10)), 1, 256), Lines{Nine});
}

// Short lengths far from 1, ranges reaching below 2 and past 10^18: the
// lines are those of the whole graph where it reaches, and no value ever
// leaves the signed range.
TEST(ByLargest, EdgesOfTheInputs) {
  const Lines Perfect{"8128"};
  EXPECT_EQ(Search(ByLargest(5000, 20000, 1), 2, 1000), Perfect);
  EXPECT_EQ(Search(ByLargest(5000, 20000, 2), 2, 1000),
            (Lines{"5020, 5564", "6232, 6368", "8128", "10744, 10856", "12285, 14595", "17296, 18416"}));
  EXPECT_EQ(Search(ByLargest(kMin, 500, 2), 2, 64), (Lines{"6", "28", "220, 284", "496"}));
  EXPECT_EQ(Search(ByLargest(-10, 1, 10), 1, 64), Lines{});
  // Far up, the walks meet sums near the top of the range.
  for (const int64_t From : {kLimit18 - 3000, kMax - 3000}) {
    SCOPED_TRACE(From);
    EXPECT_EQ(Search(ByLargest(From, kMax, 28), 3, 500), Lines{});
  }
}

TEST(ByLargest, AStoppedSearchResumedAtItsCoveredPrefixGivesTheWholeSearch) {
  const TSearchInputs In = ByLargest(1, 400000, 28);
  const Lines Whole = Search(In, 4, 1 << 12);
  for (const int64_t At : {int64_t{1}, int64_t{220}, int64_t{221}, int64_t{14288}, int64_t{14289}, int64_t{295489}}) {
    SCOPED_TRACE(At);
    Lines Joined = Search(ByLargest(1, At - 1, 28), 2, 1 << 10);
    const Lines Rest = Search(In, 3, 777, At);
    Joined.insert(Joined.end(), Rest.begin(), Rest.end());
    EXPECT_EQ(Joined, Whole);
  }
}

// A scan walks only the start values Starts lists: every one that Walks,
// in order, for runs of every length from every place, near 1 (where the
// perfect numbers 6, 28 and 496 lie) and far up.
TEST(ByLargest, StartsListsExactlyTheStartValuesThatWalk) {
  for (const int64_t Lo : {int64_t{1}, int64_t{999999999000}}) {
    TSigmaSieve Sieve;
    Sieve.Fill(Lo, 3000);
    for (const auto& [From, To] : std::vector<std::pair<uint64_t, uint64_t>>{
             {0, 3000}, {0, 7}, {1, 9}, {5, 1029}, {2990, 3000}, {17, 17}}) {
      std::vector<uint32_t> Expected;
      for (uint64_t I = From; I < To; ++I)
        if (TLargestWalker::Walks(Lo + static_cast<int64_t>(I), Sieve.Sum(static_cast<int64_t>(I))))
          Expected.push_back(static_cast<uint32_t>(I - From));
      std::vector<uint32_t> Listed(To - From);
      Listed.resize(TLargestWalker::Starts(Sieve, From, To, Listed.data()));
      EXPECT_EQ(Listed, Expected) << Lo << " " << From << ".." << To;
    }
  }
}

// The growth bound ends chains too low to climb back: at every record of
// sigma(n) / n up to the graph's top, it must stay above s(n) / n for every
// n up to the value it is asked for.
TEST(ByLargest, TheGrowthBoundHoldsAtEveryRecordAbundance) {
  const std::vector<int64_t> S = PlainSigmaSieve(0, kGraphTop + 1);
  double Record = 0;
  for (int64_t N = 1; N <= kGraphTop; ++N) {
    const double Growth = static_cast<double>(S[static_cast<size_t>(N)]) / static_cast<double>(N);
    if (Growth <= Record) continue;
    Record = Growth;
    ASSERT_LT(Growth, TLargestWalker::MostGrowth(N)) << N;
  }
  // Far up, the bound only grows with the value bounded.
  EXPECT_LT(TLargestWalker::MostGrowth(kGraphTop), TLargestWalker::MostGrowth(kLimit18));
  EXPECT_LT(TLargestWalker::MostGrowth(kLimit18), 6.0);
}

}  // namespace
