// ineqbf: Bayesian evaluation of inequality-constrained hypotheses. Reads
// "Input.txt" from the working directory and writes "Output.txt" there.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <new>

#include "driver/evaluation.h"
#include "textio/textio.h"

int main() {
  // A standard stream that is closed would hand its descriptor to the next
  // file opened, and the console lines would land in "Output.txt".
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && open("/dev/null", O_RDWR) != fd) {
      FatalStop("cannot open the standard streams");
    }
  }
  // A console whose reader has gone is a failed write, which ends the run
  // with the fatal stop, not a silent death by SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    RunEvaluation();
  } catch (const std::bad_alloc&) {
    FatalStop("out of memory");
  }
}
