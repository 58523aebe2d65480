// Tests of the forming of the fit distribution and the two prior
// distributions of one hypothesis.
#include "driver/distributions.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "console_file.h"
#include "expected_texts.h"
#include "float_bits.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
#define EXPECT_BITS(actual, expected) \
  EXPECT_EQ(Bits(actual), Bits(expected)) << #actual << " = " << Hex(actual)

// One hypothesis's inputs, row-major: THETA has NPAR+1 elements (the last
// -1), THETACOV NPAR x NPAR, RR NCON x (NPAR+1).
struct Inputs {
  int32_t NPAR, NRANK;
  std::vector<float> THETA, THETACOV, RR;
};

// The arrays sized as the evaluation loop sizes them, every element NaN, so
// that an element the forming leaves unwritten shows.
DistributionArrays Allocate(const Inputs& in) {
  const size_t n = static_cast<size_t>(in.NRANK);
  DistributionArrays d;
  for (std::vector<float>* v : {&d.BETAHAT, &d.BETAZERO}) v->assign(n, kNaN);
  for (std::vector<float>* m :
       {&d.BETACOV, &d.BETAPRIOR1, &d.BETAPRIOR2, &d.INVBETACOV, &d.INVBETAPRIOR1,
        &d.INVBETAPRIOR2, &d.INVDIAG, &d.INVDIAGPRIOR1, &d.INVDIAGPRIOR2, &d.IE, &d.B,
        &d.PRIORB1, &d.PRIORB2})
    m->assign(n * n, kNaN);
  d.RTHETACOV.assign(n * static_cast<size_t>(in.NPAR), kNaN);
  return d;
}

// Forms the distributions and returns what the numerical library wrote to
// the console.
std::string Form(const Inputs& in, DistributionArrays& d) {
  d = Allocate(in);
  ::testing::internal::CaptureStdout();
  FormDistributions(in.NPAR, in.NRANK, in.THETA.data(), in.THETACOV.data(), in.RR.data(), d);
  return ::testing::internal::GetCapturedStdout();
}

// The arrays that are written in full (INVDIAG* only on their diagonals,
// BETAZERO not at all), with their names.
std::vector<std::pair<const char*, const std::vector<float>*>> FullArrays(
    const DistributionArrays& d) {
  return {{"BETAHAT", &d.BETAHAT},       {"BETACOV", &d.BETACOV},
          {"BETAPRIOR1", &d.BETAPRIOR1}, {"BETAPRIOR2", &d.BETAPRIOR2},
          {"RTHETACOV", &d.RTHETACOV},   {"INVBETACOV", &d.INVBETACOV},
          {"INVBETAPRIOR1", &d.INVBETAPRIOR1}, {"INVBETAPRIOR2", &d.INVBETAPRIOR2},
          {"IE", &d.IE},                 {"B", &d.B},
          {"PRIORB1", &d.PRIORB1},       {"PRIORB2", &d.PRIORB2}};
}

// Six significant digits, as these values are quoted. The float inputs
// (0.04f is not 0.04) and the roundings, amplified by the inversion (BETACOV's
// condition number is about 9), keep them within 1.5e-7 relative.
void ExpectNear6(float actual, double expected, const char* what) {
  EXPECT_NEAR(actual, expected, 5e-6 * std::fabs(expected)) << what;
}

TEST(FormDistributions, OneConstraint) {
  // THETA (1.5, 0.5), THETACOV (2, 0.5; 0.5, 1), the row (1, 1 | 1).
  const Inputs in{2, 1, {1.5f, 0.5f, -1.0f}, {2.0f, 0.5f, 0.5f, 1.0f}, {1.0f, 1.0f, 1.0f}};
  DistributionArrays d;
  EXPECT_EQ(Form(in, d), "");
  EXPECT_BITS(d.BETAHAT[0], 1.0f);
  EXPECT_BITS(d.BETAPRIOR1[0], 20000.0f);
  EXPECT_BITS(d.RTHETACOV[0], 2.5f);
  EXPECT_BITS(d.RTHETACOV[1], 1.5f);
  EXPECT_BITS(d.BETACOV[0], 4.0f);
  EXPECT_BITS(d.BETAPRIOR2[0], 40000.0f);
  // A power of two on the diagonal of the precision: the residue is 0.
  EXPECT_BITS(d.INVBETACOV[0], 0.25f);
  EXPECT_BITS(d.INVDIAG[0], 4.0f);
  EXPECT_BITS(d.B[0], 0.0f);
  EXPECT_BITS(d.IE[0], 1.0f);
  // 1/20000 rounds to 0x1.a36e2ep-15 (4.99999987e-5); 20000 times it is
  // 1 - 0x1.b2p-26 exactly in double, so the residue is 0x1.b2p-26,
  // 2.5262125e-8. Prior 2 is the same one binade down.
  EXPECT_BITS(d.INVBETAPRIOR1[0], 0x1.a36e2ep-15f);
  EXPECT_BITS(d.INVDIAGPRIOR1[0], 20000.0f);
  EXPECT_BITS(d.PRIORB1[0], 0x1.b2p-26f);
  // The decimal quoted for it: eight digits, within 2e-15 of 0x1.b2p-26.
  EXPECT_NEAR(d.PRIORB1[0], 2.5262125e-8, 1e-14);
  EXPECT_BITS(d.INVBETAPRIOR2[0], 0x1.a36e2ep-16f);
  EXPECT_BITS(d.INVDIAGPRIOR2[0], 40000.0f);
  EXPECT_BITS(d.PRIORB2[0], 0x1.b2p-26f);
  EXPECT_TRUE(std::isnan(d.BETAZERO[0])) << "BETAZERO is the evaluation loop's to set";
}

