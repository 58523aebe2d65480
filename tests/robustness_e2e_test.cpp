// The real binary against hostile surroundings: special files in place of
// "Input.txt" and "Output.txt", links between them and the console, leased
// files, lines far longer than any value, failed and cut-short writes, closed
// and non-blocking standard streams, and non-finite matrices. Each case sets
// up what it needs itself (a FIFO, a link, a lease, a sparse file, a resource
// limit, a closed descriptor) in the test's own temporary directory.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

#include "expected_texts.h"
#include "run_program.h"
#include "sanitizers.h"

namespace {

const std::string kCountsNote =
    "#Number of structural parameters and hypotheses under consideration\n";

// One parameter, estimate 0, variance 1, after the counts line.
const std::string kRestOfHeader1 = "#Estimates of parameters\n0\n#Covariance matrix of parameters\n1\n";
std::string Block1(int k) {
  return "#Number of constraints in hypothesis " + std::to_string(k) + "\n1\n" +
         "#Restriction matrix (R-r) for hypothesis " + std::to_string(k) + "\n1 0\n";
}
// Two hypotheses "x > 0" on that parameter: a whole run of two blocks.
const std::string kValid = kCountsNote + "1 2\n" + kRestOfHeader1 + Block1(1) + Block1(2);

// The reference run of kValid, made once.
const ProgramRun& ValidRun() {
  static const ProgramRun run = RunProgram(kValid);
  return run;
}

void ExpectFatalLine(const ProgramRun& run, const std::string& reason) {
  EXPECT_EQ(run.status, kFatalStatus);
  EXPECT_EQ(run.errors, "ineqbf: fatal: " + reason + "\n");
}

// ------------------------------------------------------------ special files

// No open may wait: today's alternative is a program that hangs before it has
// written anything, so each case runs under a short timeout.
struct SpecialFileCase {
  const char* name;
  bool valid_input;  // a valid "Input.txt" beside what `prepare` makes
  std::function<void(const std::string& dir)> prepare;
  int status;
  std::string output;  // "Output.txt" afterwards; "-" where it is no regular file
  std::string errors;
};

std::ostream& operator<<(std::ostream& out, const SpecialFileCase& c) { return out << c.name; }

class SpecialFileTest : public testing::TestWithParam<SpecialFileCase> {};

TEST_P(SpecialFileTest, NeitherOpenWaits) {
  const SpecialFileCase& c = GetParam();
  ProgramSetup setup;
  setup.input = kValid;
  setup.write_input = c.valid_input;
  setup.prepare = c.prepare;
  setup.timeout_seconds = 20;
  const ProgramRun run = RunProgram(setup);
  EXPECT_LT(run.seconds, 10.0);
  EXPECT_EQ(run.status, c.status) << run.errors;
  EXPECT_EQ(run.errors, c.errors);
  if (c.output != "-") {
    EXPECT_EQ(run.output, Crlf(c.output));
  }
}

void MakeFifo(const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }

INSTANTIATE_TEST_SUITE_P(
    InputAndOutput, SpecialFileTest,
    testing::Values(
        // A FIFO that nobody writes would keep a blocking open waiting for ever.
        SpecialFileCase{"InputIsAFifo", false,
                        [](const std::string& dir) { MakeFifo(dir + "/Input.txt"); },
                        kWarningStatus, kWarning1, ""},
        SpecialFileCase{"InputIsADevice", false,
                        [](const std::string& dir) {
                          ASSERT_EQ(symlink("/dev/zero", (dir + "/Input.txt").c_str()), 0);
                        },
                        kWarningStatus, kWarning1, ""},
        SpecialFileCase{"OutputIsAFifoWithoutReader", true,
                        [](const std::string& dir) { MakeFifo(dir + "/Output.txt"); }, kFatalStatus,
                        "-", "ineqbf: fatal: cannot create Output.txt\n"}),
    [](const testing::TestParamInfo<SpecialFileCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ Output.txt apart

// "Output.txt" that is "Input.txt" through a link, or the file that standard
// output or standard error already writes to, is the fatal stop before it is
// emptied: the input is kept, and no console text lands in the report. So is
// "Input.txt" that standard output appends to.
struct OutputApartCase {
  const char* name;
  std::function<void(const std::string& dir)> prepare;
  ProgramSetup::Console console;
  bool errors_into_output;
  std::string reason;
  std::string output;  // "Output.txt" afterwards
  int user = -1;       // the program's user id, where it is not the test's
};

std::ostream& operator<<(std::ostream& out, const OutputApartCase& c) { return out << c.name; }

class OutputApartTest : public testing::TestWithParam<OutputApartCase> {};

// Whether every user may pass through `dir` and each directory above it.
bool OpenToEveryone(const std::filesystem::path& dir) {
  for (std::filesystem::path p = std::filesystem::absolute(dir);; p = p.parent_path()) {
    std::error_code error;
    const auto perms = std::filesystem::status(p, error).permissions();
    if (error || (perms & std::filesystem::perms::others_exec) == std::filesystem::perms::none) {
      return false;
    }
    if (p == p.parent_path()) return true;
  }
}

TEST_P(OutputApartTest, IsRefusedBeforeItIsEmptied) {
  const OutputApartCase& c = GetParam();
  if (c.user >= 0 && geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
  if (c.user >= 0 && !OpenToEveryone(std::filesystem::temp_directory_path())) {
    GTEST_SKIP() << "another user cannot reach the temporary directory";
  }
  ProgramSetup setup;
  setup.input = kValid;
  setup.prepare = c.prepare;
  setup.console = c.console;
  setup.errors_into_output = c.errors_into_output;
  setup.user = c.user;
  const ProgramRun run = RunProgram(setup);
  EXPECT_EQ(run.status, kFatalStatus);
  const std::string line = "ineqbf: fatal: " + c.reason + "\n";
  // Standard error is either captured or "Output.txt" itself.
  EXPECT_EQ(run.errors, c.errors_into_output ? "" : line);
  EXPECT_EQ(run.console, "");
  EXPECT_EQ(run.output, c.output == "-" ? line : c.output);
}

const std::string kOldReport = "an earlier report\r\n";
// The user and group id of nobody.
constexpr int kNobody = 65534;

INSTANTIATE_TEST_SUITE_P(
    SameFile, OutputApartTest,
    testing::Values(
        // Through a link "Output.txt" is "Input.txt": what is read afterwards
        // as "Output.txt" is the input, which must be whole.
        OutputApartCase{"SymbolicLinkToInput",
                        [](const std::string& dir) {
                          ASSERT_EQ(symlink("Input.txt", (dir + "/Output.txt").c_str()), 0);
                        },
                        ProgramSetup::Console::Captured, false, "Output.txt is Input.txt", kValid},
        OutputApartCase{"HardLinkToInput",
                        [](const std::string& dir) {
                          ASSERT_EQ(link((dir + "/Input.txt").c_str(), (dir + "/Output.txt").c_str()), 0);
                        },
                        ProgramSetup::Console::Captured, false, "Output.txt is Input.txt", kValid},
        // An "Input.txt" that its user may write but not read: its open
        // fails (the warning that it does not exist would follow), and
        // "Output.txt", a link to it, must not be emptied either.
        OutputApartCase{"HardLinkToAnInputThatCannotBeRead",
                        [](const std::string& dir) {
                          const std::string input = dir + "/Input.txt";
                          ASSERT_EQ(link(input.c_str(), (dir + "/Output.txt").c_str()), 0);
                          ASSERT_EQ(chown(input.c_str(), kNobody, kNobody), 0);
                          ASSERT_EQ(chmod(input.c_str(), 0200), 0);
                        },
                        ProgramSetup::Console::Captured, false, "Output.txt is Input.txt", kValid,
                        kNobody},
        // ineqbf >> Input.txt: the console lines would land in the input
        // while it is read. "Output.txt", a link to it here, shows it whole
        // afterwards; the input is refused before "Output.txt" is opened.
        OutputApartCase{"ConsoleAppendedToInput",
                        [](const std::string& dir) {
                          ASSERT_EQ(link((dir + "/Input.txt").c_str(), (dir + "/Output.txt").c_str()), 0);
                        },
                        ProgramSetup::Console::AppendedToInput, false, "Input.txt is the console",
                        kValid},
        // ineqbf > Output.txt: the shell has emptied it; the program writes
        // nothing to it.
        OutputApartCase{"ConsoleIntoOutput", nullptr, ProgramSetup::Console::IntoOutput, false,
                        "Output.txt is the console", ""},
        // ineqbf >> Output.txt: the earlier report stays as it was.
        OutputApartCase{"ConsoleAppendedToOutput",
                        [](const std::string& dir) {
                          std::ofstream(dir + "/Output.txt", std::ios::binary) << kOldReport;
                        },
                        ProgramSetup::Console::AppendedToOutput, false, "Output.txt is the console",
                        kOldReport},
        // ineqbf 2> Output.txt: the fatal line, where standard error goes, is
        // all that the file holds.
        OutputApartCase{"ErrorsIntoOutput", nullptr, ProgramSetup::Console::Captured, true,
                        "Output.txt is the standard error stream", "-"}),
    [](const testing::TestParamInfo<OutputApartCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ leases

// A regular file under another process's lease (a file server's delegation
// works the same way) refuses a non-blocking open with EWOULDBLOCK; the
// program opens it again the ordinary way and waits, as `cat` would, for the
// holder to let it go. Here the test process holds a write lease and lets go
// as soon as the kernel tells it that someone opens the file, well before
// the kernel would break the lease itself (lease-break-time, 45 s by
// default).
class LeaseTest : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (ReadFileBytes("/proc/sys/fs/leases-enable").rfind("1", 0) != 0) {
      GTEST_SKIP() << "leases are disabled (/proc/sys/fs/leases-enable)";
    }
    // The kernel tells the holder by SIGIO, whose default action ends it.
    previous_ = signal(SIGIO, SIG_IGN);
  }
  void TearDown() override {
    if (holder_.joinable()) holder_.join();
    if (previous_ != SIG_ERR) signal(SIGIO, previous_);
  }

  // Takes a write lease on `path` and lets it go, in a thread, 200 ms after a
  // break has been asked for (the lease then reads as one to be downgraded or
  // removed), or after ten seconds. Returns an empty text, or why no lease
  // could be had.
  std::string HoldLease(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return std::string("cannot open ") + path + ": " + std::strerror(errno);
    if (fcntl(fd, F_SETLEASE, F_WRLCK) != 0) {
      const std::string reason = std::string("no write lease here: ") + std::strerror(errno);
      close(fd);
      return reason;
    }
    holder_ = std::thread([fd] {
      for (int k = 0; k < 5000 && fcntl(fd, F_GETLEASE) == F_WRLCK; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(kHoldMs));
      fcntl(fd, F_SETLEASE, F_UNLCK);
      close(fd);
    });
    return "";
  }

  static constexpr int kHoldMs = 200;
  std::thread holder_;
  sighandler_t previous_ = SIG_ERR;
};

TEST_P(LeaseTest, ALeasedFileIsWaitedFor) {
  const std::string name = GetParam();
  std::string refused;
  ProgramSetup setup;
  setup.input = kValid;
  setup.prepare = [&](const std::string& dir) {
    const std::string path = dir + "/" + name;
    if (name == "Output.txt") std::ofstream(path, std::ios::binary) << kOldReport;
    refused = HoldLease(path);
  };
  setup.timeout_seconds = 30;
  const ProgramRun run = RunProgram(setup);
  if (!refused.empty()) GTEST_SKIP() << refused;
  EXPECT_EQ(run.status, kNormalStatus) << run.errors;
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.output, ValidRun().output);
  // It waited for the holder, and no longer.
  EXPECT_GE(run.seconds, kHoldMs / 1000.0);
  EXPECT_LT(run.seconds, 10.0);
}

INSTANTIATE_TEST_SUITE_P(Files, LeaseTest, testing::Values("Input.txt", "Output.txt"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).substr(0, std::string(info.param).find('.'));
                         });

// ------------------------------------------------------------ read errors

// A read error is a fault of the medium, not of the file's content: it is
// named, with the system's reason, instead of passing for the end of the
// file. "Input.txt" linked to the program's own /proc/self/mem fails its
// first read at offset 0 with EIO.
TEST(ReadError, IsTheFatalStopWithTheSystemsReason) {
  ProgramSetup setup;
  setup.write_input = false;
  setup.prepare = [](const std::string& dir) {
    ASSERT_EQ(symlink("/proc/self/mem", (dir + "/Input.txt").c_str()), 0);
  };
  const ProgramRun run = RunProgram(setup);
  ExpectFatalLine(run, "cannot read Input.txt: Input/output error");
  EXPECT_EQ(run.console, "");
  EXPECT_TRUE(run.output_exists);
  EXPECT_EQ(run.output, "");
}

// ------------------------------------------------------------ long lines

// "Input.txt" made of `head`, then `hole` NUL bytes that take no disk space (a
// sparse file), then `tail`.
std::function<void(const std::string&)> SparseInput(std::string head, long long hole,
                                                    std::string tail) {
  return [=](const std::string& dir) {
    const int fd = open((dir + "/Input.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(head.size() + hole)),
              static_cast<ssize_t>(tail.size()));
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(head.size() + hole + tail.size())), 0);
    ASSERT_EQ(close(fd), 0);
  };
}

struct LongLineCase {
  const char* name;
  std::string head, tail;
  int status;
  std::string output;  // "-": the report of kValid
};

std::ostream& operator<<(std::ostream& out, const LongLineCase& c) { return out << c.name; }

class LongLineTest : public testing::TestWithParam<LongLineCase> {};

// A line of 256 MiB is read in bounded memory (32 MiB of data segment, where
// keeping the line would need 256 MiB) and in a second or two: what is not used
// of it is skipped, not stored. The sanitizers' own allocator does not run
// under a data limit, so there only the results are checked.
TEST_P(LongLineTest, IsSkippedInBoundedMemory) {
  const LongLineCase& c = GetParam();
  ProgramSetup setup;
  setup.write_input = false;
  setup.prepare = SparseInput(c.head, 1LL << 28, c.tail);
  if (!kSanitized) setup.data_limit = 32LL << 20;
  setup.timeout_seconds = 120;
  const ProgramRun run = RunProgram(setup);
  EXPECT_LT(run.seconds, kSanitized ? 60.0 : 20.0);
  EXPECT_EQ(run.status, c.status) << run.errors;
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.output, c.output == "-" ? ValidRun().output : Crlf(c.output));
}

