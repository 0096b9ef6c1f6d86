// The real cyclora-search binary, run as a user would run it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine.h"
#include "u_primes.h"

namespace {

struct TRun {
  int Status = -1;  // exit status, or 128 + signal
  std::string Out;
  std::string Err;
};

std::string Slurp(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  std::ostringstream S;
  S << In.rdbuf();
  return S.str();
}

std::string TempPath(const char* Name) {
  return ::testing::TempDir() + "cyclora_cli_" + std::to_string(getpid()) + "_" + Name;
}

// Runs the program with Args; with SignalAfter > 0, sends SIGINT after that
// long. Standard error is a file, never a terminal, so no status line.
TRun RunProgram(const std::vector<std::string>& Args, std::chrono::milliseconds SignalAfter = {}) {
  const std::string OutPath = TempPath("out");
  const std::string ErrPath = TempPath("err");
  std::vector<std::string> Argv{CYCLORA_SEARCH_PATH};
  Argv.insert(Argv.end(), Args.begin(), Args.end());
  std::vector<char*> CArgs;
  for (std::string& A : Argv) CArgs.push_back(A.data());
  CArgs.push_back(nullptr);

  std::fflush(nullptr);
  const pid_t Child = fork();
  if (Child == 0) {
    if (std::freopen(OutPath.c_str(), "w", stdout) == nullptr ||
        std::freopen(ErrPath.c_str(), "w", stderr) == nullptr)
      _exit(99);
    execv(CArgs[0], CArgs.data());
    _exit(98);
  }
  TRun R;
  if (Child < 0) return R;
  if (SignalAfter.count() > 0) {
    std::this_thread::sleep_for(SignalAfter);
    kill(Child, SIGINT);
  }
  int WaitStatus = 0;
  waitpid(Child, &WaitStatus, 0);
  R.Status = WIFEXITED(WaitStatus) ? WEXITSTATUS(WaitStatus) : 128 + WTERMSIG(WaitStatus);
  R.Out = Slurp(OutPath);
  R.Err = Slurp(ErrPath);
  std::remove(OutPath.c_str());
  std::remove(ErrPath.c_str());
  return R;
}

const std::string kEightLines =
    "28\n220, 284\n496\n1184, 1210\n2620, 2924\n5020, 5564\n6232, 6368\n8128\n";

TEST(Cli, SearchesAndPrintsOnlyTheLines) {
  struct TCase {
    std::vector<std::string> Args;
    std::string Out;
  };
  const TCase Cases[] = {
      {{}, kEightLines},
      {{"10", "10000"}, kEightLines},
      {{"$A", "0x2710", "--threads", "3", "--no-status"}, kEightLines},
      {{"10", "10000", "--exponent", "3"}, "28\n220, 284\n496\n"},
      {{"-5", "30", "--max-length=1"}, "6\n28\n"},
      {{"250", "300"}, "284, 220\n"},
      {{"12000", "15000"}, "12285, 14595\n12496, 14288, 15472, 14536, 14264\n"},
      // The box's count is the low 32 bits of its value.
      {{"10", "300", "--max-length", "4294967297"}, "28\n"},
      {{"10", "10000", "--max-length", "0"}, ""},
      {{"10000", "10"}, ""},
      {{"20"}, kEightLines},
  };
  for (const TCase& C : Cases) {
    std::string Joined;
    for (const std::string& A : C.Args) Joined += A + " ";
    SCOPED_TRACE(Joined);
    const TRun R = RunProgram(C.Args);
    EXPECT_EQ(R.Status, 0);
    EXPECT_EQ(R.Out, C.Out);
    EXPECT_EQ(R.Err, "");
  }
}

TEST(Cli, ExponentAboveEighteenIsCutWithANote) {
  const TRun R = RunProgram({"10", "10000", "--exponent", "25"});
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(R.Out, kEightLines);
  EXPECT_NE(R.Err.find("25"), std::string::npos);
  EXPECT_NE(R.Err.find("18"), std::string::npos);
}

TEST(Cli, HelpAndVersion) {
  const TRun Help = RunProgram({"--help"});
  EXPECT_EQ(Help.Status, 0);
  EXPECT_NE(Help.Out.find("Usage: cyclora-search"), std::string::npos);
  for (const char* Option : {"--max-length", "--exponent", "--threads", "--no-status"})
    EXPECT_NE(Help.Out.find(Option), std::string::npos) << Option;

  const TRun Version = RunProgram({"--version"});
  EXPECT_EQ(Version.Status, 0);
  EXPECT_EQ(Version.Out, std::string("cyclora-search ") + CYCLORA_VERSION + "\n");
}

TEST(Cli, BadArgumentsAreNamedAndRunNothing) {
  struct TCase {
    std::vector<std::string> Args;
    std::string Named;  // must appear in the message
  };
  const TCase Cases[] = {
      {{"1O", "100"}, "FROM: '1O'"},
      {{"10", "1e5"}, "TO: '1e5'"},
      {{"10", ""}, "TO: ''"},
      {{"10", "100", "7"}, "'7'"},
      {{"--max-length", "ten"}, "--max-length: 'ten'"},
      {{"10", "100", "--exponent"}, "--exponent needs a value"},
      {{"--threads", "0"}, "--threads: '0'"},
      {{"--threads", "-2"}, "--threads: '-2'"},
      {{"--thread", "2"}, "'--thread'"},
      {{"-x"}, "'-x'"},
      {{"--exponent", "-5000"}, "--exponent"},
      {{"--exponent", "-4294967200"}, "--exponent"},  // low 32 bits: 96
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Named);
    const TRun R = RunProgram(C.Args);
    EXPECT_EQ(R.Status, 2);
    EXPECT_EQ(R.Out, "");
    EXPECT_NE(R.Err.find(C.Named), std::string::npos) << R.Err;
  }
}

TEST(Cli, InterruptKeepsTheCoveredLinesAndNamesTheResumePoint) {
  const TRun R = RunProgram({"1", "1000000000000", "--threads", "4"}, std::chrono::milliseconds(400));
  ASSERT_EQ(R.Status, 130) << R.Err;
  const std::string Marker = "up to ";
  const size_t At = R.Err.find(Marker);
  ASSERT_NE(At, std::string::npos) << R.Err;
  const int64_t Covered = std::stoll(R.Err.substr(At + Marker.size()));
  EXPECT_NE(R.Err.find("resume from " + std::to_string(Covered + 1)), std::string::npos) << R.Err;

  // Exactly the lines of the covered start values, which begin the full list.
  std::string Expected;
  for (const std::string& Line : EngineSearchLines({1, Covered, 10, 1000000000}, 4))
    Expected += Line + "\n";
  EXPECT_EQ(R.Out, Expected);
  EXPECT_EQ(R.Out.rfind("6\n28\n", 0), 0u);
}

}  // namespace
