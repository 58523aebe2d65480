// Whole runs of the real binary: the report, the progress lines, the end of
// the run, the numerical layer's fatal errors and the figures' sanity.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "expected_texts.h"
#include "reference_probabilities.h"
#include "report_reader.h"
#include "run_program.h"

namespace {

// "Input.txt" for a model with the given estimates and covariance rows and
// hypotheses given as lists of restriction rows.
std::string Model(const std::string& estimates, const std::vector<std::string>& covariance,
                  const std::vector<std::vector<std::string>>& hypotheses) {
  std::ostringstream s;
  s << "#Number of structural parameters and hypotheses under consideration\n"
    << covariance.size() << " " << hypotheses.size() << "\n"
    << "#Estimates of parameters\n"
    << estimates << "\n"
    << "#Covariance matrix of parameters\n";
  for (const std::string& row : covariance) s << row << "\n";
  for (size_t h = 0; h < hypotheses.size(); ++h) {
    s << "#Number of constraints in hypothesis " << h + 1 << "\n"
      << hypotheses[h].size() << "\n"
      << "#Restriction matrix (R-r) for hypothesis " << h + 1 << "\n";
    for (const std::string& row : hypotheses[h]) s << row << "\n";
  }
  return s.str();
}

std::string Progress(int ICON, int IHYP) {
  char line[400];
  std::snprintf(line, sizeof line,
                "Constraint%4d for fit in hypothesis%3d has been evaluated\n"
                "Constraint%4d for complexity (prior 1) in hypothesis%3d has been evaluated\n"
                "Constraint%4d for complexity (prior 2) in hypothesis%3d has been evaluated\n",
                ICON, IHYP, ICON, IHYP, ICON, IHYP);
  return line;
}

// One parameter with estimate 0 and variance 1, hypothesis "positive": the fit
// distribution has mean 0 and B = 0 exactly, so every counted sweep adds
// ANORDF(0)/4000 = 0.5/4000 whatever the draws. Both priors have covariance
// 10000, precision fl(1e-4) and B = 1 - 10000 fl(1e-4), about 2.5e-8; their
// conditional mean is the rounding residue of B x - B x, so small that
// ANORDF of it over the standard deviation 100 is 0.5 in float: they too add
// 0.5/4000 per sweep. Every estimate is therefore 0.49998656, shown 0.5000.
TEST(WholeRun, ADrawIndependentRunGivesKnownBytes) {
  const ProgramRun run = RunProgram(Model("0", {"1"}, {{"1 0"}}));
  EXPECT_EQ(run.status, kNormalStatus) << run.errors;
  EXPECT_EQ(run.console, Crlf(Progress(1, 1) + " \n"));
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.output, Crlf("Result for hypothesis  1\n"
                             " \n"
                             "     Fits                numbers of iterations\n"
                             "    0.5000                     4000\n"
                             " \n"
                             "Complexities (prior 1)   numbers of iterations\n"
                             "    0.5000                     4000\n"
                             " \n"
                             "Complexities (prior 2)   numbers of iterations\n"
                             "    0.5000                     4000\n"
                             " \n"
                             "Total fit      Complexity (prior1)     Complexity (prior 2)\n"
                             "  0.5000             0.5000                 0.5000\n"
                             " \n"
                             "BFiu (prior 1)    BFiu (prior 2)\n"
                             "  1.0000             1.0000\n"
                             " \n"
                             "BFic (prior 1)    BFic (prior 2)\n"
                             "  1.0000             1.0000\n"
                             " \n"
                             " \n"
                             " \n"
                             "Result of PMP for each hypothesis\n"
                             " \n"
                             "PMP (prior1)      PMP (prior2)    for hypothesis  1\n"
                             "  1.0000             1.0000\n"
                             " \n"
                             " \n"));
}

TEST(WholeRun, TheSameInputGivesTheSameBytes) {
  const std::string input = ReadFileBytes(INEQBF_SOURCE_DIR "/examples/Input.txt");
  const ProgramRun first = RunProgram(input);
  const ProgramRun second = RunProgram(input);
  ASSERT_EQ(first.status, kNormalStatus) << first.errors;
  EXPECT_EQ(first.output, second.output);
  EXPECT_EQ(first.console, second.console);
  EXPECT_EQ(first.console, Crlf(Progress(1, 1) + Progress(2, 1) + Progress(1, 2) + " \n"));
}

