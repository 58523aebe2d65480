// Runs the real ineqbf binary in a fresh temporary directory and captures
// everything it shows: standard output, standard error, "Output.txt" and the
// exit status.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "expected_texts.h"
#include "file_bytes.h"

struct ProgramRun {
  int status = -1;              // exit status, or 128 + signal number
  std::string console;          // standard output, byte for byte
  std::string errors;           // standard error
  bool output_exists = false;   // whether "Output.txt" exists afterwards
  std::string output;           // its bytes
  double seconds = 0;           // how long the program ran
  double cpu_seconds = 0;       // the processor time it used (user and system)
  std::size_t console_filler = 0;  // bytes in a full console pipe before the start
};

struct ProgramSetup {
  // Contents of "Input.txt"; no file is written when `write_input` is false.
  std::string input;
  bool write_input = true;
  // Bytes given on standard input (the answer to a prompt); the stream ends
  // after them.
  std::string answer = "\n";
  // Runs in the temporary directory before the program starts (for example to
  // make "Output.txt" a directory or "Input.txt" unreadable).
  std::function<void(const std::string& dir)> prepare;
  // How standard output is given to the program: a file that is captured,
  // closed, a pipe whose reading end is already closed, /dev/full, a
  // non-blocking pipe (see below), "Output.txt" of the working directory
  // opened as a shell's "> Output.txt" or ">> Output.txt" would, or
  // "Input.txt" opened as by ">> Input.txt".
  enum class Console {
    Captured, Closed, BrokenPipe, Full, NonBlockingPipe, IntoOutput, AppendedToOutput,
    AppendedToInput
  } console = Console::Captured;
  // Console::NonBlockingPipe: the pipe's writing end has O_NONBLOCK set on its
  // file description, as a launcher may leave it. The test begins to read it
  // `console_reader_delay_ms` after the program has started, and first fills
  // it to the brim when `console_full_at_start` (`ProgramRun::console` then
  // holds what the program wrote after that filler). With
  // `errors_on_console`, standard error is the same pipe (2>&1) and
  // `ProgramRun::console` holds both streams.
  int console_reader_delay_ms = 0;
  bool console_full_at_start = false;
  bool errors_on_console = false;
  // Standard error is "Output.txt" of the working directory, as after a
  // shell's "2> Output.txt".
  bool errors_into_output = false;
  // Standard input as a pipe whose reading end is non-blocking; `answer` is
  // written to it `answer_delay_ms` after the start, and then it is closed.
  bool answer_through_nonblocking_pipe = false;
  int answer_delay_ms = 0;
  // Standard input and standard error closed before the program starts.
  bool stdin_closed = false;
  bool stderr_closed = false;
  // Resource limits of the program's process in bytes (RLIMIT_FSIZE and
  // RLIMIT_DATA), or -1 for none. The file size limit also binds the files
  // that capture standard output and standard error.
  long long file_size_limit = -1;
  long long data_limit = -1;
  // Entries "NAME=value" added to the program's environment (LD_PRELOAD, for
  // example).
  std::vector<std::string> environment;
  // The user and group id the program runs as, or -1 for the test's own;
  // another needs a test that runs as root. The working directory is then
  // open to every user.
  int user = -1;
  // Seconds the program may run before it is killed.
  int timeout_seconds = 120;
};

ProgramRun RunProgram(const ProgramSetup& setup);

// Shorthand: "Input.txt" with these bytes, answer "\n".
ProgramRun RunProgram(const std::string& input);

