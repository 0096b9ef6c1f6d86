// Cycles of length 1 and 2 only: the lines of `cyclora-search A B
// --max-length 2 --exponent E`, two ways, with the engine itself beside
// them on the same inputs for comparison. proto sieves s(X) for every start
// value and tests the one partner each X can have; tree builds just the X
// in 1..B that can be abundant or perfect from their prime factors, tests
// the partner of each abundant one, and keeps what A..B reports.
//
//   amicable_proto A B [--exponent E] [--threads N] [--chunk N]
//                  [--method proto|tree|engine|engine-nomarks]
//                  [--check none|full|parity|bounded] [--print]
//
// The partner test (--check): full computes s(partner) as the engine does;
// parity first drops partners whose sigma has the wrong parity; bounded
// decides sigma(partner) == X + s(X) through DivisorSumIs; none tests
// nothing (the sieve and the scan alone, a floor; its lines are wrong).
// --print writes the lines to standard output; the time, the line count and
// the number of partner tests go to standard error.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "aliquot.h"
#include "arith.h"
#include "divisor_sum_is.h"
#include "engine.h"
#include "engine_tuning.h"
#include "int_text.h"
#include "sigma_sieve.h"
#include "resources.h"
#include "u_primes.h"

namespace {

enum class TCheck { None, Full, Parity, Bounded };

struct TSettings {
  int64_t From = 1;
  int64_t To = 1000000;
  int64_t Exponent = 12;
  int64_t Limit = 1000000000000;
  unsigned Threads = 1;
  int64_t Chunk = 1 << 15;  // the engine's: two arrays of it fill a core's L2
  std::string Method = "proto";
  TCheck Check = TCheck::Bounded;
  bool Print = false;
};


// Whether s(M) == X, for M = s(X) (so sigma(M) must be X + M).
bool Partner(int64_t M, int64_t X, TCheck Check) {
  const auto UM = static_cast<uint64_t>(M);
  const uint64_t Target = static_cast<uint64_t>(X) + UM;
  switch (Check) {
    case TCheck::None:
      return false;
    case TCheck::Full:
      return AliquotSum(M) == X;
    case TCheck::Parity: {
      // sigma(M) is odd exactly when M is a square or twice one.
      const bool OddSigma = arith::IsSquare(UM) || (UM % 2 == 0 && arith::IsSquare(UM / 2));
      if (OddSigma != (Target % 2 == 1)) return false;
      return AliquotSum(M) == X;
    }
    case TCheck::Bounded:
      return DivisorSumIs(UM, Target);
  }
  return false;
}

struct TFound {
  int64_t X;
  int64_t Partner;  // 0 for a perfect number
};

struct TTally {
  std::vector<TFound> Found;
  uint64_t Tests = 0;
};

// The engine's rule for length 2: X reports the cycle through it when X is
// its smallest member at From or above. So an abundant X tests s(X), and a
// deficient X tests s(X) only when that lies below From.
void ScanChunk(const TSettings& S, int64_t Lo, int64_t Count, TSigmaSieve& Sieve, TTally& Out) {
  Sieve.Fill(Lo, Count);
  for (int64_t I = 0; I < Count; ++I) {
    const int64_t X = Lo + I;
    const int64_t SX = Sieve.Sum(I);
    if (SX == X) {
      Out.Found.push_back({X, 0});
      continue;
    }
    const bool Abundant = SX > X && SX <= S.Limit;
    const bool BelowFrom = SX < X && SX >= 2 && SX < S.From;
    if (!Abundant && !BelowFrom) continue;
    ++Out.Tests;
    if (Partner(SX, X, S.Check)) Out.Found.push_back({X, SX});
  }
}

// Every thread's finds as lines, in the order of their first members.
std::vector<TCycle> Collect(const std::vector<TTally>& Tallies, uint64_t& Tests) {
  std::vector<TFound> All;
  Tests = 0;
  for (const TTally& T : Tallies) {
    All.insert(All.end(), T.Found.begin(), T.Found.end());
    Tests += T.Tests;
  }
  std::sort(All.begin(), All.end(), [](const TFound& A, const TFound& B) { return A.X < B.X; });
  std::vector<TCycle> Lines;
  for (const TFound& F : All) Lines.push_back(F.Partner == 0 ? TCycle{F.X} : TCycle{F.X, F.Partner});
  return Lines;
}

std::vector<TCycle> ProtoSearch(const TSettings& S, uint64_t& Tests) {
  const int64_t First = std::max<int64_t>(S.From, 2);
  const int64_t Last = std::min(S.To, S.Limit);
  if (Last < First) return {};
  const uint64_t Width = static_cast<uint64_t>(Last - First) + 1;
  const auto Size = static_cast<uint64_t>(S.Chunk);
  const uint64_t Chunks = (Width + Size - 1) / Size;
  std::atomic<uint64_t> Next{0};
  std::vector<TTally> Tallies(S.Threads);
  const auto Work = [&](TTally& Out) {
    TSigmaSieve Sieve;
    for (uint64_t C; (C = Next.fetch_add(1, std::memory_order_relaxed)) < Chunks;) {
      const int64_t Lo = First + static_cast<int64_t>(C * Size);
      const int64_t Count = static_cast<int64_t>(std::min(Size, Width - C * Size));
      ScanChunk(S, Lo, Count, Sieve, Out);
    }
  };
  std::vector<std::thread> Pool;
  for (unsigned T = 1; T < S.Threads; ++T) Pool.emplace_back(Work, std::ref(Tallies[T]));
  Work(Tallies[0]);
  for (std::thread& T : Pool) T.join();

  return Collect(Tallies, Tests);
}

// ---- The tree: only X = 1..N, N = min(To, Limit), every one built from its prime factors in
// ascending order with sigma(X) alongside, and no subtree entered whose
// members cannot reach sigma(X) >= 2 X. The smaller member of a pair is
// abundant, so only those are tested. Each X <= To has at most one prime
// factor above Root = floor(sqrt(N)); the walk adds the primes up to Root,
// and a segmented prime sieve gives the last, larger prime P of X = A * P.

class TTree {
public:
  explicit TTree(const TSettings& S);
  void Run(std::vector<TTally>& Tallies);

private:
  struct TTask {
    uint64_t A, SigmaA;
    size_t Begin, End;  // child primes, as indices into Primes
    bool Visit;         // test A itself and walk all its children
  };
  struct TLeaf {
    uint64_t A, SigmaA, PMost;  // X = A * P for primes Root < P <= PMost
  };
  static constexpr uint64_t kTaskMin = 1 << 12;
  static constexpr size_t kPrimesPerTask = 256;
  // Stretches of primes start short, where each prime ends many values,
  // so that no one of them holds up the others.
  static constexpr uint64_t kShortest = uint64_t{1} << 12;
  static constexpr uint64_t kLongest = uint64_t{1} << 20;

