// The input file reader: opens "Input.txt" and "Output.txt", reads and checks
// the model header and each hypothesis's block, and checks that nothing is
// left after the last block. Each problem sets run.ERRCODE (and nothing more
// is read); the reader itself writes nothing.
#pragma once

#include "driver/run.h"

// The codes of the model header (warning_codes.h): kInputMissing ..
// kCovarianceRowUnreadable.
void ReadModelInput(RunState& run);

// Reads the block of hypothesis IHYP into run.hypothesis. The codes of a
// block: kHypothesisMissing .. kRestrictionRowUnreadable.
void ReadHypothesisInput(RunState& run, int32_t IHYP);

// Accepts the end of the file, a failed read, or a line whose first five
// characters are blanks, and closes "Input.txt"; any other line:
// kLinesLeftUnread.
void CheckInputEnd(RunState& run);