// The first row of the file is (0, 1 | 0) and MRANK puts it second: the first
// per-constraint line belongs to the second row of the file, x1 > 5, whose fit
// is far below that of x2 > -5.
TEST(WholeRun, ExchangedRowsAreReportedInTheirNewOrder) {
  const ProgramRun run = RunProgram(Model("0 0", {"1 0", "0 1"}, {{"0 1 -5", "1 0 5"}}));
  ASSERT_EQ(run.status, kNormalStatus) << run.errors;
  const std::vector<std::string> lines = ReportLines(run.output);
  ASSERT_GT(lines.size(), 5u);
  EXPECT_EQ(lines[3].substr(0, 10), "    0.0000");
  EXPECT_EQ(lines[4].substr(0, 10), "    1.0000");
}

// The second row is twice the first: it is dependent, not rejected (its weight
// on the first row is negative), and it holds whenever the first does, so its
// three estimates are the float sum of 3000 increments 1/3000.
TEST(WholeRun, ADependentRowIsEvaluatedNotRejected) {
  const ProgramRun run = RunProgram(Model("0.3 0.2", {"1 0", "0 1"}, {{"1 1 0", "2 2 0"}}));
  ASSERT_EQ(run.status, kNormalStatus) << run.errors;
  EXPECT_EQ(run.console, Crlf(Progress(1, 1) + Progress(2, 1) + " \n"));
  const std::vector<std::string> lines = ReportLines(run.output);
  ASSERT_GT(lines.size(), 13u);
  const std::string always = "    1.0000" + std::string(21, ' ') + "3000";
  EXPECT_EQ(lines[4], always);
  EXPECT_EQ(lines[8], always);
  EXPECT_EQ(lines[12], always);
}

// Two rows that the elimination leaves both nonzero but that are dependent:
// the fit covariance is singular and the first inversion ends the run.
TEST(NumericalLibrary, ASingularCovarianceEndsTheRunWithStatus2) {
  const std::string first = Model("0 0 0", {"1 0 0", "0 1 0", "0 0 1"}, {{"1 0 0 0"}});
  ProgramSetup setup;
  setup.input = Model("0 0 0", {"1 0 0", "0 1 0", "0 0 1"},
                      {{"1 0 0 0"}, {"0 0 1 0", "0 0 2 0"}});
  const ProgramRun run = RunProgram(setup);
  EXPECT_EQ(run.status, kLibraryFatalStatus);
  EXPECT_EQ(run.console, Crlf(Progress(1, 1) + kLinrgFatal + "\n"));
  // Hypothesis 1's block is there, complete, and nothing follows it.
  const ProgramRun alone = RunProgram(first);
  const std::string block = alone.output.substr(0, alone.output.find(" \r\n \r\nResult of PMP") + 3);
  EXPECT_EQ(run.output, block);
}

TEST(NumericalLibrary, AnIllConditionedCovarianceWarnsAndTheRunGoesOn) {
  // Variances 1 and 1e-8: the condition number is 1e8.
  const ProgramRun run = RunProgram(Model("0.5 0.5", {"1 0", "0 1e-8"}, {{"1 0 0", "0 1 0"}}));
  EXPECT_EQ(run.status, kNormalStatus) << run.errors;
  const std::string warning = kLinrgWarning + "\r\n";
  ASSERT_EQ(run.console.find(warning), 0u);
  EXPECT_NE(run.output.find("Result of PMP for each hypothesis"), std::string::npos);
}

// The console lines never land in "Output.txt", also when the standard output
// stream is closed and the report would otherwise take its descriptor; a
// console line written to the closed stream is the fatal stop, before the
// warning's first line reaches the report.
TEST(Console, AClosedStandardOutputLeavesTheReportAlone) {
  ProgramSetup setup;
  setup.write_input = false;
  setup.console = ProgramSetup::Console::Closed;
  const ProgramRun run = RunProgram(setup);
  EXPECT_EQ(run.status, kFatalStatus);
  EXPECT_EQ(run.output, "");
}

// A console whose reader has gone is a failed write: the fatal stop, with its
// message, and the report keeps what was written before.
TEST(Console, ABrokenPipeIsAFatalStop) {
  ProgramSetup setup;
  setup.input = Model("0", {"1"}, {{"1 0"}});
  setup.console = ProgramSetup::Console::BrokenPipe;
  const ProgramRun run = RunProgram(setup);
  EXPECT_EQ(run.status, kFatalStatus);
  EXPECT_EQ(run.errors.rfind("ineqbf: fatal: ", 0), 0u) << run.errors;
  EXPECT_EQ(run.output, "");
}

