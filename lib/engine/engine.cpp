#include "engine.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "amicable_tree.h"
#include "chain_walker.h"
#include "chunk_source.h"
#include "engine_tuning.h"
#include "int_text.h"
#include "largest_walk.h"
#include "ordered_release.h"
#include "progress_reporter.h"
#include "resources.h"
#include "start_marks.h"

namespace {

// The caller's OnCycle and OnCovered, as the ordered release calls them.
class TCallbackSink : public TLineSink {
public:
  explicit TCallbackSink(const TEngineOptions& Options) : Opt(Options) {}
  void Line(const TCycle& Members) override {
    if (Opt.OnCycle) Opt.OnCycle(Members);
  }
  void Covered(int64_t LastCovered) override {
    if (Opt.OnCovered) Opt.OnCovered(LastCovered);
  }

private:
  const TEngineOptions& Opt;
};

// Marks reach this many times the range's width from its first value.
constexpr uint64_t kMarksAhead = 4;

// The marks' own cap: an eighth of the memory the process may take. Over a
// long range their ring then reaches far enough ahead that the chains'
// values above the scan still find the marks of those met before.
uint64_t MarkCap(const TEngineTuning& Tune) {
  if (Tune.MarkBytes != 0) return Tune.MarkBytes;
  return std::max(TStartMarks::kSmallCapBytes, UsableMemory() / 8);
}

// The marks for a search of Plan's start values, or none. Where the memory
// cannot be had, a smaller cap is tried, down to the small cap.
std::unique_ptr<TStartMarks> MarksFor(const TSearchInputs& In, const TChunkPlan& Plan,
                                      unsigned Threads, const TEngineTuning& Tune) {
  // The search by largest member ends nearly every chain within a step or
  // two, below M; it keeps no marks.
  if (In.ByLargest) return nullptr;
  const bool Keep = Tune.Marks == TMarksChoice::Decide ? MarksPay(In, Plan.From(), Plan.Values(), Threads)
                                                       : Tune.Marks == TMarksChoice::On;
  if (!Keep) return nullptr;
  // Chains climb: values a little above the range are met again and again
  // by the chains of its start values.
  const uint64_t Room = static_cast<uint64_t>(In.ValueLimit) - static_cast<uint64_t>(Plan.To());
  constexpr uint64_t Times = kMarksAhead - 1;
  const uint64_t Ahead = Plan.Values() > Room / Times ? Room : Plan.Values() * Times;
  const auto Last = static_cast<int64_t>(static_cast<uint64_t>(Plan.To()) + Ahead);
  const uint64_t Cap = MarkCap(Tune);
  for (uint64_t Bytes = Cap;; Bytes /= 2) {
    try {
      return std::make_unique<TStartMarks>(Plan.From(), Last, Bytes);
    } catch (const std::bad_alloc&) {
      // Without marks the search is slower, never different.
      if (Bytes / 2 < std::min(Cap, TStartMarks::kSmallCapBytes)) return nullptr;
    }
  }
}

TEngineOutcome OutcomeOf(const TOrderedRelease& Release, std::exception_ptr Failure) {
  TEngineOutcome Outcome;
  Outcome.SinkFailed = Release.SinkFailure() != nullptr;
  Outcome.Failure = Failure ? Failure : Release.SinkFailure();
  Outcome.Completed = Release.Done() && !Outcome.SinkFailed;
  Outcome.LastCovered = Release.LastCovered();
  Outcome.Cycles = Release.LinesReleased();
  return Outcome;
}

// No start value needs a chain: one piece with nothing in it stands for
// the whole range.
TEngineOutcome CoverAtOnce(const TSearchInputs& In, const TEngineOptions& Opt,
                           std::optional<int64_t> LastCovered) {
  TCallbackSink Sink(Opt);
  TOrderedRelease Release(TChunkPlan(In.To, In.To, 1), Sink, In.To, LastCovered);
  TPiece Nothing;
  Nothing.Complete = true;
  Release.Add(0, std::move(Nothing));
  return OutcomeOf(Release, nullptr);
}

// Length 1 or 2 from the factor tree: one piece for the whole span,
// released once the tree is done. A stop inside it leaves the covered
// prefix where it was, so a resumed search does the whole span again. Empty
// where the tree's memory cannot be had: nothing has been released then, and
// the walk, which needs far less, takes the span.
std::optional<TEngineOutcome> SearchByTree(const TSearchInputs& In, const TEngineOptions& Opt, int64_t Scan,
                                           const std::pair<int64_t, int64_t>& Span,
                                           std::optional<int64_t> LastCovered) {
  TCallbackSink Sink(Opt);
  const TChunkPlan Whole(Span.first, Span.second, static_cast<uint64_t>(Span.second - Span.first) + 1);
  TOrderedRelease Release(Whole, Sink, In.To, LastCovered);
  TProgressReporter Progress(Whole.Values(), Opt.ProgressInterval, Opt.OnProgress);
  const TStopSignal Stop(Opt.Stop);
  // Each job's share of the span's values, so that the shares add up to
  // the span once every job has ended.
  const auto OnJob = [&Progress, Values = Whole.Values()](uint64_t K, uint64_t Jobs) {
    __extension__ typedef unsigned __int128 u128;
    const auto Upto = [&](uint64_t J) { return static_cast<uint64_t>(u128{Values} * J / Jobs); };
    Progress.Examined(Upto(K) - Upto(K - 1));
    Progress.MaybeReport();
  };
  std::exception_ptr Failure;
  try {
    std::optional<std::vector<TCycle>> Lines = AmicableTreeLines(In, Scan, Opt.Threads, Stop, OnJob);
    if (Lines) {
      for (size_t I = 0; I < Lines->size(); ++I) Progress.FoundCycle();
      TPiece Piece;
      Piece.Complete = true;
      Piece.Lines = std::move(*Lines);
      Release.Add(0, std::move(Piece));
      Progress.MaybeReport();
    }
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  } catch (...) {
    Failure = std::current_exception();
  }
  return OutcomeOf(Release, Failure);
}

// The thread pool. Workers take chunks from the source, walk each start
// value's chain, and hand what they found to the ordered release; the lines
// of chunks joined in chunk order are the one-thread lines.
class TEngine {
public:
  TEngine(const TSearchInputs& Inputs, const TEngineOptions& Options, const TEngineTuning& Tuning,
          const TChunkPlan& Plan, std::optional<int64_t> LastCovered)
      : In(Inputs), Opt(Options), Tune(Tuning), Sink(Options), Source(Plan), Stop(Options.Stop),
        Progress(Plan.Values(), Options.ProgressInterval, Options.OnProgress),
        Release(Plan, Sink, Inputs.To, LastCovered) {}

