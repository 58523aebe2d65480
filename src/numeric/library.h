// The numerical library's own console messages and its fatal end.
#pragma once

#include <string_view>

constexpr int kLibraryFatalStatus = 2;

// Writes `message` and CR LF to the console; the run goes on.
void LibraryWarning(std::string_view message);

// Writes `message` and CR LF to the console and ends the process with exit
// status 2. Files keep what was written to them.
[[noreturn]] void LibraryFatal(std::string_view message);

// How the process ends after a fatal error: std::exit by default. A harness
// that must go on (the fuzz target) installs a function that throws instead;
// a function that returns is followed by std::exit.
using LibraryFatalEnd = void (*)(int status);
void SetLibraryFatalEnd(LibraryFatalEnd end);
