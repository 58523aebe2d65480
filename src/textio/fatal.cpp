// The fatal stop and the end of the process.
#include <sys/uio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "textio/descriptor.h"
#include "textio/textio.h"

static ProcessEnd g_end = nullptr;

void SetProcessEnd(ProcessEnd end) { g_end = end; }

void EndProcess(int status) {
  if (g_end != nullptr) g_end(status);
  std::exit(status);
}

// Every line written is in its file when its write returns; EndProcess then
// closes every open stream, "Output.txt" included, so each file keeps what
// was written to it.
void FatalStop(std::initializer_list<std::string_view> reason) {
  static const char kPrefix[] = "ineqbf: fatal: ";
  iovec parts[kMaxFatalPieces + 2];
  int count = 0;
  parts[count++] = {const_cast<char*>(kPrefix), sizeof kPrefix - 1};
  for (const std::string_view piece : reason) {
    if (count == kMaxFatalPieces + 1) break;
    parts[count++] = {const_cast<char*>(piece.data()), piece.size()};
  }
  parts[count++] = {const_cast<char*>("\n"), 1};
  std::fflush(stdout);
  // A failure is not reported: there is nowhere left to report it.
  static_cast<void>(WriteAll(STDERR_FILENO, parts, count));
  EndProcess(kFatalStopStatus);
}
