// The command line of cyclora-search, read into one plain struct.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TCliOptions {
  int64_t From = 10;
  int64_t To = 10000;
  int64_t MaxLength = 10;  // the whole value; its low 32 bits are the count
  int64_t Exponent = 9;    // as given, before the cut to 18
  int64_t Threads = 0;     // 0: one per core
  bool Status = true;
  bool Help = false;
  bool Version = false;
};

struct TCliParse {
  TCliOptions Options;
  std::string Error;  // empty when the line was read
};

// Args excludes the program name.
TCliParse ParseCommandLine(const std::vector<std::string>& Args);

// The --help text.
const char* HelpText();
