// The input file reader: opens "Input.txt" and "Output.txt", reads and checks
// the model header and each hypothesis's block, and checks that nothing is
// left after the last block. Each problem sets run.ERRCODE (and nothing more
// is read); the reader itself writes nothing.
#pragma once

#include "driver/run.h"

// Codes 1, 22, 2, 33, 3, 44, 4.
void ReadModelInput(RunState& run);

// Reads the block of hypothesis IHYP into run.hypothesis. Codes 5, 66, 6,
// 77, 7.
void ReadHypothesisInput(RunState& run, int32_t IHYP);

// Accepts the end of the file, a failed read, or a line whose first five
// characters are blanks, and closes "Input.txt"; any other line: code 9.
void CheckInputEnd(RunState& run);