INSTANTIATE_TEST_SUITE_P(
    LongerThanTheMemoryLimit, LongLineTest,
    testing::Values(
        // The first line, of which one character is looked at.
        LongLineCase{"AnnotationLine", "", "\n1 2\n", kWarningStatus, kWarning22},
        // Surplus after the counts: dropped, and the run goes on.
        LongLineCase{"SurplusAfterTheCounts", kCountsNote + "1 2 ", "\n" + kRestOfHeader1 + Block1(1) + Block1(2),
                     kNormalStatus, "-"},
        // A value that never ends is no value.
        LongLineCase{"Value", kCountsNote + "1", "\n" + kRestOfHeader1, kWarningStatus, kWarning2File},
        // The line after the last block, of which five characters are looked at.
        LongLineCase{"LineAfterTheLastBlock", kValid + "     ", "", kNormalStatus, "-"}),
    [](const testing::TestParamInfo<LongLineCase>& info) { return std::string(info.param.name); });

// A value may be up to a million characters long; one more makes it no value.
TEST(LongValue, AMillionCharactersAreTheLongestValue) {
  const std::string one_padded(999999, '0');
  const ProgramRun longest = RunProgram(kCountsNote + one_padded + "1 2\n" + kRestOfHeader1 +
                                        Block1(1) + Block1(2));
  EXPECT_EQ(longest.status, kNormalStatus) << longest.errors;
  EXPECT_EQ(longest.output, ValidRun().output);
  const ProgramRun too_long = RunProgram(kCountsNote + "0" + one_padded + "1 2\n" +
                                         kRestOfHeader1 + Block1(1) + Block1(2));
  EXPECT_EQ(too_long.status, kWarningStatus);
  EXPECT_EQ(too_long.output, Crlf(kWarning2File));
}

