// The real binary when memory runs out: every allocation of a small run made
// to fail in turn, once and from then on, and the system calls that the
// kernel can fail for want of memory (through the preloaded
// out_of_memory_shim), and data limits just above what the dynamic loader
// needs. Whatever fails, the run ends with the fatal stop "out of memory"
// (status 3, one line on standard error, "Output.txt" and the console a
// prefix of the normal run's, in whole lines), or, where a library gets over
// the failure, exactly as the normal run: never a signal, never a warning or
// a message that blames a file.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "expected_texts.h"
#include "run_program.h"
#include "sanitizers.h"

namespace {

// Two hypotheses on three parameters; the third row of the first is the sum
// of the other two (a dependent constraint), so that MRANK's and the
// sampler's work arrays for dependent rows are allocated too.
const std::string kValid =
    "#Number of structural parameters and hypotheses under consideration\n3 2\n"
    "#Estimates of parameters\n0.52 0.31 0.10\n"
    "#Covariance matrix of parameters\n"
    "0.010 0.002 0.001\n0.002 0.012 0.003\n0.001 0.003 0.015\n"
    "#Number of constraints in hypothesis 1\n3\n"
    "#Restriction matrix (R-r) for hypothesis 1\n1 -1 0 0\n0 1 -1 0\n1 0 -1 0\n"
    "#Number of constraints in hypothesis 2\n1\n"
    "#Restriction matrix (R-r) for hypothesis 2\n1 0 0 0.5\n";

// Runs `count` jobs, numbered from 0, on as many threads as the machine has;
// each job's program runs in a process of its own.
void RunInParallel(int count, const std::function<void(int)>& job) {
  std::atomic<int> next{0};
  const int threads = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 16);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (int k = next++; k < count; k = next++) job(k);
    });
  }
  for (std::thread& thread : pool) thread.join();
}

bool EndsAtALineEnd(const std::string& text) { return text.empty() || text.back() == '\n'; }

bool IsPrefix(const std::string& prefix, const std::string& text) {
  return prefix.size() <= text.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// What is wrong with a run in which memory ran out, measured against the
// normal run; empty when nothing is.
std::string Misbehaviour(const ProgramRun& run, const ProgramRun& normal) {
  if (run.status == normal.status && run.console == normal.console &&
      run.errors == normal.errors && run.output_exists && run.output == normal.output) {
    return "";  // a library got over the failure
  }
  std::ostringstream why;
  if (run.status != kFatalStatus) why << "status " << run.status << "; ";
  const bool one_line = run.errors.size() > 0 && run.errors.find('\n') == run.errors.size() - 1;
  if (!one_line || run.errors.rfind("ineqbf: fatal: ", 0) != 0 ||
      run.errors.find("out of memory") == std::string::npos) {
    why << "standard error \"" << run.errors << "\"; ";
  }
  if (!IsPrefix(run.output, normal.output) || !EndsAtALineEnd(run.output)) {
    why << "Output.txt is no whole-line prefix of the normal one (" << run.output.size()
        << " bytes); ";
  }
  if (!IsPrefix(run.console, normal.console) || !EndsAtALineEnd(run.console)) {
    why << "the console is no whole-line prefix of the normal one; ";
  }
  return why.str();
}

// A directory of the test's own, removed with it.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "ineqbf-memory-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A run under the preloaded out_of_memory_shim, which is told what to fail
// by `failures` ("NAME=value" entries); `allocations` and `failed` receive
// its report, -1 when it wrote none.
struct ShimRun {
  ProgramRun run;
  long long allocations = -1;
  long long failed = -1;
};

ShimRun RunUnderShim(const ProgramSetup& base, const std::string& report,
                     const std::vector<std::string>& failures) {
  ProgramSetup setup = base;
  setup.environment = failures;
  setup.environment.push_back(std::string("LD_PRELOAD=") + INEQBF_OUT_OF_MEMORY_SHIM);
  setup.environment.push_back("ALLOCATION_REPORT=" + report);
  ShimRun r;
  r.run = RunProgram(setup);
  std::istringstream counts(ReadFileBytes(report));
  if (!(counts >> r.allocations >> r.failed)) r.allocations = r.failed = -1;
  return r;
}

// ------------------------------------------------------------ every allocation

struct SweepCase {
  const char* name;
  std::string input;
  int status;  // of the normal run
};

std::ostream& operator<<(std::ostream& out, const SweepCase& c) { return out << c.name; }

class AllocationFailureTest : public testing::TestWithParam<SweepCase> {};

// Allocation N of the run fails, alone or with every later one, for every N
// the run has. A run that stops has asked for no allocation after the failed
// one: the fatal stop allocates nothing, and no exception is thrown (its
// object would be allocated).
TEST_P(AllocationFailureTest, EveryAllocationThatFailsEndsInTheFatalStop) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' allocator takes the place of the preloaded one";
  const SweepCase& c = GetParam();
  ScratchDirectory scratch;
  ASSERT_FALSE(scratch.path().empty());
  ProgramSetup setup;
  setup.input = c.input;
  setup.timeout_seconds = 30;

  // The shim arms in main and changes nothing while nothing fails.
  const ProgramRun plain = RunProgram(setup);
  ASSERT_EQ(plain.status, c.status) << plain.errors;
  const ShimRun normal = RunUnderShim(setup, scratch.path() + "/normal", {});
  EXPECT_EQ(normal.run.status, plain.status);
  EXPECT_EQ(normal.run.console, plain.console);
  EXPECT_EQ(normal.run.errors, plain.errors);
  EXPECT_EQ(normal.run.output, plain.output);
  ASSERT_GT(normal.allocations, 0) << "the shim never armed";
  ASSERT_EQ(normal.failed, 0);

  const long long points = normal.allocations;
  std::mutex lock;
  std::vector<std::string> faults;
  std::set<std::string> messages;  // the fatal lines met
  RunInParallel(static_cast<int>(2 * points), [&](int k) {
    const long long first = k / 2 + 1;
    const bool from_then_on = k % 2 == 1;
    const std::string report = scratch.path() + "/" + std::to_string(k);
    const ShimRun r = RunUnderShim(
        setup, report,
        {(from_then_on ? "FAIL_ALLOCATIONS_FROM=" : "FAIL_ALLOCATION=") + std::to_string(first)});
    std::string why = Misbehaviour(r.run, normal.run);
    if (r.failed < 1) why += "no allocation failed; ";
    if (r.run.status == kFatalStatus && r.allocations != first) {
      why += std::to_string(r.allocations - first) + " allocations after the failed one; ";
    }
    const std::lock_guard<std::mutex> hold(lock);
    if (r.run.status == kFatalStatus) messages.insert(r.run.errors);
    if (!why.empty()) {
      faults.push_back("allocation " + std::to_string(first) +
                       (from_then_on ? " and on: " : " alone: ") + why);
    }
  });
  std::sort(faults.begin(), faults.end());
  std::string shown;
  for (std::size_t i = 0; i < faults.size() && i < 20; ++i) shown += faults[i] + "\n";
  EXPECT_TRUE(faults.empty()) << faults.size() << " of " << 2 * points
                              << " runs misbehaved, among them:\n" << shown;
  // An array whose size the input gives is named when it cannot be had.
  for (const char* array : {"THETA", "THETACOV", "BF1", "RR", "TRANSR", "BETACOV", "FF", "NUMC2"}) {
    EXPECT_EQ(messages.count(std::string("ineqbf: fatal: cannot allocate ") + array +
                             ": out of memory\n"),
              1u)
        << array;
  }
}

