// Golden whole runs. Every folder tests/golden/<case>/ holds an "Input.txt"
// and what the program showed for it: console.txt (standard output, byte for
// byte, with "\n" as the answer to a prompt), Output.txt and status (the exit
// status). GoldenRun runs the program on every case and compares all three
// byte for byte; they are regression data, rewritten only on purpose by
// tests/golden/update.
//
// A golden file is only as good as the check behind it, so GoldenFigures
// reads every golden Output.txt and checks its figures against probabilities
// computed here independently of the program: closed forms and numerical
// integrals of orthant probabilities for hypotheses of independent
// constraints, wedge angles for centred cones, and a plain Monte Carlo in
// parameter space for dependent constraints. The fit is the distribution
// theta ~ N(estimates, covariance); both priors have mean theta0, a solution
// of R theta0 = r for the independent rows (so that their values R theta - r
// have mean 0), and covariance 10000 I (prior 1) or 10000 times the
// covariance (prior 2). Every row, dependent ones included, holds when
// R theta > r, and each per-constraint figure is the probability that its row
// holds given that the rows before it hold. In every case the program reports
// the rows in the order of the file (independent rows first), so the rows
// below are listed in that order.
//
// Tolerances. The sampler's own spread is measured by tests/golden/spreads,
// which runs every case with the seeds 1 .. 30 by the test binary
// seeded_ineqbf (the program with another seed); the standard deviation of
// every figure over those runs, rounded up to two digits, is in
// tests/golden/spreads.tsv, read here (0: the figure did not change in its
// last shown digit; a figure missing from the file fails). A figure passes
// within 5 of these standard deviations, plus 4 standard errors of its
// reference's Monte Carlo (0 for closed forms and integrals), plus a bound of
// 2e-4 of its size per estimate for the single-precision accumulation of the
// sampler's estimates over up to 25000 sweeps (every sweep adds about 1/N,
// and every addition rounds), plus 5e-5 for its display with four decimals.
// The errors of totals, Bayes factors and posterior model probabilities
// follow from those of the estimates to first order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "expected_texts.h"
#include "reference_probabilities.h"
#include "report_reader.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;
using reference::Constraint;
using reference::Estimate;
using reference::Matrix;
using reference::Normal;

const std::string kGoldenDir = INEQBF_SOURCE_DIR "/tests/golden";

struct Hypothesis {
  int nrank;                     // the first nrank rows are independent
  std::vector<Constraint> rows;  // in the order of the file and of the report
};

struct GoldenCase {
  std::string name;
  int status;
  Normal model;
  std::vector<Hypothesis> evaluated;  // the hypotheses whose blocks the run writes
  bool has_pmp;                       // whether the run writes posterior model probabilities
  // What the console shows after the progress lines, and the lines of
  // "Output.txt" after the blocks when there are no posterior model
  // probabilities.
  std::string console_end;
  std::vector<std::string> report_end;
};

const std::string kNormalEnd = " \r\n";
// The last line of "Output.txt" after warning 8 for hypothesis 2.
const std::string kRejected2 = kWarning8Hypothesis2.substr(0, kWarning8Hypothesis2.size() - 1);