// ------------------------------------------------------------ failed writes

// Whole lines of `text` (CR LF ended) that fit in `limit` bytes.
std::string WholeLinesWithin(const std::string& text, std::size_t limit) {
  const std::size_t last = text.rfind("\r\n", limit < 2 ? 0 : limit - 2);
  return last == std::string::npos || limit < 2 ? std::string() : text.substr(0, last + 2);
}

// At the file size limit the write fails (no death by SIGXFSZ) and the fatal
// stop follows; "Output.txt" is cut back to its last whole line, so no figure
// is left cut. The limits fall inside a line of the second block: in the
// middle of a figure, and right after the CR of a line end.
TEST(FileSizeLimit, CutsTheReportToItsWholeLinesAndStops) {
  const std::string& full = ValidRun().output;
  ASSERT_GT(full.size(), 1000u);
  const std::size_t after_cr = full.find("\r\n", 700) + 1;
  for (const std::size_t limit : {std::size_t{700}, after_cr, full.find("0.5000", 700) + 3}) {
    SCOPED_TRACE(limit);
    ProgramSetup setup;
    setup.input = kValid;
    setup.file_size_limit = static_cast<long long>(limit);
    const ProgramRun run = RunProgram(setup);
    ExpectFatalLine(run, "cannot write to Output.txt");
    EXPECT_EQ(run.output, WholeLinesWithin(full, limit));
    EXPECT_EQ(run.output.substr(run.output.size() - 2), "\r\n");
  }
}

