// The fatal stop and the end of the process.
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "textio/textio.h"

static ProcessEnd g_end = nullptr;

void SetProcessEnd(ProcessEnd end) { g_end = end; }

static bool g_exiting = false;

void EndProcess(int status) {
  if (g_end != nullptr) g_end(status);
  // A fatal stop from within std::exit (an allocation that fails in what it
  // runs) must not call it a second time. Every line is in its file by then.
  if (g_exiting) _exit(status);
  g_exiting = true;
  std::exit(status);
}

// Writes the pieces to the descriptor, going on after a partial write; gives
// up quietly on a failure: there is nowhere left to report it.
static void WritePieces(int fd, iovec* parts, int count) {
  while (count > 0) {
    const ssize_t n = writev(fd, parts, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    std::size_t done = static_cast<std::size_t>(n);
    while (count > 0 && done >= parts->iov_len) {
      done -= parts->iov_len;
      ++parts;
      --count;
    }
    if (count > 0) {
      parts->iov_base = static_cast<char*>(parts->iov_base) + done;
      parts->iov_len -= done;
    }
  }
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
  WritePieces(STDERR_FILENO, parts, count);
  EndProcess(kFatalStopStatus);
}

void OutOfMemoryStop() { FatalStop("out of memory"); }

void StopIfOutOfMemory() {
  if (errno == ENOMEM) OutOfMemoryStop();
}
