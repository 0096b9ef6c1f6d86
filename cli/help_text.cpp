#include "options.h"

const char* HelpText() {
  return R"(Usage: cyclora-search [FROM [TO]] [options]

Searches the start values FROM to TO for aliquot cycles: perfect numbers,
amicable pairs and sociable groups. Each cycle is printed once, as one line
of its members in chain order, starting from its smallest member at or
above FROM; lines come in ascending order of that member.

  FROM, TO            the range of start values (default 10 and 10000);
                      decimal, or hexadecimal after '$' or '0x'
  --max-length N      longest cycle looked for (default 10)
  --exponent E        chain values above 10^E end the chain (default 9,
                      at most 18)
  --threads N         worker threads (default: one per core)
  --no-status         no progress line on standard error
  --help              this text
  --version           the program's version

Progress is shown on standard error when it is a terminal. Ctrl-C stops the
search: the lines found below the point every thread has passed are printed,
and standard error names the value to resume from.

Exit status: 0 done, 2 bad arguments, 130 stopped by a signal.
)";
}