// The cases. Rows are {R, r}: "R theta > r".
const std::vector<GoldenCase>& Cases() {
  static const std::vector<GoldenCase> cases = {
      // The bundled example: three means ordered (two correlated independent
      // rows), and the first above 0.5 (one row, so its figures do not depend
      // on the draws). References: integrals for the fits (hypothesis 2:
      // Phi(0.2)), closed forms for the priors (1/2 and 1/3 under prior 1).
      // Spread: fits 0.001, complexities 0.0016-0.0034.
      {"example",
       0,
       {{0.52, 0.31, 0.10}, {{0.010, 0.002, 0.001}, {0.002, 0.012, 0.003}, {0.001, 0.003, 0.015}}},
       {{2, {{{1, -1, 0}, 0}, {{0, 1, -1}, 0}}},
        {1, {{{1, 0, 0}, 0.5}}}},
       true,
       kNormalEnd,
       {}},
      // The bundled example of dependent constraints: hypothesis 2 adds
      // t1 - t3 > 0.3, the sum of its two rows, evaluated by the dependent
      // branch without earlier dependent rows (always true under the priors,
      // whose spread is 100). Three hypotheses. References: integrals and
      // closed forms for the independent rows, a Monte Carlo of 200000 draws
      // for the dependent row. Spread: 0.0063 for the dependent fit, 0.001-0.004
      // elsewhere.
      {"dependent",
       0,
       {{0.52, 0.31, 0.10}, {{0.010, 0.002, 0.001}, {0.002, 0.012, 0.003}, {0.001, 0.003, 0.015}}},
       {{2, {{{1, -1, 0}, 0}, {{0, 1, -1}, 0}}},
        {2, {{{1, -1, 0}, 0}, {{0, 1, -1}, 0}, {{1, 0, -1}, 0.3}}},
        {2, {{{1, -1, 0}, 0}, {{1, 0, -1}, 0}}}},
       true,
       kNormalEnd,
       {}},
      // Correlated regression coefficients with unequal standard errors
      // (0.25, 0.08, 0.15): hypothesis 1 constrains all three (three
      // independent rows with unequal variances and correlations, so every
      // coordinate's conditional mean and standard deviation enter, and the
      // free coordinates after the constraint evaluated too), hypothesis 2 an
      // order and a sign, hypothesis 3 one bound, hypothesis 4 bounds on the
      // side of the estimates (a fit of 0.97: BFic near 200-260, whose F19.4
      // field shows nearly every bit); four hypotheses. References: integrals
      // (two-dimensional for the third fits of hypotheses 1 and 4) and closed
      // forms. Spread: up to 0.0038 for the fits, 0.0079 for the
      // complexities, 12 for BFic of hypothesis 4.
      {"correlated",
       0,
       {{0.45, 0.20, -0.15},
        {{0.0625, 0.01, -0.01125}, {0.01, 0.0064, 0.0048}, {-0.01125, 0.0048, 0.0225}}},
       {{3, {{{1, 0, 0}, 0}, {{0, 1, 0}, 0}, {{0, 0, -1}, 0}}},
        {2, {{{1, -1, 0}, 0}, {{0, 1, 0}, 0}}},
        {1, {{{1, 0, 0}, 0.5}}},
        {3, {{{1, 0, 0}, -0.2}, {{0, 1, 0}, -0.05}, {{0, 0, -1}, -0.15}}}},
       true,
       kNormalEnd,
       {}},
      // Four independent group means with unequal variances: hypothesis 1
      // orders all four (three independent rows in four parameters; a fit of
      // 0.96, so BFic is near 550 and its F19.4 column shows nearly every bit
      // of the float), hypotheses 2 and 3 are smaller claims, hypothesis 4 the
      // reverse order, whose fits escalate the schedule to 18000 and 25000
      // sweeps; four hypotheses. References: integrals and closed forms
      // (1/2, 1/3, 1/4 under prior 1 for the order). Spread: up to 0.0011 for
      // the fits, 0.006 for the complexities, 23 for BFic of hypothesis 1.
      {"four-means",
       0,
       {{3.10, 2.45, 1.80, 1.05},
        {{0.04, 0, 0, 0}, {0, 0.06, 0, 0}, {0, 0, 0.03, 0}, {0, 0, 0, 0.05}}},
       {{3, {{{1, -1, 0, 0}, 0}, {{0, 1, -1, 0}, 0}, {{0, 0, 1, -1}, 0}}},
        {1, {{{1, 0, 0, -1}, 1.5}}},
        {2, {{{1, -1, 0, 0}, 0}, {{0, 0, 1, -1}, 0}}},
        {2, {{{0, 0, -1, 1}, 0}, {{0, -1, 1, 0}, 0}}}},
       true,
       kNormalEnd,
       {}},
      // Dependent constraints with nonzero constants: t1 > 0.1 and t2 > 0.05
      // are independent; t1 - t2 > -0.3, -t1 + 3 t2 > -0.2 and t1 - 2 t2 > -0.5
      // are combinations of them with negative weights. When the fourth row is
      // evaluated the third bounds coordinate 1 from below and coordinate 2
      // from above; for the fifth, the third and fourth bound both coordinates
      // from below and from above. References: integrals for the independent
      // rows, a Monte Carlo of 200000 draws for the dependent ones.
      // Spread: up to 0.009 for the dependent fits, 0.012 for their
      // complexities.
      {"dependent-bounds",
       0,
       {{0.40, 0.25}, {{0.04, 0.012}, {0.012, 0.09}}},
       {{2, {{{1, 0}, 0.1}, {{0, 1}, 0.05}, {{1, -1}, -0.3}, {{-1, 3}, -0.2}, {{1, -2}, -0.5}}},
        {1, {{{1, -1}, 0}}}},
       true,
       kNormalEnd,
       {}},
      // Fits small enough that the schedule escalates: the first fit of
      // hypothesis 1 (0.097) needs 8000 sweeps, that of hypothesis 2 (0.023)
      // 12000; in hypothesis 3 the dependent row t1 - 5 t2 > -1.1, whose
      // constant makes it pass through the corner of the two independent
      // rows, has a fit near 0.09 and complexities near 0.13 and 0.075: 9600
      // sweeps each. References: integrals and closed forms for the
      // independent rows, wedge angles for the priors of hypothesis 3
      // (atan(1/5) / (pi/2) under prior 1) and a Monte Carlo of 200000 draws
      // for its fit. Spread: 0.0004 for the first fits, 0.004 for the
      // dependent fit, 0.003 for its complexities.
      {"escalation",
       0,
       {{0.12, 0.30}, {{0.01, 0.003}, {0.003, 0.0225}}},
       {{2, {{{1, 0}, 0.25}, {{0, 1}, 0}}},
        {2, {{{1, 0}, 0.32}, {{0, 1}, 0.1}}},
        {2, {{{1, 0}, 0}, {{0, 1}, 0.22}, {{1, -5}, -1.1}}}},
       true,
       kNormalEnd,
       {}},
      // A warning after an evaluated block: hypothesis 2 (two rows that add
      // up to zero with positive weights, an equality) is rejected, and the
      // block of hypothesis 3, malformed, is never read: the warning is the
      // one of hypothesis 2 and nothing follows it. References for
      // hypothesis 1: integrals and closed forms. Spread: up to 0.005 for the
      // fits, 0.007 for the complexities.
      {"rejected",
       1,
       {{0.30, 0.10}, {{0.02, 0.005}, {0.005, 0.03}}},
       {{2, {{{1, -1}, 0}, {{0, 1}, 0}}}},
       false,
       WarningConsole(kWarning8Hypothesis2),
       {kRejected2}},
      // The numerical library's fatal error after an evaluated block:
      // hypothesis 2 repeats one row twice over, which the row reduction
      // leaves independent, so the fit covariance is singular; hypothesis 3
      // is never evaluated. References for hypothesis 1: integrals and closed
      // forms. Spread: up to 0.003 for the fits, 0.006 for the complexities.
      {"singular",
       2,
       {{0.50, 0.30, 0.20}, {{0.020, 0.004, 0.002}, {0.004, 0.010, 0.003}, {0.002, 0.003, 0.015}}},
       {{2, {{{1, -1, 0}, 0}, {{1, 0, -1}, 0}}}},
       false,
       kLinrgFatal + "\r\n",
       {}},
  };
  return cases;
}

