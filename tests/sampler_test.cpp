#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "driver/distributions.h"
#include "numeric/linalg.h"
#include "numeric/random.h"
#include "sampler/gibbsampler.h"
#include "sampler/gibbsampler_detail.h"
#include "float_bits.h"

namespace {

using gibbs_detail::ClampProbability;
using gibbs_detail::GibbsSampleWithSchedules;
using gibbs_detail::kDependentRunLengths;
using gibbs_detail::kIndependentRunLengths;
using gibbs_detail::NextRunLength;
using gibbs_detail::RunLengths;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The state of the stream after `steps` steps from `seed`, by modular
// exponentiation: 16807^steps * seed mod (2^31 - 1).
int64_t StateAfter(int64_t seed, int64_t steps) {
  constexpr int64_t m = 2147483647;
  int64_t result = seed % m, base = 16807;
  for (; steps > 0; steps >>= 1) {
    if (steps & 1) result = result * base % m;
    base = base * base % m;
  }
  return result;
}

// The stream steps of a call whose runs had the first `runs` lengths.
int64_t StepsOfRuns(int32_t NRANK, const RunLengths& lengths, int runs) {
  int64_t sweeps = 0;
  for (int r = 0; r < runs; ++r) sweeps += lengths.N[r] + 100;
  return NRANK * sweeps;
}

// One normal distribution of the transformed coordinates, with B formed by
// the driver's own FormConditionalCoefficients from the precision Q.
struct Distribution {
  int32_t NRANK;
  std::vector<float> BET, B, INVBETACOV;
};

Distribution FromCovariance(int32_t n, std::vector<float> mean, std::vector<float> cov) {
  Distribution d{n, std::move(mean), std::vector<float>(n * n), std::vector<float>(n * n)};
  LINRG(n, cov.data(), n, d.INVBETACOV.data(), n);
  FormConditionalCoefficients(n, d.INVBETACOV.data(), d.B.data());
  // The sampler reads only the diagonal of the precision matrix.
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j)
      if (i != j) d.INVBETACOV[i * n + j] = kNaN;
  return d;
}

// Independent standard normal coordinates: Q = I, so B = 0 exactly.
Distribution StandardNormal(int32_t n) {
  std::vector<float> identity(n * n, 0.0f);
  for (int32_t i = 0; i < n; ++i) identity[i * n + i] = 1.0f;
  return FromCovariance(n, std::vector<float>(n, 0.0f), identity);
}

struct Result {
  float F;
  int32_t NUM;
};

// Runs the sampler for one constraint; TRANSR is NCON by NCON row-major.
Result Sample(int32_t ICON, const Distribution& d, int32_t NCON, const float* TRANSR,
              const float* TRANSCON, const RunLengths& independent = kIndependentRunLengths,
              const RunLengths& dependent = kDependentRunLengths) {
  std::vector<float> F(NCON, kNaN);
  std::vector<int32_t> NUM(NCON, -1);
  GibbsSampleWithSchedules(ICON, d.NRANK, d.BET.data(), TRANSCON, d.B.data(),
                           d.INVBETACOV.data(), TRANSR, NCON, F.data(), NUM.data(),
                           independent, dependent);
  return {F[ICON - 1], NUM[ICON - 1]};
}

// A dependent constraint holds when sum_l TRANSR(j,l) x(l) + TRANSCON(j) < 0.
// In these hypotheses rows 1 .. NRANK of TRANSR, the columns after NRANK and
// the TRANSCON of the independent rows are never read: they hold NaN, which
// would spoil every estimate that touched them.
struct Hypothesis {
  int32_t NCON;
  std::vector<float> TRANSR, TRANSCON;
};

// NRANK coordinates and the dependent rows given, each as its NRANK weights
// followed by its constant.
Hypothesis Constraints(int32_t NRANK, std::vector<std::vector<float>> rows = {}) {
  Hypothesis h{NRANK + static_cast<int32_t>(rows.size()), {}, {}};
  h.TRANSR.assign(h.NCON * h.NCON, kNaN);
  h.TRANSCON.assign(h.NCON, kNaN);
  for (int32_t j = NRANK; j < h.NCON; ++j) {
    for (int32_t l = 0; l < NRANK; ++l) h.TRANSR[j * h.NCON + l] = rows[j - NRANK][l];
    h.TRANSCON[j] = rows[j - NRANK][NRANK];
  }
  return h;
}

// ---------------------------------------------------------------- fixed results

