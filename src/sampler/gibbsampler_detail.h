// The pieces of GIBBSAMPLER that tests and benchmarks reach directly: the
// run-length schedules, the escalation test between runs, the probability
// clamp, and the sampler itself with the schedules as a parameter.
#pragma once

#include <cstdint>

namespace gibbs_detail {

// Counted sweeps of the successive runs of one call; a run adds 100 burn-in
// sweeps to these.
constexpr int32_t kRunCount = 7;
struct RunLengths {
  int32_t N[kRunCount];
};

inline constexpr RunLengths kIndependentRunLengths = {
    {4000, 8000, 12000, 18000, 25000, 32000, 100000}};
inline constexpr RunLengths kDependentRunLengths = {
    {3000, 9600, 120000, 360000, 2520000, 20160000, 100000000}};

// A run of length N[j] is followed by one of length N[j+1] when its estimate
// lies below threshold j. These are the float values nearest the decimals,
// not 1/3!, 1/4!, ... which they resemble: the difference decides whether
// some runs escalate.
inline constexpr float kEscalationThresholds[kRunCount - 1] = {
    0.166f, 0.0417f, 0.00833f, 0.00139f, 0.000198f, 0.0000248f};

// The length of the run that follows a run of length N whose estimate is F,
// or 0 when the schedule ends there. The first matching row decides; a NaN
// estimate matches none.
inline int32_t NextRunLength(float F, int32_t N, const RunLengths& lengths) {
  for (int32_t j = 0; j < kRunCount - 1; ++j) {
    if (F < kEscalationThresholds[j] && N == lengths.N[j]) return lengths.N[j + 1];
  }
  return 0;
}

// Keeps a probability inside [0.000001, 0.999999] so that ANORIN never
// receives 0 or 1; the upper test comes first, and a NaN passes both.
inline float ClampProbability(float p) {
  if (p > 0.999999f) p = 0.999999f;
  if (p < 0.000001f) p = 0.000001f;
  return p;
}

// GIBBSAMPLER with the run lengths of either branch as parameters (the
// independent branch uses `independent`, the dependent one `dependent`).
// GIBBSAMPLER calls it with kIndependentRunLengths and kDependentRunLengths;
// any other schedule changes only which run lengths are made.
void GibbsSampleWithSchedules(int32_t ICON, int32_t NRANK, const float* BET,
                              const float* TRANSCON, const float* B,
                              const float* INVBETACOV, const float* TRANSR,
                              int32_t LDTRANSR, float* F_OR_C, int32_t* NUM,
                              const RunLengths& independent,
                              const RunLengths& dependent);

}  // namespace gibbs_detail