TEST(FormDistributions, TwoConstraints) {
  // THETA (1, 0.5), THETACOV (0.04, 0.01; 0.01, 0.09), rows (1, -1 | 0) and
  // (0, 1 | 0); the expected values are those of exact arithmetic.
  const Inputs in{2, 2, {1.0f, 0.5f, -1.0f}, {0.04f, 0.01f, 0.01f, 0.09f},
                  {1.0f, -1.0f, 0.0f, 0.0f, 1.0f, 0.0f}};
  DistributionArrays d;
  EXPECT_EQ(Form(in, d), "");
  EXPECT_BITS(d.BETAHAT[0], 0.5f);
  EXPECT_BITS(d.BETAHAT[1], 0.5f);
  const float prior1[4] = {20000.0f, -10000.0f, -10000.0f, 10000.0f};
  const float ie[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  for (int e = 0; e < 4; ++e) {
    EXPECT_BITS(d.BETAPRIOR1[e], prior1[e]);
    EXPECT_BITS(d.IE[e], ie[e]);
  }
  const double rthetacov[4] = {0.03, -0.08, 0.01, 0.09};
  const double betacov[4] = {0.11, -0.08, -0.08, 0.09};
  const double invbetacov[4] = {0.09 / 0.0035, 0.08 / 0.0035, 0.08 / 0.0035, 0.11 / 0.0035};
  const double invprior1[4] = {1e-4, 1e-4, 1e-4, 2e-4};
  for (int e = 0; e < 4; ++e) {
    ExpectNear6(d.RTHETACOV[e], rthetacov[e], "RTHETACOV");
    ExpectNear6(d.BETACOV[e], betacov[e], "BETACOV");
    ExpectNear6(d.BETAPRIOR2[e], 10000.0 * betacov[e], "BETAPRIOR2");
    ExpectNear6(d.INVBETACOV[e], invbetacov[e], "INVBETACOV");
    ExpectNear6(d.INVBETAPRIOR1[e], invprior1[e], "INVBETAPRIOR1");
    ExpectNear6(d.INVBETAPRIOR2[e], invbetacov[e] / 10000.0, "INVBETAPRIOR2");
  }
  ExpectNear6(d.B[1], -8.0 / 9.0, "B(1,2)");
  ExpectNear6(d.B[2], -8.0 / 11.0, "B(2,1)");
  ExpectNear6(d.PRIORB1[1], -1.0, "PRIORB1(1,2)");
  ExpectNear6(d.PRIORB1[2], -0.5, "PRIORB1(2,1)");
  ExpectNear6(d.PRIORB2[1], -8.0 / 9.0, "PRIORB2(1,2)");
  ExpectNear6(d.PRIORB2[2], -8.0 / 11.0, "PRIORB2(2,1)");
  // |1 - fl(1/q) q| is the relative rounding error of one reciprocal, at
  // most 2^-24 = 5.96e-8.
  for (int i = 0; i < 2; ++i) {
    EXPECT_LT(std::fabs(d.B[i * 3]), 6e-8f);
    EXPECT_LT(std::fabs(d.PRIORB1[i * 3]), 6e-8f);
    EXPECT_LT(std::fabs(d.PRIORB2[i * 3]), 6e-8f);
  }
}

TEST(FormDistributions, EveryRoundingInItsPlace) {
  // One constraint over three parameters with decimal inputs, chosen so that
  // each of these departures changes at least one result: summing the mean
  // in float; one sum for R THETACOV R^T instead of rounding RTHETACOV
  // first; scaling prior 1 before rounding R R^T, or prior 2 from an
  // unrounded fit covariance; taking INVBETAPRIOR2 as INVBETACOV / 10000;
  // rounding the product in B = IE - INVDIAG Q to float. The expected bits
  // follow the steps with every product exact in double and one rounding per
  // stored value; a 1 by 1 inverse is fl(1/x).
  const Inputs in{3,
                  1,
                  {0.74f, 0.55f, 0.381f, -1.0f},
                  {0.526f, -0.008f, -0.045f, -0.008f, 0.601f, 0.074f, -0.045f, 0.074f, 0.638f},
                  {-0.57f, 0.9f, 0.12f, -0.558f}};
  DistributionArrays d;
  EXPECT_EQ(Form(in, d), "");
  EXPECT_BITS(d.BETAHAT[0], 0x1.5a9542p-1f);
  EXPECT_BITS(d.BETAPRIOR1[0], 11493.0f);
  EXPECT_BITS(d.RTHETACOV[0], -0x1.3feb08p-2f);
  EXPECT_BITS(d.RTHETACOV[1], 0x1.1bd274p-1f);
  EXPECT_BITS(d.RTHETACOV[2], 0x1.59b90ep-3f);
  EXPECT_BITS(d.BETACOV[0], 0x1.64fcfcp-1f);
  EXPECT_BITS(d.BETAPRIOR2[0], 0x1.b3c6d2p+12f);
  EXPECT_BITS(d.INVBETACOV[0], 0x1.6f291cp+0f);
  EXPECT_BITS(d.INVBETAPRIOR1[0], 0x1.6cf1b8p-14f);
  EXPECT_BITS(d.INVBETAPRIOR2[0], 0x1.2cc726p-13f);
  EXPECT_BITS(d.INVDIAG[0], 0x1.64fcfcp-1f);
  EXPECT_BITS(d.INVDIAGPRIOR1[0], 11493.0f);
  EXPECT_BITS(d.INVDIAGPRIOR2[0], 0x1.b3c6d4p+12f);
  EXPECT_BITS(d.B[0], -0x1.a80f2p-26f);
  EXPECT_BITS(d.PRIORB1[0], 0x1.334p-25f);
  EXPECT_BITS(d.PRIORB2[0], -0x1.5c9efp-26f);
}

TEST(FormDistributions, DiagonalResidue) {
  // One parameter, the row (1 | 0): the fit covariance is THETACOV itself.
  // Q = fl(1/3) = 0.33333334 has the reciprocal 3 and 1 - 3 Q = -2^-25;
  // Q = 1/4 is a power of two and leaves 0. Rounding 3 Q to float before the
  // subtraction would give 0 in both.
  struct Case {
    float thetacov, q, b;
  };
  const Case cases[] = {{3.0f, 0x1.555556p-2f, -0x1p-25f}, {4.0f, 0.25f, 0.0f}};
  for (const Case& c : cases) {
    const Inputs in{1, 1, {0.5f, -1.0f}, {c.thetacov}, {1.0f, 0.0f}};
    DistributionArrays d;
    EXPECT_EQ(Form(in, d), "");
    EXPECT_BITS(d.INVBETACOV[0], c.q);
    EXPECT_BITS(d.B[0], c.b);
  }
}

TEST(FormDistributions, DependentRowsAreNotRead) {
  // Three parameters, two independent rows and a dependent third row that
  // holds NaN: nothing of the third row may reach a result. The expected
  // values are those of exact arithmetic on the float inputs.
  const std::vector<float> independent = {1.0f, -1.0f, 0.5f, 0.2f,  //
                                          0.0f, 1.0f, 0.25f, -0.1f};
  Inputs in{3, 2, {0.6f, 0.3f, 0.4f, -1.0f},
            {0.04f, 0.01f, 0.0f, 0.01f, 0.09f, -0.02f, 0.0f, -0.02f, 0.16f},
            independent};
  in.RR.insert(in.RR.end(), {kNaN, kNaN, kNaN, kNaN});
  DistributionArrays d;
  EXPECT_EQ(Form(in, d), "");
  for (const auto& [name, array] : FullArrays(d))
    for (size_t e = 0; e < array->size(); ++e)
      EXPECT_FALSE(std::isnan((*array)[e])) << name << " element " << e;
  ExpectNear6(d.BETAHAT[0], 0.30000001192092896, "BETAHAT(1)");
  ExpectNear6(d.BETAHAT[1], 0.5000000149011612, "BETAHAT(2)");
  const double rthetacov[6] = {0.029999999329447746, -0.09000000357627869, 0.09999999776482582,
                               0.009999999776482582, 0.0850000036880374, 0.019999999552965164};
  for (int e = 0; e < 6; ++e) ExpectNear6(d.RTHETACOV[e], rthetacov[e], "RTHETACOV");
  const double betacov[4] = {0.17000000178813934, -0.06500000413507223, -0.06500000413507223,
                             0.09000000357627869};
  const float prior1[4] = {22500.0f, -8750.0f, -8750.0f, 10625.0f};
  const double invbetacov[4] = {8.126410988380186, 5.8690747428729075, 5.8690747428729075,
                                15.349886974003482};
  for (int e = 0; e < 4; ++e) {
    ExpectNear6(d.BETACOV[e], betacov[e], "BETACOV");
    EXPECT_BITS(d.BETAPRIOR1[e], prior1[e]);
    ExpectNear6(d.INVBETACOV[e], invbetacov[e], "INVBETACOV");
  }
  ExpectNear6(d.B[1], -0.7222222394689359, "B(1,2)");
  ExpectNear6(d.B[2], -0.382352961478658, "B(2,1)");
  ExpectNear6(d.PRIORB1[1], -0.8235294117647058, "PRIORB1(1,2)");
  ExpectNear6(d.PRIORB1[2], -0.3888888888888889, "PRIORB1(2,1)");
  ExpectNear6(d.PRIORB2[1], -0.7222222394689359, "PRIORB2(1,2)");
  ExpectNear6(d.PRIORB2[2], -0.382352961478658, "PRIORB2(2,1)");

  // The same hypothesis without the dependent row gives the same bits.
  Inputs alone = in;
  alone.RR = independent;
  DistributionArrays e;
  EXPECT_EQ(Form(alone, e), "");
  const auto with = FullArrays(d);
  const auto without = FullArrays(e);
  for (size_t a = 0; a < with.size(); ++a)
    for (size_t k = 0; k < with[a].second->size(); ++k)
      EXPECT_EQ(Bits((*with[a].second)[k]), Bits((*without[a].second)[k]))
          << with[a].first << " element " << k;
}

TEST(FormDistributions, IllConditionedCovariancesWarnAndTheFormingGoesOn) {
  // Rows (1, 0 | 0) and (1, 2^-11 | 0) with THETACOV = I: all three
  // covariances are multiples of (1, 1; 1, 1 + 2^-22), each inversion warns
  // once, and the coefficients still come out finite.
  const Inputs in{2, 2, {0.0f, 0.0f, -1.0f}, {1.0f, 0.0f, 0.0f, 1.0f},
                  {1.0f, 0.0f, 0.0f, 1.0f, 0x1p-11f, 0.0f}};
  DistributionArrays d;
  const std::string warning = std::string(kLinrgWarning) + "\r\n";
  EXPECT_EQ(Form(in, d), warning + warning + warning);
  for (const auto& [name, array] : FullArrays(d))
    for (size_t e = 0; e < array->size(); ++e)
      EXPECT_TRUE(std::isfinite((*array)[e])) << name << " element " << e;
}

// In a death test child, whose console goes to a file that the parent reads.
void FormWithTheConsoleLeftAlone(const Inputs& in) {
  DistributionArrays d = Allocate(in);
  FormDistributions(in.NPAR, in.NRANK, in.THETA.data(), in.THETACOV.data(), in.RR.data(), d);
}

TEST(FormDistributionsDeathTest, SingularFitCovarianceEndsTheRunAtTheFirstInversion) {
  struct Case {
    const char* name;
    Inputs in;
  };
  const Case cases[] = {
      // Two proportional rows that both count as independent: BETACOV's
      // second row is exactly twice its first.
      {"proportional_rows",
       {3, 2, {1.0f, 2.0f, 3.0f, -1.0f}, {1, 0, 0, 0, 1, 0, 0, 0, 1},
        {0, 0, 1, 0, 0, 0, 2, 0}}},
      // THETACOV zero makes BETACOV zero while prior 1 is ill-conditioned:
      // inverting prior 1 first would write its warning before the fatal
      // message.
      {"zero_thetacov",
       {2, 2, {1.0f, 2.0f, -1.0f}, {0, 0, 0, 0}, {1.0f, 0.0f, 0.0f, 1.0f, 0x1p-11f, 0.0f}}},
  };
  for (const Case& c : cases) {
    EXPECT_LIBRARY_FATAL(FormWithTheConsoleLeftAlone(c.in), c.name, kLinrgFatal);
  }
}

}  // namespace