// A console that cannot be written ends the run with the fatal stop, the
// numerical library's messages included: its fatal message is not lost behind
// an exit status of its own.
TEST(FullConsole, EveryConsoleLineIsAFailedWrite) {
  const std::string singular = kCountsNote + "3 1\n#Estimates of parameters\n0 0 0\n" +
                               "#Covariance matrix of parameters\n1 0 0\n0 1 0\n0 0 1\n" +
                               "#Number of constraints in hypothesis 1\n2\n" +
                               "#Restriction matrix (R-r) for hypothesis 1\n0 0 1 0\n0 0 2 0\n";
  for (const std::string& input : {kValid, singular}) {
    ProgramSetup setup;
    setup.input = input;
    setup.console = ProgramSetup::Console::Full;
    const ProgramRun run = RunProgram(setup);
    ExpectFatalLine(run, "cannot write to the console");
    EXPECT_EQ(run.output, "");
  }
}

// A limit inside the first line of "Output.txt" leaves it empty: the cut goes
// back to the start of the file, where no whole line has been written yet.
// The console lines come before the report's first line, so the console goes
// to /dev/null, which no file size limit binds: the file that captures
// standard output is made a link to it. Standard error stays a file, and the
// fatal line in it is cut at the limit too. The first lines: the block's
// title (26 bytes with CR LF), cut after its first byte, in the middle and
// right after the CR; the rejection warning (98 bytes), cut where the whole
// fatal line just fits and right after the CR.
TEST(FileSizeLimit, InsideTheFirstLineLeavesTheReportEmpty) {
  const std::string rejected = kCountsNote + "1 1\n" + kRestOfHeader1 +
                               "#Number of constraints in hypothesis 1\n2\n" +
                               "#Restriction matrix (R-r) for hypothesis 1\n1 0\n-1 0\n";
  const std::string fatal = "ineqbf: fatal: cannot write to Output.txt\n";
  const std::string title = "Result for hypothesis  1\r\n";
  const std::string warning = Crlf(kWarning8Hypothesis1);
  const struct {
    const std::string& input;
    const std::string& first_line;
    std::size_t limit;
  } cases[] = {
      {kValid, title, 1},
      {kValid, title, 12},
      {kValid, title, 25},
      {rejected, warning, fatal.size()},
      {rejected, warning, 97},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    // The line does reach the report when there is no limit.
    const ProgramRun whole = RunProgram(c.input);
    ASSERT_EQ(whole.output.substr(0, c.first_line.size()), c.first_line);
    ASSERT_LT(c.limit, c.first_line.size());
    ProgramSetup setup;
    setup.input = c.input;
    setup.file_size_limit = static_cast<long long>(c.limit);
    setup.prepare = [](const std::string& dir) {
      ASSERT_EQ(symlink("/dev/null", (dir + "/../stdout").c_str()), 0);
    };
    const ProgramRun run = RunProgram(setup);
    EXPECT_EQ(run.status, kFatalStatus);
    EXPECT_EQ(run.errors, fatal.substr(0, c.limit));
    EXPECT_TRUE(run.output_exists);
    EXPECT_EQ(run.output, "");
  }
}

