// The main program: reads the header, seeds the random stream, evaluates the
// hypotheses one after another, checks the end of "Input.txt", writes the
// posterior model probabilities and ends the run.
#pragma once

#include <cstdint>

// The products of the per-constraint estimates and the Bayes factors of one
// hypothesis. Each statement is evaluated in double and rounded once when
// stored: BF1 = BF1 * (FF / CC1) keeps the quotient in double, so BF1 is the
// running product of the quotients, not TOTALFIT / TOTALCOMP1. Nothing is
// guarded: 0/0 gives NaN and x/0 an infinity.
struct BayesFactors {
  float TOTALFIT, TOTALCOMP1, TOTALCOMP2;
  float BF1, BF2, BFC1, BFC2;
};
BayesFactors FormBayesFactors(int32_t NCON, const float* FF, const float* CC1,
                              const float* CC2);

// How a run is made. The program itself always runs with the defaults; the
// tests vary them.
struct RunOptions {
  // Of the random stream, set once after the model header. The tests build a
  // binary that picks another seed, to measure the spread of the sampler's
  // estimates over seeds.
  int32_t seed = 12345;
  // Each hypothesis ends once its distributions are formed, before its first
  // sampler call: no progress line, no block, its Bayes factors left at 0.
  // The rest of the run is as usual. For the fuzz target, so that every
  // input finishes quickly and still runs the driver's own sequence.
  bool stop_before_sampling = false;
};

// Runs the whole program and ends the process with its exit status.
[[noreturn]] void RunEvaluation(const RunOptions& options = RunOptions{});