INSTANTIATE_TEST_SUITE_P(
    SmallRuns, AllocationFailureTest,
    testing::Values(SweepCase{"Normal", kValid, 0},
                    // A line left after the last block: both hypotheses are
                    // evaluated, then the warning and the prompt.
                    SweepCase{"EndsWithAWarning", kValid + "surplus\n", 1}),
    [](const testing::TestParamInfo<SweepCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ system calls

// The kernel too can be short of memory: a call that fails with ENOMEM is
// the fatal stop "out of memory", not a missing Input.txt, an Output.txt that
// cannot be created, the end of Input.txt or a failed write. Input.txt is
// looked at and opened first (stat, open and fstat number 1; fstat 2 and 3
// compare it with the files of standard output and standard error), then
// Output.txt (open and fstat number 4; 5 to 7 compare it with Input.txt and
// the two standard streams); reads fail every time, and the first write.
struct CallCase {
  const char* name;
  const char* call;  // what FAIL_CALL says
};

std::ostream& operator<<(std::ostream& out, const CallCase& c) { return out << c.name; }

// Runs of the small run with system calls failed by the shim: none under the
// sanitizers, whose runtime must come first among the libraries; the shim's
// report goes to a scratch directory of the test's own.
class FailingCall : public testing::Test {
 protected:
  void SetUp() override {
    if (kSanitized) GTEST_SKIP() << "the sanitizers' runtime must come first among the libraries";
    ASSERT_FALSE(scratch_.path().empty());
  }
  static ProgramSetup SmallRun() {
    ProgramSetup setup;
    setup.input = kValid;
    setup.timeout_seconds = 30;
    return setup;
  }
  ShimRun Run(const ProgramSetup& setup, const std::vector<std::string>& failures) {
    return RunUnderShim(setup, scratch_.path() + "/report", failures);
  }

 private:
  ScratchDirectory scratch_;
};

class FailingCallTest : public FailingCall, public testing::WithParamInterface<CallCase> {};

TEST_P(FailingCallTest, ForWantOfMemoryIsOutOfMemory) {
  const ProgramSetup setup = SmallRun();
  const ProgramRun normal = RunProgram(setup);
  const ShimRun r = Run(setup, {std::string("FAIL_CALL=") + GetParam().call});
  EXPECT_EQ(r.run.errors, "ineqbf: fatal: out of memory\n");
  EXPECT_EQ(Misbehaviour(r.run, normal), "");
  EXPECT_EQ(r.failed, 0);
}

INSTANTIATE_TEST_SUITE_P(
    OfInputAndOutput, FailingCallTest,
    testing::Values(CallCase{"StatOfInput", "stat:1"}, CallCase{"OpenOfInput", "open:1"},
                    CallCase{"FstatOfInput", "fstat:1"}, CallCase{"OpenOfOutput", "open:2"},
                    CallCase{"FstatOfOutput", "fstat:4"}, CallCase{"EveryRead", "read"},
                    CallCase{"FirstLineWritten", "writev:1"}),
    [](const testing::TestParamInfo<CallCase>& info) { return std::string(info.param.name); });

// "Output.txt" a hard link to "Input.txt": whichever of the examinations
// that tell them apart fails for want of memory (fstat 1 to 5; the fifth
// finds the link, so no sixth is made), the run stops there, and the input
// is never emptied (Output.txt, read afterwards, is the input).
TEST_F(FailingCall, AnExaminationThatFailsNeverEmptiesALinkedInput) {
  ProgramSetup setup = SmallRun();
  setup.prepare = [](const std::string& dir) {
    ASSERT_EQ(link((dir + "/Input.txt").c_str(), (dir + "/Output.txt").c_str()), 0);
  };
  for (int call = 1; call <= 5; ++call) {
    const ShimRun r = Run(setup, {"FAIL_CALL=fstat:" + std::to_string(call)});
    EXPECT_EQ(r.run.status, kFatalStatus) << "fstat " << call;
    EXPECT_EQ(r.run.errors, "ineqbf: fatal: out of memory\n") << "fstat " << call;
    EXPECT_EQ(r.run.output, kValid) << "fstat " << call;
  }
}

// A file system may answer a read or a write of a regular file with EAGAIN
// (a network or user-space file system of its own). Such a file is always
// ready to poll, so only a descriptor left non-blocking that is no regular
// file is waited on; here EAGAIN is the failure it says, reported at once
// rather than retried for ever. Every read (of "Input.txt"), or every write
// (the first console line; then the fatal line too, so nothing is shown).
TEST_F(FailingCall, AnEagainOfARegularFileIsAFailureNotAWait) {
  const struct {
    const char* call;
    std::string errors;
  } cases[] = {{"read", "ineqbf: fatal: cannot read Input.txt: Resource temporarily unavailable\n"},
               {"writev", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    ProgramSetup setup = SmallRun();
    setup.timeout_seconds = 10;
    const ShimRun r = Run(setup, {std::string("FAIL_CALL=") + c.call, "FAIL_CALL_WITH=EAGAIN"});
    EXPECT_EQ(r.run.status, kFatalStatus);
    EXPECT_LT(r.run.seconds, 5.0);
    EXPECT_EQ(r.run.errors, c.errors);
    EXPECT_EQ(r.run.console, "");
    EXPECT_EQ(r.run.output, "");
  }
}

// ------------------------------------------------------------ data limit

// Between the data segment that the dynamic loader needs and the one that the
// run needs, the run stops for want of memory wherever its first allocation
// fails: the opening of "Input.txt" and "Output.txt" included. The window is
// found here, in 4 KiB steps from 128 KiB: below it the loader gives up
// (status 127, its message, nothing written), above it the run is whole.
// (Far below, under some 32 KiB, the loader dies by a signal instead.)
TEST(DataLimit, JustAboveWhatTheLoaderNeedsIsTheFatalStop) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' allocator does not run under a data limit";
  ProgramSetup setup;
  setup.input = kValid;
  setup.timeout_seconds = 30;
  const ProgramRun normal = RunProgram(setup);
  ASSERT_EQ(normal.status, 0) << normal.errors;

  constexpr int kLowest = 128 / 4, kSteps = 1024 / 4 - kLowest + 1;  // 128 KiB to 1 MiB
  std::vector<ProgramRun> runs(kSteps);
  RunInParallel(kSteps, [&](int k) {
    ProgramSetup limited = setup;
    limited.data_limit = static_cast<long long>(kLowest + k) << 12;
    runs[static_cast<std::size_t>(k)] = RunProgram(limited);
  });
  int started = -1;  // the first step at which the program ran
  int fatal_stops = 0;
  for (int k = 0; k < kSteps; ++k) {
    const ProgramRun& run = runs[static_cast<std::size_t>(k)];
    const std::string limit = std::to_string((kLowest + k) * 4) + " KiB: ";
    const bool loader_failed =
        run.status == 127 && !run.errors.empty() && !run.output_exists && run.console.empty();
    if (loader_failed) {
      EXPECT_EQ(started, -1) << limit << "the loader failed above a limit at which the program ran";
      continue;
    }
    if (started == -1) started = k;
    if (run.status == kFatalStatus) ++fatal_stops;
    EXPECT_EQ(Misbehaviour(run, normal), "") << limit;
  }
  EXPECT_NE(started, -1) << "the loader failed under every limit";
  EXPECT_GT(fatal_stops, 0) << "no limit left the program short of memory";
  EXPECT_EQ(runs.back().status, 0) << "1 MiB is not enough for the run";
}

}  // namespace