  void Test(uint64_t X, uint64_t SigmaX, TTally& Out) const;
  void Visit(uint64_t A, uint64_t SigmaA, size_t I, TTally& Out) const;
  void Children(uint64_t A, uint64_t SigmaA, size_t I, size_t End, TTally& Out) const;
  bool Reaches(uint64_t A, uint64_t SigmaA, size_t I) const;
  void Plan(uint64_t A, uint64_t SigmaA, size_t I, TTally& Out);
  void Segment(uint64_t Index, std::vector<uint8_t>& Odd, std::vector<uint64_t>& Found, TTally& Out) const;

  const TSettings& S;
  uint64_t N = 0, Root = 0, PTop = 0;
  std::vector<uint64_t> Primes;  // 2, 3, 5, ... up to Root
  std::vector<TTask> Tasks;
  std::vector<TLeaf> Leaves;
  std::vector<uint64_t> Stretches;  // starts of the stretches, then PTop + 1
};

TTree::TTree(const TSettings& Settings) : S(Settings) {
  N = static_cast<uint64_t>(std::min(S.To, S.Limit));
  Root = static_cast<uint64_t>(std::sqrt(static_cast<double>(N)));
  while (Root * Root > N) --Root;
  while ((Root + 1) * (Root + 1) <= N) ++Root;
  std::vector<uint64_t> Sigma(Root + 1, 1);
  std::vector<bool> Composite(Root + 1, false);
  for (uint64_t P = 2; P <= Root; ++P) {
    if (Composite[P]) continue;
    Primes.push_back(P);
    for (uint64_t M = 2 * P; M <= Root; M += P) Composite[M] = true;
    for (uint64_t M = P; M <= Root; M += P) {
      uint64_t Power = P, Term = 1 + P;
      while ((M / Power) % P == 0) Power *= P, Term += Power;
      Sigma[M] *= Term;
    }
  }
  // X = A * P is at least perfect exactly when sigma(A) (P + 1) >= 2 A P.
  for (uint64_t A = 1; A <= Root && A <= N / (Root + 1); ++A) {
    uint64_t PMost = N / A;
    if (Sigma[A] < 2 * A) PMost = std::min(PMost, Sigma[A] / (2 * A - Sigma[A]));
    if (PMost > Root) Leaves.push_back({A, Sigma[A], PMost});
    if (PMost > Root) PTop = std::max(PTop, PMost);
  }
  for (uint64_t Lo = Root + 1; Lo <= PTop; Lo += std::clamp(Lo / 16, kShortest, kLongest))
    Stretches.push_back(Lo);
  Stretches.push_back(PTop + 1);
}

void TTree::Test(uint64_t X, uint64_t SigmaX, TTally& Out) const {
  if (SigmaX < 2 * X) return;
  if (SigmaX == 2 * X) {
    Out.Found.push_back({static_cast<int64_t>(X), 0});
    return;
  }
  const uint64_t Other = SigmaX - X;
  if (Other > static_cast<uint64_t>(S.Limit)) return;
  ++Out.Tests;
  if (Partner(static_cast<int64_t>(Other), static_cast<int64_t>(X), S.Check))
    Out.Found.push_back({static_cast<int64_t>(X), static_cast<int64_t>(Other)});
}

// Whether some A * R, R <= N / A made of primes from Primes[I] on, can have
// sigma >= 2 A R. The bound falls as the prime grows, so the first prime
// that fails ends the children.
bool TTree::Reaches(uint64_t A, uint64_t SigmaA, size_t I) const {
  const uint64_t P = Primes[I];
  if (P == 2 || SigmaA >= 2 * A) return true;
  const double Most = MostAbundance(P, I - 1, N / A);
  return static_cast<double>(SigmaA) * Most >= 2.0 * static_cast<double>(A);
}

void TTree::Visit(uint64_t A, uint64_t SigmaA, size_t I, TTally& Out) const {
  if (A > 1) Test(A, SigmaA, Out);
  Children(A, SigmaA, I, Primes.size(), Out);
}

void TTree::Children(uint64_t A, uint64_t SigmaA, size_t I, size_t End, TTally& Out) const {
  for (; I < End; ++I) {
    const uint64_t P = Primes[I];
    if (P > N / A || !Reaches(A, SigmaA, I)) return;
    uint64_t B = A, Power = 1, Term = 1;
    while (B <= N / P) {
      B *= P;
      Power *= P;
      Term += Power;
      Visit(B, SigmaA * Term, I + 1, Out);
    }
  }
}

// The walk near the root, done at once, handing out the rest as tasks.
void TTree::Plan(uint64_t A, uint64_t SigmaA, size_t I, TTally& Out) {
  if (A > 1) Test(A, SigmaA, Out);
  for (; I < Primes.size(); ++I) {
    const uint64_t P = Primes[I];
    if (P > N / A || !Reaches(A, SigmaA, I)) return;
    if (A * P >= kTaskMin) {
      // Primes up to twice the first: the subtrees' sizes fall as N / (A P).
      size_t End = I + 1;
      while (End < Primes.size() && End - I < kPrimesPerTask && Primes[End] < 2 * P) ++End;
      Tasks.push_back({A, SigmaA, I, End, false});
      I = End - 1;
      continue;
    }
    uint64_t B = A, Power = 1, Term = 1;
    while (B <= N / P) {
      B *= P;
      Power *= P;
      Term += Power;
      if (B < kTaskMin) Plan(B, SigmaA * Term, I + 1, Out);
      else Tasks.push_back({B, SigmaA * Term, I + 1, Primes.size(), true});
    }
  }
}

// The primes of one stretch of (Root, PTop], then every X = A * P they end.
void TTree::Segment(uint64_t Index, std::vector<uint8_t>& Odd, std::vector<uint64_t>& Found,
                    TTally& Out) const {
  const uint64_t Lo = Stretches[Index];  // values Lo .. Hi - 1
  const uint64_t Hi = Stretches[Index + 1];
  const uint64_t First = Lo | 1;  // Odd[J] stands for First + 2 J
  if (Hi <= First) return;
  const uint64_t Count = (Hi - First + 1) / 2;
  Odd.assign(Count, 1);
  for (size_t I = 1; I < Primes.size() && Primes[I] * Primes[I] < Hi; ++I) {
    const uint64_t P = Primes[I];
    uint64_t M = std::max(P * P, (First + P - 1) / P * P);
    if (M % 2 == 0) M += P;
    for (; M < Hi; M += 2 * P) Odd[(M - First) / 2] = 0;
  }
  Found.clear();
  for (uint64_t J = 0; J < Count; ++J)
    if (Odd[J]) Found.push_back(First + 2 * J);
  for (const TLeaf& L : Leaves) {
    if (N / L.A < Lo) break;  // Leaves ascend in A
    const uint64_t Top = std::min(L.PMost, Hi - 1);
    for (auto It = std::lower_bound(Found.begin(), Found.end(), Lo); It != Found.end() && *It <= Top; ++It)
      Test(L.A * *It, L.SigmaA * (*It + 1), Out);
  }
}

void TTree::Run(std::vector<TTally>& Tallies) {
  Plan(1, 1, 0, Tallies[0]);
  // The largest subtrees first, so that none is left to run alone at the end.
  const auto Smallest = [this](const TTask& T) { return T.Visit ? T.A : T.A * Primes[T.Begin]; };
  std::stable_sort(Tasks.begin(), Tasks.end(),
                   [&](const TTask& X, const TTask& Y) { return Smallest(X) < Smallest(Y); });
  const uint64_t Segments = Stretches.size() - 1;
  const uint64_t Jobs = Tasks.size() + Segments;
  std::atomic<uint64_t> Next{0};
  const auto Work = [&](TTally& Out) {
    std::vector<uint8_t> Odd;
    std::vector<uint64_t> Found;
    for (uint64_t J; (J = Next.fetch_add(1, std::memory_order_relaxed)) < Jobs;) {
      // The first stretches of primes end the most values: they go first.
      if (J < Segments) {
        Segment(J, Odd, Found, Out);
        continue;
      }
      const TTask& T = Tasks[J - Segments];
      if (T.Visit) Visit(T.A, T.SigmaA, T.Begin, Out);
      else Children(T.A, T.SigmaA, T.Begin, T.End, Out);
    }
  };
  std::vector<std::thread> Pool;
  for (unsigned T = 1; T < Tallies.size(); ++T) Pool.emplace_back(Work, std::ref(Tallies[T]));
  Work(Tallies[0]);
  for (std::thread& T : Pool) T.join();
}

// The tree finds every pair by its smaller member, from 1 up. Above a From
// of more than 1, a pair whose smaller member lies below From is reported
// by the larger one when that is a start value, and otherwise not at all.
std::vector<TCycle> TreeSearch(const TSettings& S, uint64_t& Tests) {
  std::vector<TTally> Tallies(S.Threads);
  if (S.To >= 2 && S.Limit >= 2) TTree(S).Run(Tallies);
  for (TTally& T : Tallies) {
    std::vector<TFound> Kept;
    for (const TFound& F : T.Found) {
      if (F.X >= S.From) Kept.push_back(F);
      else if (F.Partner >= S.From && F.Partner <= S.To) Kept.push_back({F.Partner, F.X});
    }
    T.Found = std::move(Kept);
  }
  return Collect(Tallies, Tests);
}

std::vector<TCycle> EngineSearch(const TSettings& S, bool Marks) {
  std::vector<TCycle> Lines;
  TEngineOptions O;
  O.Threads = S.Threads;
  O.OnCycle = [&Lines](const TCycle& L) { Lines.push_back(L); };
  TEngineTuning Tuning;
  Tuning.Marks = Marks ? TMarksChoice::On : TMarksChoice::Off;
  const TEngineOutcome Outcome = RunEngineSearch({S.From, S.To, 2, S.Limit}, O, Tuning);
  if (Outcome.Failure) std::rethrow_exception(Outcome.Failure);
  return Lines;
}

bool ReadSettings(int argc, char** argv, TSettings& S) {
  std::vector<std::string> Free;
  for (int I = 1; I < argc; ++I) {
    const std::string Arg = argv[I];
    const bool HasValue = I + 1 < argc;
    const auto Value = [&]() -> int64_t { return HasValue ? TryReadInt(argv[++I]).value_or(-1) : -1; };
    if (Arg == "--exponent") S.Exponent = Value();
    else if (Arg == "--threads") S.Threads = static_cast<unsigned>(std::clamp<int64_t>(Value(), 1, 1024));
    else if (Arg == "--chunk") S.Chunk = std::max<int64_t>(1, Value());
    else if (Arg == "--method" && HasValue) S.Method = argv[++I];
    else if (Arg == "--check" && HasValue) {
      const std::string C = argv[++I];
      if (C == "none") S.Check = TCheck::None;
      else if (C == "full") S.Check = TCheck::Full;
      else if (C == "parity") S.Check = TCheck::Parity;
      else if (C == "bounded") S.Check = TCheck::Bounded;
      else return false;
    } else if (Arg == "--print") S.Print = true;
    else if (!Arg.empty() && Arg[0] != '-') Free.push_back(Arg);
    else return false;
  }
  if (Free.size() != 2 || S.Exponent < 0 || S.Exponent > 18) return false;
  const auto From = TryReadInt(Free[0]);
  const auto To = TryReadInt(Free[1]);
  if (!From || !To || *From < 1 || *To < *From) return false;
  S.From = *From;
  S.To = *To;
  S.Limit = 1;
  for (int64_t E = 0; E < S.Exponent; ++E) S.Limit *= 10;
  return S.Method == "proto" || S.Method == "tree" || S.Method == "engine" || S.Method == "engine-nomarks";
}

}  // namespace

