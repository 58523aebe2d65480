// ineqbf: Bayesian evaluation of inequality-constrained hypotheses. Reads
// "Input.txt" from the working directory and writes "Output.txt" there.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <new>

#include "driver/evaluation.h"
#include "textio/textio.h"

int main() {
  // From here on an allocation that fails ends the run with the fatal stop
  // instead of throwing. Nothing of the program's own allocates before main:
  // its only statics are function-local, made at their first use.
  std::set_new_handler(OutOfMemoryStop);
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
  try {
    RunEvaluation();
  } catch (const std::bad_alloc&) {
    FatalStop("out of memory");
  }
}