// A FIFO "Output.txt" whose reader is slower than the program receives the
// whole report, byte for byte as a regular file does. The reader opens the
// FIFO before the program starts, shrinks its buffer to one page where the
// system lets it, waits until the program has filled it (a page takes lines
// until the next one does not fit, so full is within a line, under 128
// bytes, of the end of every page), and then takes 512 bytes at a time with
// pauses, until the program has closed its end.
TEST(FifoOutput, ASlowReaderReceivesTheWholeReport) {
  std::string input = kCountsNote + "1 30\n" + kRestOfHeader1;
  for (int k = 1; k <= 30; ++k) input += Block1(k);
  const ProgramRun file_run = RunProgram(input);
  ASSERT_EQ(file_run.status, kNormalStatus) << file_run.errors;

  int fd = -1;
  std::atomic<bool> ended{false};
  std::atomic<bool> was_full{false};
  std::string received;
  std::thread reader;
  ProgramSetup setup;
  setup.input = input;
  setup.timeout_seconds = 60;
  setup.prepare = [&](const std::string& dir) {
    const std::string path = dir + "/Output.txt";
    MakeFifo(path);
    fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    static_cast<void>(fcntl(fd, F_SETPIPE_SZ, 4096));
    const int capacity = fcntl(fd, F_GETPIPE_SZ);
    ASSERT_GT(capacity, 0);
    ASSERT_GT(file_run.output.size(), 2u * static_cast<std::size_t>(capacity));
    // Reads wait for data from here on; with no writer they find the end.
    ASSERT_EQ(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK), 0);
    reader = std::thread([&, capacity] {
      const int full = capacity - capacity / 4096 * 128;
      int queued = 0;
      while (!ended && (ioctl(fd, FIONREAD, &queued) != 0 || queued < full)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      was_full = queued >= full;
      char chunk[512];
      for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        received.append(chunk, static_cast<std::size_t>(n));
      }
    });
  };
  const ProgramRun run = RunProgram(setup);
  ended = true;
  if (reader.joinable()) reader.join();
  if (fd >= 0) close(fd);
  EXPECT_TRUE(was_full);
  EXPECT_EQ(run.status, kNormalStatus) << run.errors;
  EXPECT_EQ(run.errors, "");
  EXPECT_TRUE(run.console == file_run.console);
  EXPECT_EQ(received.size(), file_run.output.size());
  EXPECT_TRUE(received == file_run.output);
}