const GoldenCase& FindCase(const std::string& name) {
  for (const GoldenCase& c : Cases()) {
    if (c.name == name) return c;
  }
  throw std::runtime_error("no golden case " + name);
}

std::vector<std::string> CaseNames() {
  std::vector<std::string> names;
  for (const GoldenCase& c : Cases()) names.push_back(c.name);
  return names;
}

std::string TestName(const testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

// ---------------------------------------------------------------------------
// The sampler's spreads, as tests/golden/spreads measured them.

const std::string kSpreadsFile = kGoldenDir + "/spreads.tsv";

// (case, hypothesis, figure) as the file names them: fit.J, prior1.J,
// prior2.J for constraint J, the totals and Bayes factors by their report
// names, pmp1 and pmp2.
using FigureKey = std::tuple<std::string, int, std::string>;

struct SpreadFile {
  std::map<FigureKey, double> spread;
  std::vector<std::string> errors;  // lines that cannot be read, repeated figures
};

const SpreadFile& Spreads() {
  static const SpreadFile file = [] {
    SpreadFile f;
    std::ifstream in(kSpreadsFile);
    if (!in.good()) f.errors.push_back("cannot open " + kSpreadsFile);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      if (line.empty() || line[0] == '#') continue;
      std::vector<std::string> fields;
      for (size_t begin = 0;;) {
        const size_t tab = line.find('\t', begin);
        fields.push_back(line.substr(begin, tab - begin));
        if (tab == std::string::npos) break;
        begin = tab + 1;
      }
      const std::string where = kSpreadsFile + ":" + std::to_string(number);
      char* end = nullptr;
      const double value = fields.size() == 4 ? std::strtod(fields[3].c_str(), &end) : -1;
      const int hypothesis = fields.size() == 4 ? std::atoi(fields[1].c_str()) : 0;
      if (fields.size() != 4 || end == fields[3].c_str() || *end != '\0' ||
          !std::isfinite(value) || value < 0 || hypothesis < 1 ||
          fields[1] != std::to_string(hypothesis)) {
        f.errors.push_back(where + ": not case, hypothesis, figure and spread: " + line);
        continue;
      }
      if (!f.spread.emplace(FigureKey{fields[0], hypothesis, fields[2]}, value).second) {
        f.errors.push_back(where + ": a second spread of the same figure: " + line);
      }
    }
    return f;
  }();
  return file;
}

