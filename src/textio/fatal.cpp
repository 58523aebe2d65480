// The start and the end of the process, and the fatal stop.
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "textio/descriptor.h"
#include "textio/textio.h"

void StartProcess() {
  // A closed standard stream would hand its descriptor to the next file
  // opened, and console lines would land in "Output.txt". Each one is held by
  // /dev/null opened the other way round, so that a console write (or the
  // read of an answer) still fails as it would on the closed stream.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY) != fd) {
      StopIfOutOfMemory();
      FatalStop("cannot hold the closed standard streams");
    }
  }
  // A console whose reader has gone, and a file that reaches the file size
  // limit, are failed writes, which end the run with the fatal stop, not a
  // silent death by signal.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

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
  // A failure is not reported: there is nowhere left to report it.
  static_cast<void>(WriteAll(STDERR_FILENO, parts, count));
  EndProcess(kFatalStopStatus);
}

void OutOfMemoryStop() { FatalStop("out of memory"); }

void StopIfOutOfMemory() {
  if (errno == ENOMEM) OutOfMemoryStop();
}