// Reads the field in columns [begin, begin + width) of line `index`.
double Field(const std::vector<std::string>& lines, size_t index, size_t begin, size_t width) {
  return FieldValue(lines.at(index), begin, width);
}

// The bundled example against probabilities computed independently: the
// ordering of three exchangeable means under prior 1 has probability 1/6
// (factors 1/2 and 1/3); the first mean above 0.5 has fit Phi(0.2) and
// complexity 1/2 under prior 1 (both priors have mean 0 in the constraint's
// coordinate, R theta - r); the ordered means' fit by a plain
// Monte Carlo of the estimates' normal distribution.
TEST(WholeRun, TheBundledExampleAgreesWithIndependentProbabilities) {
  const ProgramRun run = RunProgram(ReadFileBytes(INEQBF_SOURCE_DIR "/examples/Input.txt"));
  ASSERT_EQ(run.status, kNormalStatus) << run.errors;
  const std::vector<std::string> lines = ReportLines(run.output);
  // Hypothesis 1: lines 3-4 fits, 7-8 prior 1, 15 totals; hypothesis 2 starts
  // at line 24 (title), with its fit at 27, prior 1 at 30, prior 2 at 33.
  ASSERT_GE(lines.size(), 45u);
  ASSERT_EQ(lines[24], "Result for hypothesis  2");
  const double tolerance = 0.01;  // Monte Carlo error of a few thousand correlated sweeps
  EXPECT_NEAR(Field(lines, 7, 0, 10), 0.5, tolerance);
  EXPECT_NEAR(Field(lines, 8, 0, 10), 1.0 / 3.0, tolerance);
  EXPECT_NEAR(Field(lines, 15, 8, 19), 1.0 / 6.0, tolerance);
  EXPECT_NEAR(Field(lines, 27, 0, 10), 0.5 * std::erfc(-0.2 / std::sqrt(2.0)), tolerance);
  EXPECT_NEAR(Field(lines, 30, 0, 10), 0.5, tolerance);

  // P(t1 > t2 > t3) for t ~ N(estimates, covariance), by 10^6 draws from the
  // standard library's generator (standard error below 0.0005).
  const reference::Normal theta{
      {0.52, 0.31, 0.10}, {{0.010, 0.002, 0.001}, {0.002, 0.012, 0.003}, {0.001, 0.003, 0.015}}};
  const std::vector<reference::Estimate> ordered =
      reference::MonteCarloFactors(theta, {{{1, -1, 0}, 0}, {{0, 1, -1}, 0}}, 1000000, 20261221);
  EXPECT_NEAR(Field(lines, 15, 0, 8), ordered[0].value * ordered[1].value, tolerance);
}

// A dependent row with a nonzero constant: (1 | 1) says x > 1, and MRANK
// leaves it dependent on (1 | 0), its constant 1 in TRANSCON. Given x > 0 it
// holds with probability 2 (1 - Phi(1)) = 0.3173 under the fit distribution
// N(0, 1) and 2 (1 - Phi(0.01)) = 0.9920 under both priors N(0, 10^4);
// without its constant it would hold after every sweep (1.0000). With one
// coordinate, B = 0 (the priors' B a residue of 2.5e-8) and no earlier
// dependent row, every sweep draws x afresh, so each count of 3000 sweeps is
// binomial, with standard deviations 0.0085 (fit) and 0.0016 (priors); the
// tolerances are 4 of them.
TEST(WholeRun, TheConstantOfADependentRowReachesTheSampler) {
  const ProgramRun run = RunProgram(Model("0", {"1"}, {{"1 0", "1 1"}}));
  ASSERT_EQ(run.status, kNormalStatus) << run.errors;
  EXPECT_EQ(run.console, Crlf(Progress(1, 1) + Progress(2, 1) + " \n"));
  const std::vector<std::string> lines = ReportLines(run.output);
  ASSERT_GT(lines.size(), 12u);
  const auto Phi = [](double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); };
  // Constraint 2 in the lines of the fits (4), prior 1 (8) and prior 2 (12).
  EXPECT_NEAR(Field(lines, 4, 0, 10), 2 * (1 - Phi(1.0)), 0.034);
  EXPECT_NEAR(Field(lines, 8, 0, 10), 2 * (1 - Phi(0.01)), 0.0065);
  EXPECT_NEAR(Field(lines, 12, 0, 10), 2 * (1 - Phi(0.01)), 0.0065);
  for (size_t i : {4, 8, 12}) EXPECT_EQ(lines[i].substr(10), std::string(21, ' ') + "3000") << i;
  // The fit call draws, from the seed 12345, after the 3 * 4100 draws of
  // constraint 1: the sampler case x-above-1-as-the-program-meets-it of
  // tests/reference/sampler-bits.tsv, whose estimate 0x1.47576ep-2 =
  // 0.3196695 the reference model gives. So the figure also holds the seed
  // and the order of the calls.
  EXPECT_EQ(lines[4], "    0.3197" + std::string(21, ' ') + "3000");
}