// The spread of one figure; a figure missing from the file fails the test
// that asks for it (and gives NaN, which no figure passes).
double SpreadOf(const std::string& name, int hypothesis, const std::string& figure) {
  const auto it = Spreads().spread.find({name, hypothesis, figure});
  if (it == Spreads().spread.end()) {
    ADD_FAILURE() << kSpreadsFile << " has no spread of " << figure << " of hypothesis "
                  << hypothesis << " of " << name << " (measure it with tests/golden/spreads)";
    return std::nan("");
  }
  return it->second;
}

// The standard deviations of one hypothesis's figures.
struct Spread {
  std::vector<double> fit, prior1, prior2;  // per constraint
  double total_fit, complexity1, complexity2, bfiu1, bfiu2, bfic1, bfic2;
};

const char* const kTotals[] = {"total_fit", "complexity1", "complexity2", "bfiu1",
                               "bfiu2",     "bfic1",       "bfic2"};

Spread SpreadsOf(const GoldenCase& c, size_t h) {
  const int n = static_cast<int>(h + 1);
  Spread sd;
  for (size_t j = 1; j <= c.evaluated[h].rows.size(); ++j) {
    sd.fit.push_back(SpreadOf(c.name, n, "fit." + std::to_string(j)));
    sd.prior1.push_back(SpreadOf(c.name, n, "prior1." + std::to_string(j)));
    sd.prior2.push_back(SpreadOf(c.name, n, "prior2." + std::to_string(j)));
  }
  double* totals[] = {&sd.total_fit, &sd.complexity1, &sd.complexity2, &sd.bfiu1,
                      &sd.bfiu2,     &sd.bfic1,       &sd.bfic2};
  for (size_t k = 0; k < 7; ++k) *totals[k] = SpreadOf(c.name, n, kTotals[k]);
  return sd;
}

// Every figure that the golden check reads a spread for.
std::set<FigureKey> FiguresOf(const GoldenCase& c) {
  std::set<FigureKey> keys;
  for (size_t h = 0; h < c.evaluated.size(); ++h) {
    const int n = static_cast<int>(h + 1);
    for (size_t j = 1; j <= c.evaluated[h].rows.size(); ++j) {
      for (const char* kind : {"fit.", "prior1.", "prior2."}) {
        keys.insert({c.name, n, kind + std::to_string(j)});
      }
    }
    for (const char* total : kTotals) keys.insert({c.name, n, total});
    if (c.has_pmp) {
      keys.insert({c.name, n, "pmp1"});
      keys.insert({c.name, n, "pmp2"});
    }
  }
  return keys;
}

// The file holds one readable row for every figure of every case and nothing
// else: a row left over from a case or hypothesis that is gone shows here.
TEST(GoldenSpreads, TheFileHoldsOneSpreadForEveryFigureOfEveryCase) {
  EXPECT_EQ(Spreads().errors, std::vector<std::string>{});
  std::set<FigureKey> expected, found;
  for (const GoldenCase& c : Cases()) {
    const std::set<FigureKey> keys = FiguresOf(c);
    expected.insert(keys.begin(), keys.end());
  }
  for (const auto& [key, value] : Spreads().spread) found.insert(key);
  for (const FigureKey& k : expected) {
    EXPECT_EQ(found.count(k), 1u) << "no spread of " << std::get<2>(k) << " of hypothesis "
                                  << std::get<1>(k) << " of " << std::get<0>(k);
  }
  for (const FigureKey& k : found) {
    EXPECT_EQ(expected.count(k), 1u) << "a spread of no figure: " << std::get<0>(k) << " "
                                     << std::get<1>(k) << " " << std::get<2>(k);
  }
}

