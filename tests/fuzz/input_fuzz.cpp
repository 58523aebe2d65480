// Fuzz target: arbitrary bytes as "Input.txt" through the program's own run
// (reader, MRANK, the forming of the distributions, the end of the input, the
// posterior model probabilities and the end of the run), told to stop each
// hypothesis before sampling so that every input finishes quickly. Every end
// of the process (the end of the run, the fatal stop, the numerical
// library's fatal error) throws here instead; the run's own state closes its
// files on the way out.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/evaluation.h"
#include "textio/textio.h"

namespace {

struct ProcessEnded {
  int status;
};

[[noreturn]] void Throw(int status) { throw ProcessEnded{status}; }

// The private working directory of "Input.txt" and "Output.txt", and the
// directory the fuzzer was started in, where it keeps its corpus and writes
// what it finds: each input runs in the first and returns to the second.
int g_work = -1;
int g_home = -1;

struct InWorkDirectory {
  InWorkDirectory() {
    if (fchdir(g_work) != 0) std::abort();
  }
  ~InWorkDirectory() {
    if (fchdir(g_home) != 0) std::abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A private working directory for "Input.txt" and "Output.txt", under
  // $TMPDIR when it is set.
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/ineqbf-fuzz-XXXXXX";
  if (mkdtemp(dir.data()) == nullptr) std::abort();
  g_work = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  g_home = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (g_work < 0 || g_home < 0) std::abort();
  // The console lines (warnings, the prompt, the library's messages) go
  // nowhere; run with -close_fd_mask=2 to silence the fatal stop's line as
  // well. Standard input is empty, so the wait after a warning ends at once.
  const int null_out = open("/dev/null", O_WRONLY);
  if (null_out < 0 || dup2(null_out, 1) < 0) std::abort();
  const int null_in = open("/dev/null", O_RDONLY);
  if (null_in < 0 || dup2(null_in, 0) < 0) std::abort();
  SetProcessEnd(Throw);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const InWorkDirectory here;
  std::FILE* input = std::fopen("Input.txt", "wb");
  if (input == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, input) != size) std::abort();
  std::fclose(input);

  RunOptions options;
  options.stop_before_sampling = true;
  try {
    RunEvaluation(options);
  } catch (const ProcessEnded&) {
  }
  return 0;
}
