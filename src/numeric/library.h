// The numerical library's own console messages and its fatal end.
#pragma once

#include <string_view>

constexpr int kLibraryFatalStatus = 2;

// Writes `message` and CR LF to the console; the run goes on.
void LibraryWarning(std::string_view message);

// Writes `message` and CR LF to the console and ends the process with exit
// status 2 (through EndProcess). Files keep what was written to them.
[[noreturn]] void LibraryFatal(std::string_view message);
