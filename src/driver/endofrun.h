// The end of every run that no fatal stop ends first: one blank console
// line, the warning that ERRCODE selects (each line to the console, then to
// "Output.txt"), and after a warning two more blank lines, the prompt and the
// wait.
#pragma once

#include "driver/run.h"

// Exit statuses: 0 after a normal run, 1 after a warning of the program's
// own (the numerical library's fatal errors end with 2, the fatal stop with 3).
constexpr int kNormalStatus = 0;
constexpr int kWarningStatus = 1;

// Writes the end of the run, closes "Output.txt" and ends the process.
[[noreturn]] void EndOfRun(RunState& run);

// The prompt "Stop the program by pressing enter" (ended by LF alone), again
// after every answer that is not empty; the wait ends at an empty line, at
// the end of standard input and on a read error.
void PauseForEnter();