  TEngineOutcome Run();

private:
  // Runs chunks until none is left, on Own's walker or, with none, its own;
  // a pool thread that cannot have its walker's memory leaves the chunks to
  // the threads that have theirs.
  void Worker(TChainWalker* Own);
  TSigmaSieve ReservedSieve() const;
  void Examine(uint64_t Index, TChainWalker& Walker, TPiece& Piece);
  void Deliver(uint64_t Index, TPiece&& Piece);
  void NoteSinkFailure();

  const TSearchInputs& In;
  const TEngineOptions& Opt;
  const TEngineTuning& Tune;
  TCallbackSink Sink;
  TChunkSource Source;
  TStopSignal Stop;
  std::unique_ptr<TStartMarks> Marks;  // made in Run, before any worker
  TProgressReporter Progress;
  std::mutex Lock;  // guards the two below, and the marks' Passed
  TOrderedRelease Release;
  std::exception_ptr Failure;  // the first a worker or the sink threw
};

// A sieve with room for a whole chunk; throws std::bad_alloc.
TSigmaSieve TEngine::ReservedSieve() const {
  TSigmaSieve Sieve;
  Sieve.Reserve(static_cast<size_t>(std::min(Source.Plan().Size(), Source.Plan().Values())));
  return Sieve;
}

TEngineOutcome TEngine::Run() {
  const TChunkPlan& Plan = Source.Plan();
  // Near a memory limit (ulimit -v) the marks and every thread's stack take
  // room the workers' own memory needs: the main worker has its memory
  // first, so a run that fits on one thread always starts.
  TSigmaSieve MainSieve;
  try {
    MainSieve = ReservedSieve();
  } catch (const std::bad_alloc&) {
    return OutcomeOf(Release, std::current_exception());
  }
  Marks = MarksFor(In, Plan, Opt.Threads, Tune);
  TChainWalker Main(In, Marks.get(), Source, Stop, Tune.WideSum, std::move(MainSieve));
  const uint64_t Threads = std::clamp<uint64_t>(Opt.Threads, 1, std::min<uint64_t>(Plan.Count(), 1024));
  std::vector<std::thread> Pool;
  try {
    for (uint64_t I = 1; I < Threads; ++I) Pool.emplace_back([this] { Worker(nullptr); });
  } catch (const std::system_error&) {
    // Fewer threads than asked for still cover every chunk.
  }
  Worker(&Main);
  for (std::thread& T : Pool) T.join();
  // A stop may have left the chunk after those released part-done.
  Release.ReleasePartial();
  NoteSinkFailure();
  return OutcomeOf(Release, Failure);
}

void TEngine::Worker(TChainWalker* Own) {
  try {
    std::optional<TChainWalker> Mine;
    if (Own == nullptr) {
      try {
        Mine.emplace(In, Marks.get(), Source, Stop, Tune.WideSum, ReservedSieve());
      } catch (const std::bad_alloc&) {
        return;
      }
    }
    TChainWalker& Walker = Own != nullptr ? *Own : *Mine;
    while (!Stop.Raised()) {
      const std::optional<uint64_t> Index = Source.Take();
      if (!Index) return;
      if (Tune.OnChunk) Tune.OnChunk(Source.Plan().First(*Index), Source.Plan().Last(*Index));
      TPiece Piece;
      Examine(*Index, Walker, Piece);
      Deliver(*Index, std::move(Piece));
    }
  } catch (...) {
    std::lock_guard<std::mutex> Guard(Lock);
    if (!Failure) Failure = std::current_exception();
    Stop.Raise();
  }
}

void TEngine::Examine(uint64_t Index, TChainWalker& Walker, TPiece& Piece) {
  const int64_t Lo = Source.Plan().First(Index);
  const uint64_t Count = static_cast<uint64_t>(Source.Plan().Last(Index)) - static_cast<uint64_t>(Lo) + 1;
  Walker.BeginChunk(Lo, Count);
  // Only the search by largest member walks with it.
  std::optional<TLargestWalker> Largest;
  if (In.ByLargest) Largest.emplace(In, Walker, Stop, Source.Plan().Last(Index));
  uint64_t Covered = 0;
  uint64_t Counted = 0;
  // Walks the start value at offset I; false where the walk was stopped.
  const auto Visit = [&](auto& Walk, uint64_t I) {
    const int64_t X = static_cast<int64_t>(static_cast<uint64_t>(Lo) + I);
    const int64_t SX = Walker.SumAt(I);
    const TChainEnd End = Walk.Walk(X, SX);
    if (End.Kind == TChainEnd::TKind::Stopped) return false;
    if (End.Kind == TChainEnd::TKind::Cycle) {
      Piece.Lines.push_back(Walk.Members(X, SX, End.Length));
      Progress.FoundCycle();
    }
    return true;
  };
  // Progress is told of the start values covered once a block of them.
  constexpr uint64_t kBlock = 1024;
  const auto CountCovered = [&] {
    Progress.Examined(Covered - Counted);
    Counted = Covered;
    Progress.MaybeReport();
  };
  // Most start values cost a few nanoseconds, so the stop is read every
  // sixteenth; a long chain reads it itself.
  if (Largest) {
    // Most start values end at once (19 in 20 near 5*10^9): a block's
    // others are listed first, and only they are walked.
    uint32_t Offsets[kBlock];
    for (uint64_t From = 0; From < Count && !Stop.Raised(); From += kBlock) {
      const uint64_t To = std::min<uint64_t>(Count, From + kBlock);
      const size_t N = TLargestWalker::Starts(Walker.Sieve(), From, To, Offsets);
      size_t K = 0;
      while (K < N && ((K & 15) != 0 || !Stop.Raised()) && Visit(*Largest, From + Offsets[K])) ++K;
      if (K < N) {
        Covered = From + Offsets[K];
        break;
      }
      Covered = To;
      CountCovered();
    }
  } else {
    for (uint64_t I = 0; I < Count; ++I) {
      if ((I & 15) == 0 && Stop.Raised()) break;
      if (!Visit(Walker, I)) break;
      Covered = I + 1;
      if (Covered % kBlock == 0) CountCovered();
    }
  }
  Progress.Examined(Covered - Counted);
  Piece.Complete = Covered == Count;
  if (Covered > 0) Piece.LastCovered = static_cast<int64_t>(static_cast<uint64_t>(Lo) + Covered - 1);
}

void TEngine::Deliver(uint64_t Index, TPiece&& Piece) {
  std::lock_guard<std::mutex> Guard(Lock);
  Release.Add(Index, std::move(Piece));
  NoteSinkFailure();
  // Every start value covered is done: the marks may reuse its block.
  if (Marks && Release.LastCovered()) Marks->Passed(*Release.LastCovered());
}

// A sink that failed ends the search; the release calls it no more.
void TEngine::NoteSinkFailure() {
  if (!Release.SinkFailure()) return;
  if (!Failure) Failure = Release.SinkFailure();
  Stop.Raise();
}

}  // namespace

