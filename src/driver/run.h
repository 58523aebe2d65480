// The evaluation driver's data: everything that outlives a single call is
// owned here, by the one RunState of the process, and passed down by
// reference.
//
// Matrices are row-major: element (i, j), numbered from 1, of an r by c
// matrix is m[(i-1)*c + (j-1)].
#pragma once

#include <cstdint>
#include <vector>

#include "textio/textio.h"

// The model header of "Input.txt".
struct ModelInput {
  int32_t NPAR = 0;             // number of structural parameters, >= 1
  int32_t NHYP = 0;             // number of hypotheses, >= 1
  std::vector<float> THETA;     // NPAR + 1: the estimates, then -1.0
  std::vector<float> THETACOV;  // NPAR x NPAR, as read
};

// One hypothesis's block, and the arrays MRANK fills for it.
struct HypothesisInput {
  int32_t NCON = 0;             // number of constraint rows, >= 1
  std::vector<float> RR;        // NCON x (NPAR + 1): R, then r
  std::vector<float> CONSTANT;  // NCON: the r column in the order read
  std::vector<float> TRANSR;    // NCON x NCON, written by MRANK
  std::vector<float> TRANSCON;  // NCON, written by MRANK
};

struct RunState {
  RunState() = default;
  RunState(const RunState&) = delete;
  RunState& operator=(const RunState&) = delete;
  // Every run ends in EndProcess, which does not return; this runs only where
  // an exception leaves the run instead (a harness whose end of the process
  // throws, such as the fuzz target), and closes what is still open.
  ~RunState() {
    FileClose(output);
    FileClose(input);
  }

  TextFile input;   // "Input.txt"
  TextFile output;  // "Output.txt"
  LineBuffer LINE = {};
  int32_t ERRCODE = 0;  // kNoProblem, or the first problem's code (warning_codes.h)
  ModelInput model;
  // Bayes factors of every hypothesis (entry IHYP-1 for hypothesis IHYP).
  std::vector<float> BF1, BF2, BFC1, BFC2;
  int32_t IHYP = 0;  // the hypothesis being read or evaluated
  HypothesisInput hypothesis;
};