// ---------------------------------------------------------------------------
// The golden comparison.

class GoldenRun : public testing::TestWithParam<std::string> {};

TEST_P(GoldenRun, ReproducesConsoleReportAndStatus) {
  const std::string dir = kGoldenDir + "/" + GetParam();
  for (const char* file : {"Input.txt", "console.txt", "Output.txt", "status"}) {
    ASSERT_TRUE(fs::is_regular_file(dir + "/" + file)) << dir << "/" << file;
  }
  ProgramSetup setup;
  setup.input = ReadFileBytes(dir + "/Input.txt");
  setup.answer = "\n";
  const ProgramRun run = RunProgram(setup);
  EXPECT_EQ(run.console, ReadFileBytes(dir + "/console.txt"));
  EXPECT_EQ(run.output, ReadFileBytes(dir + "/Output.txt"));
  EXPECT_EQ(std::to_string(run.status) + "\n", ReadFileBytes(dir + "/status"));
  EXPECT_EQ(run.errors, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenRun, testing::ValuesIn(CaseNames()), TestName);

TEST(GoldenCases, EveryFolderHasACaseAndEveryCaseAFolder) {
  std::set<std::string> folders;
  for (const fs::directory_entry& e : fs::directory_iterator(kGoldenDir)) {
    if (e.is_directory()) folders.insert(e.path().filename().string());
  }
  const std::vector<std::string> names = CaseNames();
  EXPECT_EQ(folders, std::set<std::string>(names.begin(), names.end()));
  EXPECT_EQ(names.size(), std::set<std::string>(names.begin(), names.end()).size());
}

TEST(GoldenCases, TheBundledExamplesAreTheirInputs) {
  EXPECT_EQ(ReadFileBytes(kGoldenDir + "/example/Input.txt"),
            ReadFileBytes(INEQBF_SOURCE_DIR "/examples/Input.txt"));
  EXPECT_EQ(ReadFileBytes(kGoldenDir + "/dependent/Input.txt"),
            ReadFileBytes(INEQBF_SOURCE_DIR "/examples/dependent/Input.txt"));
  EXPECT_NE(ReadFileBytes(kGoldenDir + "/example/Input.txt"), "");
  EXPECT_NE(ReadFileBytes(kGoldenDir + "/dependent/Input.txt"), "");
}

// ---------------------------------------------------------------------------
// The independent check of the golden figures.

// Draws of every Monte Carlo.
constexpr int kDraws = 200000;
// The relative error that the sampler's single-precision accumulation can
// leave in an estimate.
constexpr double kAccumulation = 2e-4;

// A reference value with the standard error of its Monte Carlo (0 for closed
// forms and integrals) and a bound of its systematic error.
struct Reference {
  double value = 0;
  double se = 0;
  double bound = 0;
};

// A figure passes within 5 sampler standard deviations, 4 standard errors
// and the bound of its reference, and half a unit of its last decimal.
double Tolerance(const Reference& ref, double sd) { return 5 * sd + 4 * ref.se + ref.bound + 5e-5; }

struct References {
  std::vector<Reference> fit, prior1, prior2;
};

// The per-constraint probabilities under one distribution of theta.
std::vector<Reference> Factors(const Normal& theta, const Hypothesis& h, bool prior, uint64_t seed) {
  const std::vector<Constraint> independent(h.rows.begin(), h.rows.begin() + h.nrank);
  std::vector<Reference> factors;
  if (h.nrank <= 3) {
    const Normal x = reference::Image(theta, independent);
    if (prior) {
      for (double m : x.mean) EXPECT_NEAR(m, 0, 1e-9) << "the prior's mean solves R theta0 = r";
    }
    for (double p : reference::OrthantFactors(x, prior)) factors.push_back({p, 0, kAccumulation * p});
  }
  if (factors.size() == h.rows.size()) return factors;

  // Under a prior every row passes through its mean when the dependent rows'
  // constants agree with the independent ones; with two parameters the region
  // is then a wedge.
  bool centred = prior && theta.mean.size() == 2;
  for (const Constraint& c : h.rows) {
    centred = centred && std::fabs(c.R[0] * theta.mean[0] + c.R[1] * theta.mean[1] - c.r) < 1e-6;
  }
  if (centred) {
    std::vector<reference::Vector> normals;
    double previous = 1;
    for (size_t j = 0; j < h.rows.size(); ++j) {
      normals.push_back(h.rows[j].R);
      const double p = reference::CentredWedge(theta.cov, normals) / previous;
      if (j >= factors.size()) factors.push_back({p, 0, kAccumulation * p});
      previous *= p;
    }
    return factors;
  }
  const std::vector<Estimate> mc = reference::MonteCarloFactors(theta, h.rows, kDraws, seed);
  for (size_t j = factors.size(); j < h.rows.size(); ++j) {
    factors.push_back({mc[j].value, mc[j].error, kAccumulation * mc[j].value});
  }
  return factors;
}

References Compute(const Normal& model, const Hypothesis& h, uint64_t seed) {
  const std::vector<Constraint> independent(h.rows.begin(), h.rows.begin() + h.nrank);
  return {Factors(model, h, false, seed),
          Factors(reference::PriorOne(model, independent), h, true, seed + 1),
          Factors(reference::PriorTwo(model, independent), h, true, seed + 2)};
}

void ExpectFigure(const std::string& what, double golden, const Reference& ref, double sd) {
  EXPECT_NEAR(golden, ref.value, Tolerance(ref, sd))
      << what << " (reference standard error " << ref.se << ", error bound " << ref.bound
      << ", sampler spread " << sd << ")";
}

// The errors of derived figures, to first order: the per-constraint
// estimates of one Monte Carlo are shares of nested sets of draws and so
// uncorrelated, and different Monte Carlos are independent, so relative
// standard errors add in quadrature; the bounds add up.
Reference Product(const std::vector<Reference>& factors) {
  double value = 1, se2 = 0, bound = 0;
  for (const Reference& f : factors) {
    value *= f.value;
    se2 += (f.se / f.value) * (f.se / f.value);
    bound += f.bound / f.value;
  }
  return {value, value * std::sqrt(se2), value * bound};
}

// BFiu = fit / complexity.
Reference Quotient(const Reference& fit, const Reference& complexity) {
  const double value = fit.value / complexity.value;
  const double rf = fit.se / fit.value, rc = complexity.se / complexity.value;
  return {value, value * std::sqrt(rf * rf + rc * rc),
          value * (fit.bound / fit.value + complexity.bound / complexity.value)};
}

// BFic = fit (1 - complexity) / (complexity (1 - fit)).
Reference AgainstComplement(const Reference& fit, const Reference& complexity) {
  const double f = fit.value, c = complexity.value;
  const double value = f * (1 - c) / (c * (1 - f));
  const double rf = 1 / (f * (1 - f)), rc = 1 / (c * (1 - c));
  return {value, value * std::hypot(rf * fit.se, rc * complexity.se),
          value * (rf * fit.bound + rc * complexity.bound)};
}

// PMP_h = BFiu_h / sum over k of BFiu_k; the hypotheses' references are
// independent.
Reference Share(const std::vector<Reference>& bf, size_t h) {
  double sum = 0;
  for (const Reference& b : bf) sum += b.value;
  double se2 = 0, bound = 0;
  for (size_t k = 0; k < bf.size(); ++k) {
    const double weight = k == h ? 1 - bf[k].value / sum : bf[k].value / sum;
    se2 += std::pow(weight * bf[k].se / bf[k].value, 2);
    bound += weight * bf[k].bound / bf[k].value;
  }
  const double value = bf[h].value / sum;
  return {value, value * std::sqrt(se2), value * bound};
}

// The run length at which the schedule stops for an estimate near p: the
// independent branch runs 4000, 8000, 12000, 18000, 25000, 32000, 100000
// sweeps, the dependent one 3000, 9600, 120000, ..., moving on while the
// estimate is below 0.166, 0.0417, 0.00833, 0.00139, 0.000198, 0.0000248 in
// turn. 0 when p lies so close to a threshold that the sampler's spread at
// that run length (sd at `final_length`, scaled by the square root of the
// ratio of the lengths) could fall on either side.
int ExpectedRunLength(const Reference& p, double sd, int final_length, bool dependent) {
  static const int independent_lengths[] = {4000, 8000, 12000, 18000, 25000, 32000, 100000};
  static const int dependent_lengths[] = {3000, 9600, 120000, 360000, 2520000, 20160000, 100000000};
  static const double thresholds[] = {0.166, 0.0417, 0.00833, 0.00139, 0.000198, 0.0000248};
  const int* lengths = dependent ? dependent_lengths : independent_lengths;
  for (int j = 0; j < 6; ++j) {
    const double spread = sd * std::sqrt(static_cast<double>(final_length) / lengths[j]);
    if (std::fabs(p.value - thresholds[j]) < Tolerance(p, spread)) return 0;
    if (p.value > thresholds[j]) return lengths[j];
  }
  return lengths[6];
}

void ExpectConstraintLines(const std::string& what, const std::vector<ConstraintLine>& golden,
                           const std::vector<Reference>& refs, const std::vector<double>& sd,
                           int nrank) {
  ASSERT_EQ(golden.size(), refs.size()) << what;
  ASSERT_EQ(sd.size(), refs.size()) << what;
  for (size_t j = 0; j < refs.size(); ++j) {
    const std::string label = what + ", constraint " + std::to_string(j + 1);
    ExpectFigure(label, golden[j].estimate, refs[j], sd[j]);
    const int length = ExpectedRunLength(refs[j], sd[j], golden[j].iterations,
                                         static_cast<int>(j) >= nrank);
    EXPECT_NE(length, 0) << label << ": the reference " << refs[j].value
                         << " lies too close to a threshold of the schedule";
    if (length != 0) {
      EXPECT_EQ(golden[j].iterations, length) << label;
    }
  }
}

std::string ProgressLines(const GoldenCase& c) {
  std::string lines;
  for (size_t h = 0; h < c.evaluated.size(); ++h) {
    for (size_t j = 1; j <= c.evaluated[h].rows.size(); ++j) {
      for (const char* kind : {"fit", "complexity (prior 1)", "complexity (prior 2)"}) {
        char line[120];
        std::snprintf(line, sizeof line, "Constraint%4zu for %s in hypothesis%3zu has been evaluated\r\n",
                      j, kind, h + 1);
        lines += line;
      }
    }
  }
  return lines;
}

class GoldenFigures : public testing::TestWithParam<std::string> {};

TEST_P(GoldenFigures, AgreeWithIndependentReferences) {
  const GoldenCase& c = FindCase(GetParam());
  const std::string dir = kGoldenDir + "/" + c.name;
  EXPECT_EQ(ReadFileBytes(dir + "/status"), std::to_string(c.status) + "\n");
  EXPECT_EQ(ReadFileBytes(dir + "/console.txt"), ProgressLines(c) + c.console_end);

  const Report report = ParseReport(ReadFileBytes(dir + "/Output.txt"));
  ASSERT_EQ(report.blocks.size(), c.evaluated.size());
  std::vector<Reference> bfiu1, bfiu2;
  for (size_t h = 0; h < c.evaluated.size(); ++h) {
    const Hypothesis& spec = c.evaluated[h];
    const Spread sd = SpreadsOf(c, h);
    const HypothesisBlock& b = report.blocks[h];
    const std::string what = "hypothesis " + std::to_string(h + 1);
    EXPECT_EQ(b.number, static_cast<int>(h + 1));
    const References ref = Compute(c.model, spec, 1000 * (h + 1));
    ExpectConstraintLines(what + ", fit", b.fit, ref.fit, sd.fit, spec.nrank);
    ExpectConstraintLines(what + ", prior 1", b.prior1, ref.prior1, sd.prior1, spec.nrank);
    ExpectConstraintLines(what + ", prior 2", b.prior2, ref.prior2, sd.prior2, spec.nrank);

    const Reference fit = Product(ref.fit), c1 = Product(ref.prior1), c2 = Product(ref.prior2);
    ExpectFigure(what + ", total fit", b.total_fit, fit, sd.total_fit);
    ExpectFigure(what + ", complexity (prior 1)", b.complexity1, c1, sd.complexity1);
    ExpectFigure(what + ", complexity (prior 2)", b.complexity2, c2, sd.complexity2);
    bfiu1.push_back(Quotient(fit, c1));
    bfiu2.push_back(Quotient(fit, c2));
    ExpectFigure(what + ", BFiu (prior 1)", b.bfiu1, bfiu1.back(), sd.bfiu1);
    ExpectFigure(what + ", BFiu (prior 2)", b.bfiu2, bfiu2.back(), sd.bfiu2);
    ExpectFigure(what + ", BFic (prior 1)", b.bfic1, AgainstComplement(fit, c1), sd.bfic1);
    ExpectFigure(what + ", BFic (prior 2)", b.bfic2, AgainstComplement(fit, c2), sd.bfic2);
  }

  if (!c.has_pmp) {
    EXPECT_FALSE(report.has_pmp);
    EXPECT_EQ(report.rest, c.report_end);
    return;
  }
  ASSERT_TRUE(report.has_pmp);
  EXPECT_EQ(report.rest, std::vector<std::string>{});
  ASSERT_EQ(report.pmp.size(), c.evaluated.size());
  for (size_t h = 0; h < c.evaluated.size(); ++h) {
    const std::string of = " of hypothesis " + std::to_string(h + 1);
    const int n = static_cast<int>(h + 1);
    ExpectFigure("PMP (prior 1)" + of, report.pmp[h].first, Share(bfiu1, h),
                 SpreadOf(c.name, n, "pmp1"));
    ExpectFigure("PMP (prior 2)" + of, report.pmp[h].second, Share(bfiu2, h),
                 SpreadOf(c.name, n, "pmp2"));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenFigures, testing::ValuesIn(CaseNames()), TestName);

// The reference computations against each other, where two of them apply.
TEST(ReferenceProbabilities, IntegralsAgreeWithTheClosedFormsForCentredNormals) {
  const Matrix cov2 = {{2.0, -0.9}, {-0.9, 1.0}};
  EXPECT_NEAR(reference::PositiveOrthant({{0, 0}, cov2}), reference::CentredPositiveOrthant(cov2), 1e-7);
  const Matrix cov3 = {{1.0, 0.5, -0.3}, {0.5, 2.0, 0.4}, {-0.3, 0.4, 0.5}};
  EXPECT_NEAR(reference::PositiveOrthant({{0, 0, 0}, cov3}), reference::CentredPositiveOrthant(cov3),
              1e-7);
  // Three exchangeable differences of independent means: 1/24 for the order.
  const Matrix order = {{2, -1, 0}, {-1, 2, -1}, {0, -1, 2}};
  EXPECT_NEAR(reference::CentredPositiveOrthant(order), 1.0 / 24, 1e-12);
}

TEST(ReferenceProbabilities, WedgesAgreeWithOrthantsAndAngles) {
  const Matrix iso = {{1, 0}, {0, 1}};
  EXPECT_NEAR(reference::CentredWedge(iso, {{1, 0}, {0, 1}, {1, -5}}), std::atan(0.2) / (2 * std::acos(-1.0)),
              1e-12);
  // Two half planes of a correlated normal: the orthant of the two linear
  // forms a.x and b.x.
  const Matrix cov = {{0.01, 0.003}, {0.003, 0.0225}};
  const reference::Vector a = {1, -1}, b = {-1, 3};
  auto form = [&](const reference::Vector& u, const reference::Vector& v) {
    return u[0] * (cov[0][0] * v[0] + cov[0][1] * v[1]) + u[1] * (cov[1][0] * v[0] + cov[1][1] * v[1]);
  };
  EXPECT_NEAR(reference::CentredWedge(cov, {a, b}),
              reference::CentredPositiveOrthant({{form(a, a), form(a, b)}, {form(b, a), form(b, b)}}),
              1e-12);
}

TEST(ReferenceProbabilities, TheMonteCarloAgreesWithTheIntegrals) {
  const Normal theta{{0.3, 0.1}, {{0.02, 0.005}, {0.005, 0.03}}};
  const std::vector<Constraint> rows = {{{1, -1}, 0}, {{0, 1}, 0}};
  const std::vector<double> exact = reference::OrthantFactors(reference::Image(theta, rows), false);
  const std::vector<Estimate> mc = reference::MonteCarloFactors(theta, rows, kDraws, 7);
  ASSERT_EQ(mc.size(), 2u);
  for (size_t j = 0; j < 2; ++j) {
    EXPECT_GT(mc[j].error, 0);
    EXPECT_NEAR(mc[j].value, exact[j], 4 * mc[j].error);
  }
}

}  // namespace
