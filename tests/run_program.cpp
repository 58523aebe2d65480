/*
 * Runs one program in a child process under the conditions of a ProgramSetup and gathers its
 * output, status and timing into a ProgramRun. The parent lays out a temporary directory, the
 * environment and the pipes, then forks; the child rewires its descriptors, applies limits and
 * ids, and execs. Meanwhile the parent may drain the console pipe and feed the answer from two
 * threads while it polls for the end. Captured output travels through files or the pipe and is
 * read back only after the child is reaped and the threads are joined.
 */
#include "run_program.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <string_view>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

extern char** environ;

static void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

ProgramRun RunProgram(const std::string& input) {
  ProgramSetup setup;
  setup.input = input;
  return RunProgram(setup);
}

ProgramRun RunProgram(const ProgramSetup& setup) {
  // mkdtemp replaces the X's in place, so `pattern` afterwards holds the name of the new
  // directory. The program works in the subdirectory "work", which keeps the stdin, stdout and
  // stderr files out of its sight there.
  std::string pattern = (fs::temp_directory_path() / "ineqbf-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  const std::string dir = pattern;
  const std::string work = dir + "/work";
  fs::create_directory(work);
  // mkdtemp leaves the directory accessible to its owner alone. Another user needs execute
  // permission on it to reach "work", and write permission on "work" to create files.
  if (setup.user >= 0) {
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(work, fs::perms::all);
  }
  if (setup.write_input) WriteFileBytes(work + "/Input.txt", setup.input);
  if (setup.prepare) setup.prepare(work);
  WriteFileBytes(dir + "/stdin", setup.answer);

  // Everything the child needs is made before the fork: the parent may run
  // other threads (several runs at once), so the child does nothing but
  // system calls until it execs.
  const std::string stdin_path = dir + "/stdin", stdout_path = dir + "/stdout",
                    stderr_path = dir + "/stderr";
  // The setup's entries replace those of the same name.
  std::vector<char*> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view current(*entry);
    const bool replaced = std::any_of(
        setup.environment.begin(), setup.environment.end(), [&](const std::string& added) {
          const std::size_t name = added.find('=');
          // Comparing up to and including the "=" keeps names that merely share a prefix apart: an
          // added "PATH=x" compares 5 characters and leaves "PATHEXT=y" alone. An added entry
          // without "=" replaces nothing.
          return name != std::string::npos && current.substr(0, name + 1) == added.substr(0, name + 1);
        });
    if (!replaced) environment.push_back(*entry);
  }
  for (const std::string& entry : setup.environment) {
    // These pointers borrow the strings of `setup`, which outlives the exec.
    environment.push_back(const_cast<char*>(entry.c_str()));
  }
  environment.push_back(nullptr);

  int broken[2] = {-1, -1};
  if (setup.console == ProgramSetup::Console::BrokenPipe) {
    if (pipe2(broken, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    close(broken[0]);
  }
  // Both pipes are closed on exec, so that no other program holds them open;
  // the child's copies on its standard descriptors are not.
  int console[2] = {-1, -1};
  std::size_t filler = 0;
  if (setup.console == ProgramSetup::Console::NonBlockingPipe) {
    if (pipe2(console, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const int flags = fcntl(console[1], F_GETFL);
    // O_NONBLOCK belongs to the open file description, so the copies the child makes with dup2
    // have it too. It also lets the filling below end with EAGAIN instead of blocking, as nobody
    // reads yet.
    if (flags == -1 || fcntl(console[1], F_SETFL, flags | O_NONBLOCK) != 0) {
      throw std::runtime_error("cannot make the console pipe non-blocking");
    }
    if (setup.console_full_at_start) {
      const std::string dots(4096, '.');
      for (;;) {
        const ssize_t n = write(console[1], dots.data(), dots.size());
        if (n > 0) filler += static_cast<std::size_t>(n);
        if (n < 0 && errno == EAGAIN) break;
        if (n <= 0 && errno != EINTR) throw std::runtime_error("cannot fill the console pipe");
      }
      // Single bytes fill the page that 4096 bytes at a time no longer fit.
      while (write(console[1], ".", 1) == 1) ++filler;
    }
  }
  int answer[2] = {-1, -1};
  if (setup.answer_through_nonblocking_pipe) {
    // The test writes the answer late; a program that has ended by then must
    // not end the test with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    if (pipe2(answer, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const int flags = fcntl(answer[0], F_GETFL);
    if (flags == -1 || fcntl(answer[0], F_SETFL, flags | O_NONBLOCK) != 0) {
      throw std::runtime_error("cannot make the answer pipe non-blocking");
    }
  }
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Each kind of setup failure exits with its own code from 119 to 127, which the caller sees as
    // `ProgramRun::status`. The relative file names below rely on this chdir.
    if (chdir(work.c_str()) != 0) _exit(120);
    int in = open(stdin_path.c_str(), O_RDONLY);
    int out = open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(121);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // The choices below override the default capture. The capture file exists already and then
    // stays empty, so reading it back still works.
    if (setup.console == ProgramSetup::Console::Closed) close(1);
    if (setup.console == ProgramSetup::Console::BrokenPipe) dup2(broken[1], 1);
    if (setup.console == ProgramSetup::Console::Full) {
      const int full = open("/dev/full", O_WRONLY);
      if (full < 0 || dup2(full, 1) < 0) _exit(123);
    }
    if (setup.console == ProgramSetup::Console::NonBlockingPipe) {
      if (dup2(console[1], 1) < 0) _exit(125);
      if (setup.errors_on_console && dup2(console[1], 2) < 0) _exit(125);
    }
    if (setup.console == ProgramSetup::Console::IntoOutput ||
        setup.console == ProgramSetup::Console::AppendedToOutput) {
      const int how = setup.console == ProgramSetup::Console::IntoOutput ? O_TRUNC : O_APPEND;
      const int file = open("Output.txt", O_WRONLY | O_CREAT | how, 0666);
      if (file < 0 || dup2(file, 1) < 0) _exit(126);
    }
    if (setup.console == ProgramSetup::Console::AppendedToInput) {
      // Without O_CREAT, a missing "Input.txt" ends the child with 126.
      const int file = open("Input.txt", O_WRONLY | O_APPEND);
      if (file < 0 || dup2(file, 1) < 0) _exit(126);
    }
    if (setup.errors_into_output) {
      const int file = open("Output.txt", O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (file < 0 || dup2(file, 2) < 0) _exit(126);
    }
    if (setup.answer_through_nonblocking_pipe && dup2(answer[0], 0) < 0) _exit(127);
    // An ignored signal stays ignored across exec, so the parent's SIG_IGN would otherwise reach
    // the program. With the default action, a write to a broken pipe can end it, reported as 128 +
    // 13 = 141.
    signal(SIGPIPE, SIG_DFL);
    if (setup.stdin_closed) close(0);
    if (setup.stderr_closed) close(2);
    for (const auto& [resource, limit] :
         {std::pair{RLIMIT_FSIZE, setup.file_size_limit}, std::pair{RLIMIT_DATA, setup.data_limit}}) {
      if (limit < 0) continue;
      const rlimit bound{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
      if (setrlimit(resource, &bound) != 0) _exit(124);
    }
    // The ids change last, since the capture files are created in a directory the new user cannot
    // write to. Groups go first and the user id last: after setuid has given up root, the other
    // two calls would be refused.
    if (setup.user >= 0 && (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(setup.user)) != 0 ||
                            setuid(static_cast<uid_t>(setup.user)) != 0)) {
      _exit(119);
    }
    char program_name[] = "ineqbf";
    char* arguments[] = {program_name, nullptr};
    execve(INEQBF_BINARY, arguments, environment.data());
    _exit(122);
  }

  const auto start = std::chrono::steady_clock::now();
  if (broken[1] >= 0) close(broken[1]);
  ProgramRun run;
  run.console_filler = filler;
  std::string piped;
  std::thread console_reader;
  if (console[1] >= 0) {
    // The reader sees end of file only when no writing end is left, so keeping this one open would
    // make the join below wait forever.
    close(console[1]);
    console_reader = std::thread([&piped, fd = console[0], delay = setup.console_reader_delay_ms] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      char buffer[65536];
      for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) piped.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR) break;
      }
      close(fd);
    });
  }
  std::thread answer_writer;
  if (answer[0] >= 0) {
    close(answer[0]);
    answer_writer = std::thread([fd = answer[1], bytes = setup.answer, delay = setup.answer_delay_ms] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      static_cast<void>(write(fd, bytes.data(), bytes.size()));
      close(fd);
    });
  }
  int wstatus = 0;
  rusage usage{};
  const auto deadline = start + std::chrono::seconds(setup.timeout_seconds);
  for (;;) {
    // Polling lets the deadline be checked about every 2 ms. A program killed at the deadline is
    // still reaped by the blocking wait4 and reports 128 + 9 = 137.
    pid_t done = wait4(pid, &wstatus, WNOHANG, &usage);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      wait4(pid, &wstatus, 0, &usage);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
  else if (WIFSIGNALED(wstatus)) run.status = 128 + WTERMSIG(wstatus);

  // The join waits out any remaining answer delay, which `run.seconds` no longer includes.
  if (answer_writer.joinable()) answer_writer.join();
  if (console_reader.joinable()) {
    // The pipe ends when the program and every process it started have gone.
    console_reader.join();
    // The filler was written first, so it leads the data: with 65536 filler bytes and 65540 read,
    // the last 4 are the program's. The minimum keeps substr from throwing when fewer bytes
    // arrived.
    run.console = piped.substr(std::min(filler, piped.size()));
  } else {
    run.console = ReadFileBytes(stdout_path);
  }
  run.errors = ReadFileBytes(stderr_path);
  const std::string output = work + "/Output.txt";
  // A directory of that name counts as no output and is not read.
  run.output_exists = fs::is_regular_file(output);
  if (run.output_exists) run.output = ReadFileBytes(output);

  std::error_code ignored;
  // `prepare` or the program may have removed permissions that deletion needs. Errors are ignored
  // so that a failed cleanup does not discard the result.
  fs::permissions(work, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(dir, ignored);
  return run;
}
