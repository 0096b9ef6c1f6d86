#include "options.h"

#include <optional>
#include <string_view>

#include "int_text.h"

namespace {

std::string Quoted(std::string_view Text) {
  std::string Q(1, '\'');
  Q.append(Text);
  Q.push_back('\'');
  return Q;
}

// Options that take a value, and where each value goes.
int64_t* ValueSlot(TCliOptions& O, std::string_view Name) {
  if (Name == "--max-length") return &O.MaxLength;
  if (Name == "--exponent") return &O.Exponent;
  if (Name == "--threads") return &O.Threads;
  return nullptr;
}

}  // namespace

TCliParse ParseCommandLine(const std::vector<std::string>& Args) {
  TCliParse R;
  TCliOptions& O = R.Options;
  int Positionals = 0;
  bool OptionsEnded = false;
  const auto Fail = [&R](std::string Message) {
    R.Error = std::move(Message);
    return R;
  };

  for (size_t I = 0; I < Args.size(); ++I) {
    const std::string_view Arg = Args[I];
    // A negative number is a start value, not an option.
    const bool Numeric = TryReadInt(Arg).has_value();
    if (!OptionsEnded && !Numeric && Arg.size() > 1 && Arg[0] == '-') {
      if (Arg == "--") {
        OptionsEnded = true;
        continue;
      }
      if (Arg == "--help" || Arg == "-h") {
        O.Help = true;
        continue;
      }
      if (Arg == "--version") {
        O.Version = true;
        continue;
      }
      if (Arg == "--no-status") {
        O.Status = false;
        continue;
      }
      std::string_view Name = Arg;
      std::optional<std::string_view> Value;
      if (const size_t Eq = Arg.find('='); Eq != std::string_view::npos && Arg.starts_with("--")) {
        Name = Arg.substr(0, Eq);
        Value = Arg.substr(Eq + 1);
      }
      int64_t* Slot = ValueSlot(O, Name);
      if (Slot == nullptr) return Fail("unknown option " + Quoted(Arg));
      if (!Value) {
        if (I + 1 >= Args.size()) return Fail(std::string(Name) + " needs a value");
        Value = Args[++I];
      }
      const std::optional<int64_t> Number = TryReadInt(*Value);
      if (!Number) return Fail(std::string(Name) + ": " + Quoted(*Value) + " is not a number");
      if (Slot == &O.Threads && *Number < 1)
        return Fail("--threads: " + Quoted(*Value) + " must be at least 1");
      *Slot = *Number;
      continue;
    }
    const char* What = Positionals == 0 ? "FROM" : "TO";
    if (Positionals >= 2) return Fail("unexpected argument " + Quoted(Arg) + " (FROM and TO are given)");
    if (!Numeric) return Fail(std::string(What) + ": " + Quoted(Arg) + " is not a number");
    (Positionals == 0 ? O.From : O.To) = *TryReadInt(Arg);
    ++Positionals;
  }
  return R;
}
