#include "run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace fs = std::filesystem;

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
  std::string pattern = (fs::temp_directory_path() / "ineqbf-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  const std::string dir = pattern;
  const std::string work = dir + "/work";
  fs::create_directory(work);
  if (setup.write_input) WriteFileBytes(work + "/Input.txt", setup.input);
  if (setup.prepare) setup.prepare(work);
  WriteFileBytes(dir + "/stdin", setup.answer);

  int broken[2] = {-1, -1};
  if (setup.console == ProgramSetup::Console::BrokenPipe) {
    if (pipe(broken) != 0) throw std::runtime_error("pipe failed");
    close(broken[0]);
  }
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (chdir(work.c_str()) != 0) _exit(120);
    int in = open((dir + "/stdin").c_str(), O_RDONLY);
    int out = open((dir + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open((dir + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(121);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (setup.console == ProgramSetup::Console::Closed) close(1);
    if (setup.console == ProgramSetup::Console::BrokenPipe) dup2(broken[1], 1);
    if (setup.console == ProgramSetup::Console::Full) {
      const int full = open("/dev/full", O_WRONLY);
      if (full < 0 || dup2(full, 1) < 0) _exit(123);
    }
    if (setup.stdin_closed) close(0);
    if (setup.stderr_closed) close(2);
    for (const auto& [resource, limit] :
         {std::pair{RLIMIT_FSIZE, setup.file_size_limit}, std::pair{RLIMIT_DATA, setup.data_limit}}) {
      if (limit < 0) continue;
      const rlimit bound{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
      if (setrlimit(resource, &bound) != 0) _exit(124);
    }
    execl(INEQBF_BINARY, "ineqbf", static_cast<char*>(nullptr));
    _exit(122);
  }

  if (broken[1] >= 0) close(broken[1]);
  ProgramRun run;
  int wstatus = 0;
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::seconds(setup.timeout_seconds);
  for (;;) {
    pid_t done = waitpid(pid, &wstatus, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &wstatus, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
  else if (WIFSIGNALED(wstatus)) run.status = 128 + WTERMSIG(wstatus);

  run.console = ReadFileBytes(dir + "/stdout");
  run.errors = ReadFileBytes(dir + "/stderr");
  const std::string output = work + "/Output.txt";
  run.output_exists = fs::is_regular_file(output);
  if (run.output_exists) run.output = ReadFileBytes(output);

  std::error_code ignored;
  fs::permissions(work, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(dir, ignored);
  return run;
}
