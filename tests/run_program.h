// Runs the real ineqbf binary in a fresh temporary directory and captures
// everything it shows: standard output, standard error, "Output.txt" and the
// exit status.
#pragma once

#include <functional>
#include <string>

#include "expected_texts.h"
#include "file_bytes.h"

struct ProgramRun {
  int status = -1;              // exit status, or 128 + signal number
  std::string console;          // standard output, byte for byte
  std::string errors;           // standard error
  bool output_exists = false;   // whether "Output.txt" exists afterwards
  std::string output;           // its bytes
  double seconds = 0;           // how long the program ran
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
  // closed, a pipe whose reading end is already closed, or /dev/full.
  enum class Console { Captured, Closed, BrokenPipe, Full } console = Console::Captured;
  // Standard input and standard error closed before the program starts.
  bool stdin_closed = false;
  bool stderr_closed = false;
  // Resource limits of the program's process in bytes (RLIMIT_FSIZE and
  // RLIMIT_DATA), or -1 for none. The file size limit also binds the files
  // that capture standard output and standard error.
  long long file_size_limit = -1;
  long long data_limit = -1;
  // Seconds the program may run before it is killed.
  int timeout_seconds = 120;
};

ProgramRun RunProgram(const ProgramSetup& setup);

// Shorthand: "Input.txt" with these bytes, answer "\n".
ProgramRun RunProgram(const std::string& input);

