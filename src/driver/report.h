// The report file "Output.txt": one block per evaluated hypothesis and, when
// the run ends normally, the posterior model probabilities.
#pragma once

#include <cstdint>

#include "textio/textio.h"

// A hypothesis's results as the block shows them. The per-constraint arrays
// have NCON elements, in the order of the rows after MRANK reordered them.
struct HypothesisResult {
  const float* FF;        // fit factors
  const int32_t* NUMF;    // their iteration counts
  const float* CC1;       // complexity factors under prior 1
  const int32_t* NUMC1;
  const float* CC2;       // complexity factors under prior 2
  const int32_t* NUMC2;
  float TOTALFIT, TOTALCOMP1, TOTALCOMP2;
  float BF1, BF2;    // against the unconstrained hypothesis
  float BFC1, BFC2;  // against the complement
};

// Writes the block of hypothesis IHYP: 3 NCON + 18 lines.
void WriteHypothesisBlock(TextFile& out, int32_t IHYP, int32_t NCON,
                          const HypothesisResult& result);

// Writes the closing section: PMP1 = BF1(IHYP) / sum of BF1, PMP2 likewise,
// for every hypothesis; 3 + 4 NHYP lines. Nothing is guarded.
void WritePMPSection(TextFile& out, int32_t NHYP, const float* BF1, const float* BF2);
