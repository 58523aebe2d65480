// Fuzz target: arbitrary bytes as "Input.txt" through the reader, MRANK and
// the forming of the distributions, stopping before sampling so that every
// input finishes quickly. The fatal stop and the numerical library's fatal
// error throw here instead of ending the process.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/distributions.h"
#include "driver/endofrun.h"
#include "driver/evaluation.h"
#include "driver/reader.h"
#include "driver/run.h"
#include "numeric/library.h"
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

void Evaluate(RunState& run) {
  ReadModelInput(run);
  for (int32_t IHYP = 1; run.ERRCODE == 0 && IHYP <= run.model.NHYP; ++IHYP) {
    ReadHypothesisInput(run, IHYP);
    if (run.ERRCODE != 0) break;
    int32_t NRANK = 0;
    DistributionArrays d;
    if (!PrepareHypothesis(run, NRANK, d)) break;
    run.hypothesis = HypothesisInput{};
  }
  if (run.ERRCODE == 0) CheckInputEnd(run);
  WriteWarning(run);
}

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
  // The console lines (warnings, the library's messages) go nowhere; run
  // with -close_fd_mask=2 to silence the fatal stop's line as well.
  const int null = open("/dev/null", O_WRONLY);
  if (null < 0 || dup2(null, 1) < 0) std::abort();
  SetProcessEnd(Throw);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const InWorkDirectory here;
  std::FILE* input = std::fopen("Input.txt", "wb");
  if (input == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, input) != size) std::abort();
  std::fclose(input);

  RunState run;
  try {
    Evaluate(run);
  } catch (const ProcessEnded&) {
  }
  FileClose(run.input);
  FileClose(run.output);
  return 0;
}