// Cases whose estimate does not depend on the draws, so its float value is
// fixed: ANORDF(0) = 0.5 exactly in every sweep, ANORDF = 1 in every sweep, or
// a dependent constraint that holds after every sweep.
TEST(GibbsSamplerFixedEstimate, AccumulatesInFloatAndStopsAfterOneRun) {
  struct Case {
    const char* what;
    int32_t ICON;
    Distribution d;
    Hypothesis h;
    float F;
    int32_t NUM;
  };
  Distribution zeroMean = StandardNormal(1);
  Distribution halfDiagonal = zeroMean;
  // B(1,1) = 0.5: the term for j = i is added and taken off again exactly
  // (0.5 x is exact), so the conditional mean stays 0 only when it is taken off.
  halfDiagonal.B[0] = 0.5f;
  Distribution farPositive = zeroMean;
  farPositive.BET[0] = 100.0f;
  Distribution secondFarPositive = StandardNormal(2);
  secondFarPositive.BET[1] = 100.0f;
  const std::vector<Case> cases = {
      {"ANORDF(0)/4000 4000 times", 1, zeroMean, Constraints(1), 0.49998656f, 4000},
      {"diagonal term taken off", 1, halfDiagonal, Constraints(1), 0.49998656f, 4000},
      {"ANORDF = 1 in every sweep", 1, farPositive, Constraints(1), 0.9999731f, 4000},
      {"after a truncated coordinate", 2, secondFarPositive, Constraints(2), 0.9999731f, 4000},
      // -x1 - x2 - 1 < 0 holds for every state with x >= 0.
      {"dependent, always holds", 3, StandardNormal(2), Constraints(2, {{-1.0f, -1.0f, -1.0f}}),
       0.9999696f, 3000},
      {"dependent, x(1) > -1", 2, StandardNormal(1), Constraints(1, {{-1.0f, -1.0f}}), 0.9999696f,
       3000},
      // A NaN candidate (from TRANSCON(2) = NaN) replaces the lower bound; then
      // ANORDF(zL) = 1, p is clamped to 0.999999 and every draw lies at about
      // 4.75, beyond 1, so x(1) > 1 holds after every sweep.
      {"NaN lower bound", 3, StandardNormal(1), Constraints(1, {{-1.0f, kNaN}, {-1.0f, 1.0f}}),
       0.9999696f, 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Hypothesis& h = c.h;
    RandomSeed(12345);
    std::vector<float> F(h.NCON, kNaN);
    std::vector<int32_t> NUM(h.NCON, -1);
    GIBBSAMPLER(c.ICON, c.d.NRANK, c.d.BET.data(), h.TRANSCON.data(), c.d.B.data(),
                c.d.INVBETACOV.data(), h.TRANSR.data(), h.NCON, F.data(), NUM.data());
    EXPECT_EQ(Bits(F[c.ICON - 1]), Bits(c.F)) << F[c.ICON - 1];
    EXPECT_EQ(NUM[c.ICON - 1], c.NUM);
  }
}

// A distribution function of 0 in every sweep: all seven runs of the real
// schedule, estimate 0, and the stream advanced by all of them.
TEST(GibbsSamplerFixedEstimate, IndependentZeroRunsWholeSchedule) {
  Distribution farNegative = StandardNormal(1);
  farNegative.BET[0] = -100.0f;
  RandomSeed(777);
  float F = kNaN;
  int32_t NUM = -1;
  GIBBSAMPLER(1, 1, farNegative.BET.data(), nullptr, farNegative.B.data(),
              farNegative.INVBETACOV.data(), nullptr, 1, &F, &NUM);
  EXPECT_EQ(Bits(F), Bits(0.0f));
  EXPECT_EQ(NUM, 100000);
  EXPECT_EQ(RandomState(), StateAfter(777, 199700));
}

// x(1) + 1 < 0 never holds for x(1) >= 0.
const Hypothesis kNeverHolds = Constraints(1, {{1.0f, 1.0f}});

TEST(GibbsSamplerFixedEstimate, DependentNeverHoldingRunsWholeReducedSchedule) {
  const RunLengths reduced = {{30, 60, 90, 120, 150, 180, 210}};
  // A sum plus constant of exactly 0 (here -0) is not negative.
  const Hypothesis onBoundary = Constraints(1, {{0.0f, 0.0f}});
  for (const Hypothesis* h : {&kNeverHolds, &onBoundary}) {
    RandomSeed(4242);
    const Result r = Sample(2, StandardNormal(1), h->NCON, h->TRANSR.data(), h->TRANSCON.data(),
                            kIndependentRunLengths, reduced);
    EXPECT_EQ(Bits(r.F), Bits(0.0f));
    EXPECT_EQ(r.NUM, 210);
    EXPECT_EQ(RandomState(), StateAfter(4242, StepsOfRuns(1, reduced, 7)));
  }
}

// Nothing checks the precision's diagonal: Q(1,1) < 0 makes s NaN and
// Q(1,1) = 0 makes it infinite, and either way the draws become NaN. The
// estimate stays a number: ANORDF(NaN) = 1 in every counted sweep of the
// independent branch, and a NaN state never counts in the dependent one.
TEST(GibbsSamplerFixedEstimate, NonPositivePrecisionDiagonalKeepsTheEstimateANumber) {
  const RunLengths reduced = {{30, 60, 90, 120, 150, 180, 210}};
  // -x1 - 1 < 0: holds for every x1 >= 0, never for a NaN x1.
  const Hypothesis holdsForNumbers = Constraints(1, {{-1.0f, -1.0f}});
  for (const float q : {-1.0f, 0.0f, -0.0f}) {
    SCOPED_TRACE(q);
    Distribution d = StandardNormal(1);
    d.INVBETACOV[0] = q;
    RandomSeed(12345);
    const Result independent = Sample(1, d, 1, nullptr, nullptr);
    EXPECT_EQ(Bits(independent.F), Bits(0.9999731f)) << independent.F;
    EXPECT_EQ(independent.NUM, 4000);
    const Result dependent = Sample(2, d, holdsForNumbers.NCON, holdsForNumbers.TRANSR.data(),
                                    holdsForNumbers.TRANSCON.data(), kIndependentRunLengths,
                                    reduced);
    EXPECT_EQ(Bits(dependent.F), Bits(0.0f));
    EXPECT_EQ(dependent.NUM, 210);
  }
}

// 123,173,300 sweeps: seconds to minutes. Run with --gtest_also_run_disabled_tests.
TEST(GibbsSamplerFixedEstimate, DISABLED_DependentNeverHoldingRunsWholeSchedule) {
  RandomSeed(4242);
  float F[2] = {kNaN, kNaN};
  int32_t NUM[2] = {-1, -1};
  const Distribution d = StandardNormal(1);
  GIBBSAMPLER(2, 1, d.BET.data(), kNeverHolds.TRANSCON.data(), d.B.data(), d.INVBETACOV.data(),
              kNeverHolds.TRANSR.data(), kNeverHolds.NCON, F, NUM);
  EXPECT_EQ(Bits(F[1]), Bits(0.0f));
  EXPECT_EQ(NUM[1], 100000000);
  EXPECT_EQ(RandomState(), StateAfter(4242, 123173300));
}

// ---------------------------------------------------------------- escalation

// The estimate after c counted sweeps that each add 1/N, accumulated as the
// count step does: 1/N in double, the sum stored in float after every step.
float CountEstimate(int32_t N, int32_t c) {
  float F = 0.0f;
  for (int32_t i = 0; i < c; ++i)
    F = static_cast<float>(1.0 / static_cast<double>(static_cast<float>(N)) + F);
  return F;
}

TEST(GibbsSamplerEscalation, DependentThresholdsDecideAtTheseCounts) {
  struct Row {
    int32_t N;
    int32_t lastEscalating;  // the largest count that leads to the next run
    float estimateAtStop;    // the estimate one count above
    int32_t next;
  };
  const Row rows[] = {
      {3000, 497, 0.16600019f, 9600},         {9600, 400, 0.041770797f, 120000},
      {120000, 999, 0.0083333906f, 360000},   {360000, 500, 0.0013916697f, 2520000},
      {2520000, 498, 0.00019801671f, 20160000}, {20160000, 499, 0.000024801693f, 100000000},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.N);
    EXPECT_EQ(NextRunLength(CountEstimate(r.N, r.lastEscalating), r.N, kDependentRunLengths),
              r.next);
    const float atStop = CountEstimate(r.N, r.lastEscalating + 1);
    EXPECT_EQ(atStop, r.estimateAtStop);
    EXPECT_EQ(NextRunLength(atStop, r.N, kDependentRunLengths), 0);
  }
  EXPECT_EQ(NextRunLength(0.0f, 100000000, kDependentRunLengths), 0);
}

