// The fatal stop: the way out for failures outside the program's own checks.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "textio/textio.h"

static FatalStopEnd g_end = nullptr;

void SetFatalStopEnd(FatalStopEnd end) { g_end = end; }

// Every line written is in its file when its write returns; std::exit then
// closes every open stream, "Output.txt" included, so each file keeps what
// was written to it.
void FatalStop(std::string_view reason) {
  std::string message = "ineqbf: fatal: ";
  message.append(reason.data(), reason.size());
  message.push_back('\n');
  std::fflush(stdout);
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fflush(stderr);
  if (g_end != nullptr) g_end(kFatalStopStatus);
  std::exit(kFatalStopStatus);
}