// Ten parameters with estimate 1.35 and the identity covariance, ten rows each
// saying that one parameter exceeds 0: every fit factor is Phi(1.35) and
// every complexity factor 1/2 under both priors (covariance 10^4 times the
// identity, mean 0), so fit = Phi(1.35)^10 = 0.39585, complexity = 2^-10 and
// BFic = (fit / complexity) (1 - complexity) / (1 - fit) = 670.283. The fit
// lies in [1/4, 1/2), where floats lie twice as densely as in [1/2, 1), so
// 1 - fit is not exact in float: taken there instead of in double it moves
// BFic by one float; the fields hold the program's 670.2854.
//
// How far the figures may lie from the closed forms: the coordinates are
// independent and B is 0 (fit) or a residue of 2.5e-8 (priors), so every
// counted sweep adds the same term, ANORDF(1.35)/4000 or ANORDF(0)/4000,
// whatever the draws. A factor differs from its probability p only by the
// rounding of ANORDF and of 4000 float additions, each at most half a unit in
// the last place of a sum below 1, 2^-25: |F - p| <= 4001 * 2^-25 = 1.2e-4.
// Over ten factors that is a relative error of at most 1.31e-3 in the fit
// and 2.39e-3 in the complexity, 3.7e-3 in BFiu, and in BFic
// 1.31e-3 / (1 - fit) + 2.39e-3 / (1 - complexity) = 4.6e-3 (the figures
// are shown to 4 decimals, another 5e-5 each). That bound is far wider than
// the one float by which 1 - fit in float would move BFic: only the pinned
// text tells the two apart, and the closed forms show that it is the right
// neighbourhood.
TEST(WholeRun, BficOfAFitBelowOneHalfTakesItsComplementInDouble) {
  std::vector<std::string> identity, rows;
  for (int i = 0; i < 10; ++i) {
    std::string row;
    for (int j = 0; j < 10; ++j) row += (j == i ? "1 " : "0 ");
    identity.push_back(row);
    rows.push_back(row + "0");
  }
  const ProgramRun run = RunProgram(Model("10*1.35", identity, {rows}));
  ASSERT_EQ(run.status, kNormalStatus) << run.errors;
  const std::vector<std::string> lines = ReportLines(run.output);
  const auto heading = std::find(lines.begin(), lines.end(), "BFic (prior 1)    BFic (prior 2)");
  ASSERT_LT(heading + 1, lines.end());
  EXPECT_EQ(heading[1], "670.2854           670.2854");

  const Report report = ParseReport(run.output);
  ASSERT_EQ(report.blocks.size(), 1u);
  const HypothesisBlock& b = report.blocks[0];
  const double p = 0.5 * std::erfc(-1.35 / std::sqrt(2.0));
  const double factor = 4001 * 0x1p-25 + 5e-5;
  const double fit = std::pow(p, 10), complexity = std::pow(0.5, 10);
  ASSERT_EQ(b.fit.size(), 10u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_NEAR(b.fit[i].estimate, p, factor) << i;
    EXPECT_NEAR(b.prior1[i].estimate, 0.5, factor) << i;
    EXPECT_NEAR(b.prior2[i].estimate, 0.5, factor) << i;
  }
  EXPECT_NEAR(b.total_fit, fit, 1.31e-3 * fit + 5e-5);
  const double bfiu = fit / complexity;
  EXPECT_NEAR(b.bfiu1, bfiu, 3.7e-3 * bfiu + 5e-5);
  EXPECT_NEAR(b.bfiu2, bfiu, 3.7e-3 * bfiu + 5e-5);
  const double bfic = bfiu * (1 - complexity) / (1 - fit);
  EXPECT_NEAR(b.bfic1, bfic, 4.6e-3 * bfic + 5e-5);
  EXPECT_NEAR(b.bfic2, bfic, 4.6e-3 * bfic + 5e-5);
}

}  // namespace