// ------------------------------------------------------------ non-blocking descriptors

// Long texts compared without printing them whole: their sizes and where
// they first differ.
testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                     << " are expected; they differ from byte " << at << ": \""
                                     << actual.substr(at, 80) << "\" instead of \""
                                     << expected.substr(at, 80) << "\"";
}

// `count` hypotheses "x > 0" on one parameter; with `whole` false the last
// block ends after its count, where its restriction matrix's annotation line
// is due: the fatal stop.
std::string ManyHypotheses(int count, bool whole = true) {
  std::string input = kCountsNote + "1 " + std::to_string(count) + "\n" + kRestOfHeader1;
  for (int k = 1; k < count; ++k) input += Block1(k);
  input += whole ? Block1(count)
                 : "#Number of constraints in hypothesis " + std::to_string(count) + "\n1\n";
  return input;
}

// A parent may leave the pipe behind standard output non-blocking: a write
// that finds it full must wait for the reader, not fail, and wait without
// spinning. 400 hypotheses write more than the 64 KiB a pipe holds, and the
// reader comes late: a second, and at least three times as long as the whole
// run takes with a file for its console, so that the pipe is surely full
// long before. A wait that spun would burn the processor for most of that
// delay; waiting in poll, the run costs what it costs with the file.
TEST(NonBlockingConsole, ALateReaderReceivesTheWholeConsole) {
  const std::string input = ManyHypotheses(400);
  const ProgramRun captured = RunProgram(input);
  ASSERT_EQ(captured.status, kNormalStatus);
  ASSERT_GT(captured.console.size(), std::size_t{65536});
  ProgramSetup setup;
  setup.input = input;
  setup.console = ProgramSetup::Console::NonBlockingPipe;
  const double delay = std::max(1.0, 3 * captured.seconds);
  setup.console_reader_delay_ms = static_cast<int>(1000 * delay);
  setup.timeout_seconds = 60;
  const ProgramRun run = RunProgram(setup);
  EXPECT_GE(run.seconds, delay);
  EXPECT_LT(run.cpu_seconds, captured.cpu_seconds + delay / 3);
  EXPECT_EQ(run.status, kNormalStatus) << run.errors;
  EXPECT_EQ(run.errors, "");
  EXPECT_TRUE(SameBytes(run.console, captured.console));
  EXPECT_TRUE(SameBytes(run.output, captured.output));
}