// Marks save the steps of chains that meet values met before, and cost a
// fetch from memory at nearly every step, the recording of every chain and
// the steps that settle later start values. Chains meet where the range
// holds many of the values they pass through: from near 1, or in a window
// wide for its first value; far from 1 they climb out of it within a step
// or two. Only the longest chains still gain there, where their values pass
// 2^32 and a sum costs far more than a fetch. Short chains are too cheap to
// spare; one or two threads, which share no cache lines, gain from shorter
// ones. Measured with search_bench --grid.
bool MarksPay(const TSearchInputs& In, int64_t First, uint64_t Values, unsigned Threads) {
  const int32_t Shortest = Threads <= 2 ? 10 : 16;
  if (In.MaxLength < Shortest) return false;
  // How far the run starts from 1, in widths.
  const uint64_t Widths = First <= 0 ? 0 : static_cast<uint64_t>(First) / std::max<uint64_t>(Values, 1);
  if (In.MaxLength < 24) return Widths < 4;
  return Widths < 32 || In.ValueLimit > TChainWalker::kCheapSum;
}

// The tree's work grows with the top value it covers, the walk's with the
// width of the range, so the tree pays where the range starts near 1: with
// widths of 10^9 at length 2 it was 6.5 times as fast as the walk at 3
// widths, 2 times at 12, 1.4 times at 20 and as fast at 30, and its cost per
// value grows slowly with the top; at length 1 it pays further still.
// Measured with bench/amicable_proto --method tree|walk.
bool TreePays(const TSearchInputs& In, uint64_t Values, const TEngineOptions& Opt) {
  if (Opt.SteadyCover || !AmicableTreeFits(In)) return false;
  constexpr uint64_t kTopPerWidth = 16;
  const auto Top = static_cast<uint64_t>(std::min(In.To, In.ValueLimit));
  return Top / kTopPerWidth <= Values;
}