int main(int argc, char** argv) {
  TSettings S;
  S.Threads = DefaultThreads();
  if (!ReadSettings(argc, argv, S)) {
    std::fprintf(stderr,
                 "usage: amicable_proto A B [--exponent E] [--threads N] [--chunk N]\n"
                 "                      [--method proto|tree|engine|engine-nomarks]\n"
                 "                      [--check none|full|parity|bounded] [--print]\n");
    return 2;
  }
  u_primes::Initialization();
  // Tables built on first use are no part of any method's time.
  {
    TSigmaSieve Warm;
    Warm.Fill(S.From, 1000);
    (void)DivisorSumIs(220, 504);  // builds its tables
  }
  uint64_t Tests = 0;
  const auto Start = std::chrono::steady_clock::now();
  std::vector<TCycle> Lines;
  if (S.Method == "proto") Lines = ProtoSearch(S, Tests);
  else if (S.Method == "tree") Lines = TreeSearch(S, Tests);
  else Lines = EngineSearch(S, S.Method == "engine");
  const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();

  bool Written = true;
  if (S.Print) {
    for (const TCycle& L : Lines) Written = Written && std::printf("%s\n", CycleText(L).c_str()) > 0;
    Written = std::fflush(stdout) == 0 && Written;
  }
  static const char* const kChecks[] = {"none", "full", "parity", "bounded"};
  const bool Engine = S.Method == "engine" || S.Method == "engine-nomarks";
  std::fprintf(stderr, "%s%s%s %lld..%lld 10^%lld, %u threads: %.3f s, %zu lines, %llu partner tests\n",
               S.Method.c_str(), Engine ? "" : " ", Engine ? "" : kChecks[static_cast<int>(S.Check)],
               static_cast<long long>(S.From), static_cast<long long>(S.To),
               static_cast<long long>(S.Exponent), S.Threads, Seconds, Lines.size(),
               static_cast<unsigned long long>(Tests));
  u_primes::Finalization();
  return Written ? 0 : 1;
}