// With standard error on the same pipe, the fatal stop's line also waits for
// room: it arrives whole, after every console line. Either the pipe is full
// before the program starts and stays so until the fatal line (an empty
// "Input.txt" ends the run before any console line), or the console of 400
// hypotheses overflows it before the fatal stop.
TEST(NonBlockingConsole, TheFatalLineOnTheSamePipeArrivesWhole) {
  const struct {
    const char* name;
    std::string input;
    bool full_at_start;
  } cases[] = {{"full_at_start", "", true},
               {"overflowed_by_the_console", ManyHypotheses(400, false), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string& input = c.input;
    const ProgramRun captured = RunProgram(input);
    ASSERT_EQ(captured.status, kFatalStatus);
    ASSERT_EQ(captured.errors, "ineqbf: fatal: Input.txt ends where an annotation line is due\n");
    ProgramSetup setup;
    setup.input = input;
    setup.console = ProgramSetup::Console::NonBlockingPipe;
    setup.console_full_at_start = c.full_at_start;
    setup.errors_on_console = true;
    setup.console_reader_delay_ms = 500;
    setup.timeout_seconds = 30;
    const ProgramRun run = RunProgram(setup);
    EXPECT_EQ(run.status, kFatalStatus);
    EXPECT_EQ(run.console_filler > 0, c.full_at_start);
    EXPECT_TRUE(SameBytes(run.console, captured.console + captured.errors));
    EXPECT_TRUE(SameBytes(run.output, captured.output));
  }
}

// A non-blocking standard input: the prompt waits for what comes late,
// instead of taking "nothing yet" for the end of the input. A line that is not
// empty brings the prompt again; the end of the stream still ends the wait.
TEST(NonBlockingAnswer, ThePromptWaitsForALateAnswer) {
  const struct {
    const char* name;
    std::string answer;
    int prompts;
  } cases[] = {{"a_line_then_an_empty_line", "x\n\n", 2}, {"the_end_of_the_stream", "", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramSetup setup;
    setup.write_input = false;
    setup.answer = c.answer;
    setup.answer_through_nonblocking_pipe = true;
    setup.answer_delay_ms = 500;
    setup.timeout_seconds = 30;
    const ProgramRun run = RunProgram(setup);
    EXPECT_EQ(run.status, kWarningStatus);
    std::string console = Crlf(" \n" + kWarning1 + " \n \n");
    for (int k = 0; k < c.prompts; ++k) console += kPrompt;
    EXPECT_EQ(run.console, console);
    EXPECT_GE(run.seconds, 0.5);
    // Waiting in poll, not spinning: the half second costs no processor time.
    EXPECT_LT(run.cpu_seconds, 0.25);
  }
}

// ------------------------------------------------------------ closed streams

// A closed standard stream is a stream that cannot be used: a console line
// written to it is the fatal stop, an answer read from it is the end of the
// input. None of them lends its descriptor to "Output.txt", so no console
// text lands there.
struct ClosedCase {
  const char* name;
  bool stdin_closed, stdout_closed, stderr_closed;
  bool input;  // a valid "Input.txt", or none (warning 1)
  int status;
  std::string output;  // "-": the report of kValid
  std::string console;
  std::string errors;
};

std::ostream& operator<<(std::ostream& out, const ClosedCase& c) { return out << c.name; }

class ClosedStreamTest : public testing::TestWithParam<ClosedCase> {};

TEST_P(ClosedStreamTest, KeepsConsoleAndReportApart) {
  const ClosedCase& c = GetParam();
  ProgramSetup setup;
  setup.input = kValid;
  setup.write_input = c.input;
  setup.stdin_closed = c.stdin_closed;
  setup.stderr_closed = c.stderr_closed;
  if (c.stdout_closed) setup.console = ProgramSetup::Console::Closed;
  const ProgramRun run = RunProgram(setup);
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.output, c.output == "-" ? ValidRun().output : Crlf(c.output));
  EXPECT_EQ(run.console, c.console == "-" ? ValidRun().console : c.console);
  EXPECT_EQ(run.errors, c.errors);
}

const std::string kNoConsole = "ineqbf: fatal: cannot write to the console\n";
const std::string kWarning1Console = WarningConsole(kWarning1);

INSTANTIATE_TEST_SUITE_P(
    Descriptors, ClosedStreamTest,
    testing::Values(
        ClosedCase{"Output", false, true, false, true, kFatalStatus, "", "", kNoConsole},
        ClosedCase{"OutputWarning", false, true, false, false, kFatalStatus, "", "", kNoConsole},
        ClosedCase{"OutputAndError", false, true, true, true, kFatalStatus, "", "", ""},
        ClosedCase{"All", true, true, true, false, kFatalStatus, "", "", ""},
        ClosedCase{"Error", false, false, true, true, kNormalStatus, "-", "-", ""},
        ClosedCase{"ErrorWarning", false, false, true, false, kWarningStatus, kWarning1,
                   kWarning1Console, ""},
        // The wait after the warning ends at once.
        ClosedCase{"Input", true, false, false, false, kWarningStatus, kWarning1, kWarning1Console,
                   ""},
        ClosedCase{"InputAndError", true, false, true, true, kNormalStatus, "-", "-", ""}),
    [](const testing::TestParamInfo<ClosedCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ non-finite matrices

// Restriction rows of 1E20 make the fit covariance overflow to infinity; its
// inverse is NaN, and so is its reciprocal condition number, which is no sign
// of a well-conditioned matrix: the library warns.
TEST(NonFiniteCovariance, ANanConditionNumberWarns) {
  const std::string input = kCountsNote + "2 1\n#Estimates of parameters\n1 -1\n" +
                            "#Covariance matrix of parameters\n1 0\n0 1\n" +
                            "#Number of constraints in hypothesis 1\n2\n" +
                            "#Restriction matrix (R-r) for hypothesis 1\n1E20 1E20 0\n1E20 -1E19 0\n";
  const ProgramRun run = RunProgram(input);
  EXPECT_EQ(run.status, kNormalStatus) << run.errors;
  const std::string warning = kLinrgWarning + "\r\n";
  EXPECT_EQ(run.console.rfind(warning, 0), 0u) << run.console;
}

// ------------------------------------------------------------ limits

// The limit on an array is the program's own, and the message names it.
TEST(ArrayLimit, TheMessageNamesTheLimit) {
  const ProgramRun run = RunProgram(kCountsNote + "10000 1\n" + kRestOfHeader1);
  ExpectFatalLine(run, "cannot allocate THETACOV: 10000 by 10000 elements exceed the limit of 67108864");
}

// The arrays of the header are allocated right after the counts. NPAR 8192
// gives THETACOV 8192 by 8192 = 2^26 elements, the limit itself, so the run
// goes on to the next line, and the file that ends there is the fatal stop of
// a missing annotation line; NPAR 8193 passes the limit and stops at
// THETACOV (THETA, of 8194 elements, passed).
TEST(ArrayLimit, TwoToThe26ElementsAreAllowedOneMoreIsNot) {
  const ProgramRun at_limit = RunProgram(kCountsNote + "8192 1\n");
  ExpectFatalLine(at_limit, "Input.txt ends where an annotation line is due");
  EXPECT_EQ(at_limit.output, "");
  const ProgramRun beyond = RunProgram(kCountsNote + "8193 1\n");
  ExpectFatalLine(beyond,
                  "cannot allocate THETACOV: 8193 by 8193 elements exceed the limit of 67108864");
  EXPECT_EQ(beyond.output, "");
}

}  // namespace