std::string CycleText(const TCycle& Members) {
  std::string Line;
  for (const int64_t V : Members) {
    if (!Line.empty()) Line += ", ";
    Line += IntToStr(V);
  }
  return Line;
}

std::optional<std::pair<int64_t, int64_t>> SearchedSpan(const TSearchInputs& In, int64_t ScanFrom) {
  const int64_t First = std::max<int64_t>(ScanFrom, 2);
  const int64_t Last = std::min(In.To, In.ValueLimit);
  if (First > Last) return std::nullopt;
  return std::make_pair(First, Last);
}

TEngineOutcome RunEngineSearch(const TSearchInputs& Inputs, const TEngineOptions& Options,
                               const TEngineTuning& Tuning) {
  const int64_t Scan = Options.ScanFrom.value_or(Inputs.From);
  if (Inputs.To < Scan) {
    TEngineOutcome Outcome;
    Outcome.Completed = true;
    return Outcome;
  }
  // Start values below 2 or above the limit end their chains at once; those
  // below 2 are covered before anything starts.
  std::optional<int64_t> LastCovered;
  if (Scan < 2) LastCovered = 1;
  const std::optional<std::pair<int64_t, int64_t>> Span = SearchedSpan(Inputs, Scan);
  if (Inputs.MaxLength <= 0 || !Span) return CoverAtOnce(Inputs, Options, LastCovered);
  const uint64_t Values = static_cast<uint64_t>(Span->second) - static_cast<uint64_t>(Span->first) + 1;
  const bool Tree = Tuning.Tree == TTreeChoice::Decide ? TreePays(Inputs, Values, Options)
                                                        : Tuning.Tree == TTreeChoice::On && AmicableTreeFits(Inputs);
  if (Tree) {
    std::optional<TEngineOutcome> Outcome = SearchByTree(Inputs, Options, Scan, *Span, LastCovered);
    if (Outcome) return std::move(*Outcome);
  }
  const uint64_t Size = Options.ChunkSize > 0 ? static_cast<uint64_t>(Options.ChunkSize) : 1;
  TEngine Engine(Inputs, Options, Tuning, TChunkPlan(Span->first, Span->second, Size), LastCovered);
  return Engine.Run();
}

TEngineOutcome RunEngineSearch(const TSearchInputs& Inputs, const TEngineOptions& Options) {
  return RunEngineSearch(Inputs, Options, TEngineTuning{});
}