TEST(GibbsSamplerEscalation, EachThresholdBelongsToItsRunLength) {
  struct Case {
    float F;
    int32_t N;
    int32_t next;
  };
  const Case cases[] = {
      {0.17f, 4000, 0},         {0.16f, 4000, 8000},   {0.16f, 8000, 0},
      {0.04f, 8000, 12000},     {0.0f, 100000, 0},     {0.0f, 5000, 0},
      {0.0000247f, 32000, 100000}, {kNaN, 4000, 0},
      // Exactly at a threshold is not below it.
      {0.166f, 4000, 0},        {0.0417f, 8000, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NextRunLength(c.F, c.N, kIndependentRunLengths), c.next) << c.F << " at " << c.N;
  }
  // The thresholds are the decimals, not 1/3!, 1/4!, ...: 0.1665 lies
  // between 0.166 and 1/6.
  EXPECT_EQ(NextRunLength(0.1665f, 4000, kIndependentRunLengths), 0);
  EXPECT_EQ(NextRunLength(0.00019841f, 25000, kIndependentRunLengths), 0);
}

// ---------------------------------------------------------------- random stream

// One deviate per coordinate update and nothing else: NRANK * (N + 100) steps
// per run, whichever branch and whatever mix of truncated and free updates.
TEST(GibbsSamplerRandomStream, AdvancesOneStepPerCoordinateUpdate) {
  struct Case {
    const char* what;
    int32_t ICON;
    Distribution d;
    Hypothesis h;
    RunLengths dependent;
    int runs;
  };
  const RunLengths reduced = {{40, 50, 60, 70, 80, 90, 100}};
  const std::vector<Case> cases = {
      {"free only", 1, StandardNormal(3), Constraints(3), kDependentRunLengths, 1},
      {"truncated and free", 2, StandardNormal(3), Constraints(3), kDependentRunLengths, 1},
      {"all but one truncated", 3, StandardNormal(3), Constraints(3), kDependentRunLengths, 1},
      {"dependent", 3, StandardNormal(2), Constraints(2, {{-1.0f, 1.0f, 0.0f}}), kDependentRunLengths, 1},
      {"dependent with bounds", 4, StandardNormal(2),
       Constraints(2, {{-1.0f, 1.0f, 0.0f}, {-1.0f, 2.0f, 0.0f}}), kDependentRunLengths, 1},
      {"dependent, seven runs", 2, StandardNormal(1), kNeverHolds, reduced, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RandomSeed(99991);
    const Result r = Sample(c.ICON, c.d, c.h.NCON, c.h.TRANSR.data(), c.h.TRANSCON.data(),
                            kIndependentRunLengths, c.dependent);
    const RunLengths& used = c.ICON > c.d.NRANK ? c.dependent : kIndependentRunLengths;
    EXPECT_EQ(r.NUM, used.N[c.runs - 1]);
    EXPECT_EQ(RandomState(), StateAfter(99991, StepsOfRuns(c.d.NRANK, used, c.runs)));
  }
}

// ---------------------------------------------------------------- clamp

TEST(GibbsSamplerClamp, KeepsProbabilitiesInsideTheOpenInterval) {
  const float cases[][2] = {
      {0.999999f, 0.999999f}, {0.000001f, 0.000001f}, {1.0f, 0.999999f},
      {0.0f, 0.000001f},      {0.5f, 0.5f},           {std::nextafter(0.999999f, 1.0f), 0.999999f},
      {std::nextafter(0.000001f, 0.0f), 0.000001f},
  };
  for (const auto& c : cases) EXPECT_EQ(Bits(ClampProbability(c[0])), Bits(c[1])) << c[0];
  EXPECT_TRUE(std::isnan(ClampProbability(kNaN)));
}

// ---------------------------------------------------------------- outputs

// Only element ICON of F_OR_C and NUM is written, on either branch.
TEST(GibbsSamplerOutputs, WritesOnlyElementIcon) {
  const Distribution d = StandardNormal(2);
  const Hypothesis h = Constraints(2, {{-1.0f, 1.0f, 0.0f}, {-1.0f, 2.0f, 0.0f}});
  for (int32_t ICON = 1; ICON <= h.NCON; ++ICON) {
    SCOPED_TRACE(ICON);
    // One guard element before and after the NCON elements.
    const float sentinel = -123.25f;
    std::vector<float> F(h.NCON + 2, sentinel);
    std::vector<int32_t> NUM(h.NCON + 2, -7);
    RandomSeed(12345);
    GIBBSAMPLER(ICON, d.NRANK, d.BET.data(), h.TRANSCON.data(), d.B.data(),
                d.INVBETACOV.data(), h.TRANSR.data(), h.NCON, F.data() + 1, NUM.data() + 1);
    for (int32_t e = 0; e < h.NCON + 2; ++e) {
      if (e == ICON) {
        EXPECT_NE(F[e], sentinel);
        EXPECT_EQ(NUM[e], ICON > d.NRANK ? 3000 : 4000);
      } else {
        EXPECT_EQ(Bits(F[e]), Bits(sentinel)) << e;
        EXPECT_EQ(NUM[e], -7) << e;
      }
    }
  }
}

// ---------------------------------------------------------------- statistics

double Phi(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

// P(x2 > 0 | x1 > 0) for a bivariate normal, by the midpoint rule over x1 of
// its density times P(x2 > 0 | x1).
double SecondPositiveGivenFirst(double mu1, double mu2, double s1, double s2, double rho) {
  const double h = 1e-4;
  double sum = 0.0;
  for (double x = h / 2; x < mu1 + 12 * s1; x += h) {
    const double z = (x - mu1) / s1;
    const double density = std::exp(-0.5 * z * z) / (s1 * std::sqrt(2 * M_PI));
    const double mean = mu2 + rho * s2 * z;
    sum += h * density * Phi(mean / (s2 * std::sqrt(1 - rho * rho)));
  }
  return sum / Phi(mu1 / s1);
}

// Estimates against probabilities known in closed form or by quadrature. The
// Rao-Blackwell estimates of 4000 autocorrelated sweeps spread by at most
// about 0.005 (standard deviation over seeds, measured for these cases); the
// counts of 3000 sweeps by about sqrt(p (1-p) / 3000) <= 0.0092. The
// tolerances are 6 times those.
TEST(GibbsSamplerStatistics, EstimatesKnownProbabilities) {
  constexpr double kRaoBlackwell = 0.03, kCount = 0.055;
  struct Case {
    const char* what;
    int32_t ICON;
    Distribution d;
    Hypothesis h;
    double expected;
    double tolerance;
  };
  const std::vector<Case> cases = {
      {"corr 0.5: P(x2>0 | x1>0) = 2/3", 2,
       FromCovariance(2, {0.0f, 0.0f}, {1.0f, 0.5f, 0.5f, 1.0f}), Constraints(2), 2.0 / 3,
       kRaoBlackwell},
      // Three coordinates with correlation 0.5: orthant probabilities
      // 1/4 + asin(rho)/(2 pi) = 1/3 and 1/8 + 3 asin(rho)/(4 pi) = 1/4.
      {"corr 0.5: P(x3>0 | x1,x2>0) = 3/4", 3,
       FromCovariance(3, {0, 0, 0}, {1, 0.5f, 0.5f, 0.5f, 1, 0.5f, 0.5f, 0.5f, 1}),
       Constraints(3), 0.75, kRaoBlackwell},
      {"corr 0.5: x3 free, P(x2>0 | x1>0) = 2/3", 2,
       FromCovariance(3, {0, 0, 0}, {1, 0.5f, 0.5f, 0.5f, 1, 0.5f, 0.5f, 0.5f, 1}),
       Constraints(3), 2.0 / 3, kRaoBlackwell},
      {"means, variances: P(x1>0)", 1,
       FromCovariance(2, {0.4f, -0.6f}, {1.0f, 0.9f, 0.9f, 2.25f}), Constraints(2),
       Phi(0.4), kRaoBlackwell},
      {"means, variances: P(x2>0 | x1>0)", 2,
       FromCovariance(2, {0.4f, -0.6f}, {1.0f, 0.9f, 0.9f, 2.25f}), Constraints(2),
       SecondPositiveGivenFirst(0.4, -0.6, 1.0, 1.5, 0.6), kRaoBlackwell},
      {"means, variances, coordinates exchanged", 2,
       FromCovariance(2, {-0.6f, 0.4f}, {2.25f, 0.9f, 0.9f, 1.0f}), Constraints(2),
       SecondPositiveGivenFirst(-0.6, 0.4, 1.5, 1.0, 0.6), kRaoBlackwell},
      // Isotropic in the positive quadrant: probabilities are angles.
      {"x1 > x2 given x > 0: 1/2", 3, StandardNormal(2), Constraints(2, {{-1.0f, 1.0f, 0.0f}}), 0.5,
       kCount},
      {"x1 > 2 x2 given x1 > x2 > 0: atan(1/2)/(pi/4)", 4, StandardNormal(2),
       Constraints(2, {{-1.0f, 1.0f, 0.0f}, {-1.0f, 2.0f, 0.0f}}), std::atan(0.5) / (M_PI / 4), kCount},
      {"x2 > x1 / 2 given x1 > x2 > 0", 4, StandardNormal(2),
       Constraints(2, {{-1.0f, 1.0f, 0.0f}, {0.5f, -1.0f, 0.0f}}), 1.0 - std::atan(0.5) / (M_PI / 4),
       kCount},
      // -x + 1 < 0: x > 1 given x > 0.
      {"x > 1 given x > 0", 2, StandardNormal(1), Constraints(1, {{-1.0f, 1.0f}}),
       2 * (1 - Phi(1)), kCount},
      // x - 2 < 0 bounds x above by 2.
      {"x > 1 given 0 < x < 2", 3, StandardNormal(1), Constraints(1, {{1.0f, -2.0f}, {-1.0f, 1.0f}}),
       (Phi(2) - Phi(1)) / (Phi(2) - 0.5), kCount},
      // Weights that are NaN or zero bound nothing.
      {"x > 1 given x > 0, NaN and zero weights", 4, StandardNormal(1),
       Constraints(1, {{kNaN, 5.0f}, {-0.0f, 5.0f}, {-1.0f, 1.0f}}), 2 * (1 - Phi(1)), kCount},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RandomSeed(20240611);
    // The independent branch never reads TRANSR or TRANSCON.
    const bool dependent = c.ICON > c.d.NRANK;
    const Result r = Sample(c.ICON, c.d, c.h.NCON, dependent ? c.h.TRANSR.data() : nullptr,
                            dependent ? c.h.TRANSCON.data() : nullptr);
    EXPECT_NEAR(r.F, c.expected, c.tolerance);
    EXPECT_EQ(r.NUM, dependent ? 3000 : 4000);
  }
}

// A zero weight of an earlier dependent row, +0 or -0, bounds the coordinate
// neither from below nor from above. One standard normal coordinate x > 0;
// row 2 has the zero weight and the constant c, so its crossing for x is
// ((0 x - 0) - c) / (+-0), an infinity; row 3 is what is counted. Were the
// zero taken for a weight of either sign, the infinity would become a bound
// that empties the interval (U = -inf: p below 1/2, every x drawn below 0;
// L = +inf: every x drawn at the clamp 4.75 above 0) in exactly the cases
// below, and row 3 would hold after every sweep (estimate 0.99997). Taken for
// no bound, the estimate is P(x > 1 | x > 0) = 2 (1 - Phi(1)) or
// P(x < 1 | x > 0) = 2 Phi(1) - 1; every sweep draws x afresh, so the count
// of 3000 sweeps is binomial with standard deviation 0.0085, and the
// tolerance is 4 of them.
TEST(GibbsSamplerStatistics, ZeroWeightsOfEarlierRowsBoundNothing) {
  struct Case {
    const char* what;
    float weight, c;  // row 2
    bool below;       // row 3: x > 1 (-x + 1 < 0), else x < 1 (x - 1 < 0)
  };
  const Case cases[] = {
      {"+0, c = 1: -1/+0 = -inf would be an upper bound", 0.0f, 1.0f, false},
      {"+0, c = -1: 1/+0 = +inf would be a lower bound", 0.0f, -1.0f, true},
      {"-0, c = 1: -1/-0 = +inf would be a lower bound", -0.0f, 1.0f, true},
      {"-0, c = -1: 1/-0 = -inf would be an upper bound", -0.0f, -1.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<float> counted =
        c.below ? std::vector<float>{-1.0f, 1.0f} : std::vector<float>{1.0f, -1.0f};
    const Hypothesis h = Constraints(1, {{c.weight, c.c}, counted});
    RandomSeed(20251231);
    const Result r = Sample(3, StandardNormal(1), h.NCON, h.TRANSR.data(), h.TRANSCON.data());
    EXPECT_NEAR(r.F, c.below ? 2 * (1 - Phi(1)) : 2 * Phi(1) - 1, 0.034);
    EXPECT_EQ(r.NUM, 3000);
  }
}

// ---------------------------------------------------------------- draw-dependent bits

// A row of tests/reference/sampler-bits.tsv: `calls` successive sampler
// calls from one seed, their inputs, and what the reference model gives for
// them.
struct PinnedCalls {
  std::string name;
  int32_t ICON = 0;
  Distribution d;
  Hypothesis h;
  int64_t seed = 0;
  int calls = 0;
  RunLengths independent{}, dependent{};
  std::vector<float> F;        // one per call
  std::vector<int32_t> NUM;    // one per call
  int64_t state = -1;          // the stream after the last call
  double exact = 0.0, standardError = 0.0;  // of the mean of F
};

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  return parts;
}

// A comma-separated list of C99 hexadecimal floats; "-" is the empty list.
std::vector<float> Floats(const std::string& text) {
  std::vector<float> values;
  if (text == "-") return values;
  for (const std::string& part : Split(text, ',')) {
    char* end = nullptr;
    values.push_back(std::strtof(part.c_str(), &end));
    EXPECT_EQ(*end, '\0') << part;
  }
  return values;
}

std::vector<int32_t> Integers(const std::string& text) {
  std::vector<int32_t> values;
  for (const std::string& part : Split(text, ',')) values.push_back(std::stoi(part));
  return values;
}

RunLengths Lengths(const std::string& text) {
  RunLengths lengths{};
  const std::vector<int32_t> values = Integers(text);
  EXPECT_EQ(values.size(), static_cast<size_t>(gibbs_detail::kRunCount)) << text;
  for (size_t r = 0; r < values.size() && r < static_cast<size_t>(gibbs_detail::kRunCount); ++r)
    lengths.N[r] = values[r];
  return lengths;
}

std::vector<PinnedCalls> ReadPinnedCalls() {
  const std::string path = std::string(INEQBF_REFERENCE_DIR) + "/sampler-bits.tsv";
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << "cannot open " << path;
  std::vector<PinnedCalls> rows;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> f = Split(line, '\t');
    if (f.size() != 18) {
      ADD_FAILURE() << "a row of " << f.size() << " fields: " << line;
      continue;
    }
    PinnedCalls c;
    c.name = f[0];
    c.ICON = std::stoi(f[1]);
    const int32_t n = std::stoi(f[2]);
    c.seed = std::stoll(f[3]);
    c.calls = std::stoi(f[4]);
    c.independent = Lengths(f[5]);
    c.dependent = Lengths(f[6]);
    // The precision matrix: its diagonal, and NaN elsewhere, which the
    // sampler never reads.
    c.d = {n, Floats(f[7]), Floats(f[8]), std::vector<float>(n * n, kNaN)};
    const std::vector<float> diagonal = Floats(f[9]);
    EXPECT_EQ(c.d.BET.size(), static_cast<size_t>(n)) << c.name;
    EXPECT_EQ(c.d.B.size(), static_cast<size_t>(n * n)) << c.name;
    EXPECT_EQ(diagonal.size(), static_cast<size_t>(n)) << c.name;
    for (int32_t i = 0; i < n && i < static_cast<int32_t>(diagonal.size()); ++i)
      c.d.INVBETACOV[i * n + i] = diagonal[i];
    std::vector<std::vector<float>> weights;
    if (f[10] != "-") {
      for (const std::string& row : Split(f[10], ';')) weights.push_back(Floats(row));
    }
    const std::vector<float> constants = Floats(f[11]);
    EXPECT_EQ(weights.size(), constants.size()) << c.name;
    for (size_t j = 0; j < weights.size() && j < constants.size(); ++j) {
      EXPECT_EQ(weights[j].size(), static_cast<size_t>(n)) << c.name;
      weights[j].push_back(constants[j]);
    }
    c.h = Constraints(n, weights);
    c.F = Floats(f[12]);
    c.NUM = Integers(f[13]);
    EXPECT_EQ(c.F.size(), static_cast<size_t>(c.calls)) << c.name;
    EXPECT_EQ(c.NUM.size(), static_cast<size_t>(c.calls)) << c.name;
    c.state = std::stoll(f[14]);
    c.exact = std::stod(f[16]);
    c.standardError = std::stod(f[17]);
    rows.push_back(std::move(c));
  }
  return rows;
}

// Estimates that depend on every draw, so that their bits hold the random
// stream, the order of the updates and the rounding of the sampler's
// statements: a different seed or stream, a conditional-mean sum kept in
// double or summed in another order, a quotient rounded early, the wrong
// coordinate's standard deviation, a lost bound or a 1/N rounded to float
// each change some of them.
//
// How the expected values were obtained and checked: by
// tests/reference/gibbs_reference.py, a model of the sampler in Python
// written from its definitions (float rounding by struct, the C library's
// erfc and log, AS 241 and the random stream re-implemented), which writes
// each case's inputs and results into sampler-bits.tsv. As the ctest
// sampler_reference_model it recomputes them on every run and fails unless
// it reproduces the file bit for bit. It also computes the exact probability
// of each case (the closed form or integral named below) and fails unless
// the estimate lies within 4 standard errors of it (batch means over the
// counted sweeps of one call; the spread of the estimates for many calls);
// this test repeats that check on the file. All lie within 1.3.
//
// A long Rao-Blackwell sum absorbs most one-bit changes of its terms (a step
// t shows one only with a chance of about 1/t), so the seeds of the first
// and fourth case were taken among those for which rounding P/N to float
// before the addition changes the estimate (one in ten to fifty), and the
// short calls of the second case make every term count.
TEST(GibbsSamplerDrawDependentBits, MatchTheReferenceModelBitForBit) {
  struct Pin {
    const char* name;
    const char* holds;
  };
  const Pin pins[] = {
      // NRANK 3, nonzero means, unequal conditional standard deviations
      // (0.894, 0.632, 1.265), every B(i,j) nonzero (the diagonal the small
      // residue that the driver leaves); constraint 2: x1 truncated below at
      // zero, x2 and x3 free; one call of the real schedule (N = 4000, no
      // P/4000 exact in float). P(x2 > 0 | x1 > 0) = 0.22704 by the integral
      // over x1 > 0 of its density times P(x2 > 0 | x1), divided by
      // P(x1 > 0); estimate 0.22231 (-0.5 standard errors).
      {"three-correlated-x2-given-x1", "truncated and free updates, three different s"},
      // The same precision matrix, means (0.5, 1, -0.25), 40 calls of one run
      // of 10 counted sweeps each on the continuing stream: every P/10 and
      // every last bit of the chain that moves a P reaches an estimate. The
      // same integral gives 0.69632; the mean of the estimates is 0.72643
      // (+1.1 standard errors of a mean of 40 independent estimates).
      {"three-correlated-x2-given-x1-in-short-calls", "the last bits of short estimates"},
      // NRANK 3, zero means; constraint 3: x1 and x2 truncated, x3 free.
      // Orthant probabilities in closed form: P3/P2 with P2 = 1/4 +
      // asin(r12)/(2 pi) and P3 = 1/8 + (asin r12 + asin r13 + asin r23)/(4 pi),
      // 0.56358; estimate 0.56254 (-0.8).
      {"three-correlated-x3-given-x1-x2", "two truncated coordinates feeding the third"},
      // NRANK 2, constraint 1: both coordinates free, conditional standard
      // deviations 1.265 and 0.447; the estimate averages Phi(m1/s1) with m1
      // moving with x2, so drawing x2 with the s of x1 changes it. Short
      // schedule: the run of 600 ends below 0.166, so a run of 1500 follows
      // on the continuing stream. Phi(mu1/sigma1) = 0.12235; estimate
      // 0.11890 (-1.2).
      {"two-free-unequal-sd-escalates-once", "Rao-Blackwell terms P/1500, escalation"},
      // NRANK 2, constraint 5 after x1 > x2 (-x1 + x2 < 0: lower bound of x1,
      // upper bound of x2) and x1 < 2.5 (x1 - 2.5 < 0: upper bound of x1);
      // it counts x1 + x2 > 1.25 (-x1 - x2 + 1.25 < 0). Runs of 1270:
      // float(1/1270) = 0x1.9cd34p-11 lies exactly halfway between two floats
      // of [1/32, 1/16) and 1/1270 just above it, so there the increment
      // rounded to float ties to even where the one kept in double rounds up;
      // the two sums part and stay apart, and every count from 635 to 1270
      // ends on a different float (with 1000 or 3000 none does). P = 0.72681
      // by integrating over x1 the conditional probability of the interval
      // of x2; estimate 0.73700 (+0.7).
      {"dependent-bounded-above-and-below", "bounds from below and above, 1/N in double"},
      // NRANK 1 on the stream where the program's fit call for x > 1 given
      // x > 0 begins (after the 3 * 4100 draws of constraint 1 from the seed
      // 12345; see run_e2e_test); independent draws, so the count is
      // binomial: 2 (1 - Phi(1)) = 0.31731, estimate 0.31967 (+0.3).
      {"x-above-1-as-the-program-meets-it", "TRANSCON of a dependent row, 1/3000"},
  };
  const std::vector<PinnedCalls> rows = ReadPinnedCalls();
  ASSERT_EQ(rows.size(), std::size(pins));
  for (size_t k = 0; k < rows.size(); ++k) {
    const PinnedCalls& c = rows[k];
    SCOPED_TRACE(c.name + ": " + pins[k].holds);
    ASSERT_EQ(c.name, pins[k].name);
    ASSERT_EQ(c.F.size(), static_cast<size_t>(c.calls));
    ASSERT_EQ(c.NUM.size(), static_cast<size_t>(c.calls));
    // The independent branch never reads TRANSR or TRANSCON.
    const bool dependent = c.ICON > c.d.NRANK;
    RandomSeed(static_cast<int32_t>(c.seed));
    double sum = 0.0;
    for (int call = 0; call < c.calls; ++call) {
      const Result r = Sample(c.ICON, c.d, c.h.NCON, dependent ? c.h.TRANSR.data() : nullptr,
                              dependent ? c.h.TRANSCON.data() : nullptr, c.independent,
                              c.dependent);
      EXPECT_EQ(Bits(r.F), Bits(c.F[call]))
          << "call " << call + 1 << ": " << std::hexfloat << r.F << " instead of " << c.F[call];
      EXPECT_EQ(r.NUM, c.NUM[call]) << "call " << call + 1;
      sum += c.F[call];
    }
    EXPECT_EQ(RandomState(), c.state);
    EXPECT_NEAR(sum / c.calls, c.exact, 4 * c.standardError);
  }
}

}  // namespace
