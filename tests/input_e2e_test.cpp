// End-to-end tests of the program's input checks, its warnings, the wait
// after a warning and its fatal stops. Each test runs the real binary on a
// small "Input.txt" and compares standard output, "Output.txt" and the exit
// status byte for byte. Expected texts are written out by hand with \n line
// ends (the warnings in expected_texts.h); Crlf() turns them into the CR LF
// that every line but the prompt ends with.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "expected_texts.h"
#include "run_program.h"

namespace {

// ------------------------------------------------------------ input texts

const std::string kCountsNote =
    "#Number of structural parameters and hypotheses under consideration\n";
// The reader wants the "#" in the first column; the words behind it are free, as the layout case
// AnnotationTextIsFree shows.
const std::string kEstimatesNote = "#Estimates of parameters\n";
const std::string kCovarianceNote = "#Covariance matrix of parameters\n";

// The number is part of the free annotation text. The program counts the hypotheses by their order
// in the file.
std::string ConstraintsNote(int k) {
  return "#Number of constraints in hypothesis " + std::to_string(k) + "\n";
}
std::string RestrictionNote(int k) {
  return "#Restriction matrix (R-r) for hypothesis " + std::to_string(k) + "\n";
}

// One parameter, estimate 0, variance 1.
std::string Header1(int NHYP) {
  return kCountsNote + "1 " + std::to_string(NHYP) + "\n" + kEstimatesNote + "0\n" +
         kCovarianceNote + "1\n";
}
// The one constraint x > 0 on that parameter.
std::string Block1(int k) { return ConstraintsNote(k) + "1\n" + RestrictionNote(k) + "1 0\n"; }

// Four parameters and one constraint on their sum: the model whose first
// hypothesis is evaluated before a later problem is found, and the reference
// run of the accepted layouts. Every estimate and every covariance element
// moves the fit (its mean is 1.0 - 0.5, its variance the sum of all elements
// of THETACOV), so a number that is read wrongly shows in "Output.txt".
const std::string kEstimates4 = "0.1 0.2 0.3 0.4\n";
// The sum of all elements is 1 + 2 + 3 + 4 = 10, the variance of the one constraint; its mean is
// 0.5.
const std::string kCovariance4 = "1 0 0 0\n0 2 0 0\n0 0 3 0\n0 0 0 4\n";
// The strings that kValid4 is built from must stay above it. Constants at namespace scope that
// need run-time initialization are set from top to bottom, and moving one below would make kValid4
// read a string that does not exist yet.
const std::string kRow4 = "1 1 1 1 0.5\n";

// Gives the header alone. NHYP is not tied to the number of blocks a test appends; several cases
// let the two disagree on purpose.
std::string Header4(int NHYP) {
  return kCountsNote + "4 " + std::to_string(NHYP) + "\n" + kEstimatesNote + kEstimates4 +
         kCovarianceNote + kCovariance4;
}
std::string Block4(int k) { return ConstraintsNote(k) + "1\n" + RestrictionNote(k) + kRow4; }

// The valid run every variation of the layout must reproduce exactly.
const std::string kValid4 = Header4(1) + Block4(1);

// The console lines of hypothesis 1 with one constraint.
const std::string kProgress1 = Crlf(
    "Constraint   1 for fit in hypothesis  1 has been evaluated\n"
    "Constraint   1 for complexity (prior 1) in hypothesis  1 has been evaluated\n"
    "Constraint   1 for complexity (prior 2) in hypothesis  1 has been evaluated\n");

// ------------------------------------------------------------ helpers

// The first `count` lines (CR LF ended) of `text`, or all of it.
std::string FirstLines(const std::string& text, int count) {
  // end is always one past the last LF found, so the search resumes on the next line and the
  // returned prefix keeps its line ends: one line of "a\r\nb\r\n" is "a\r\n".
  std::size_t end = 0;
  for (int i = 0; i < count; ++i) {
    const std::size_t lf = text.find('\n', end);
    // With too few lines the whole text comes back, so a truncated report shows up as a failed
    // comparison in the calling test.
    if (lf == std::string::npos) return text;
    end = lf + 1;
  }
  return text.substr(0, end);
}

// The reference run of kValid4, made once.
const ProgramRun& Valid4Run() {
  // A local static runs the program on the first call and hands the same result to later tests in
  // this process. Its status is not checked here, so tests that build on it check that first.
  static const ProgramRun run = RunProgram(kValid4);
  return run;
}

// The block of hypothesis 1 of kValid4 (3 * NCON + 18 = 21 lines). Its
// numbers are the sampler's, so it is taken from the reference run rather
// than written here; a block does not depend on NHYP or on what follows it
// in "Input.txt".
std::string Hypothesis1Block() { return FirstLines(Valid4Run().output, 21); }

// Checks that standard error holds a single line with the fatal prefix. The wording after the
// prefix is left open. A failed ASSERT leaves this helper alone; the calling test goes on with its
// other checks.
void ExpectFatalMessage(const ProgramRun& run) {
  const std::string prefix = "ineqbf: fatal: ";
  // back() below needs a string that is not empty, hence ASSERT and not EXPECT.
  ASSERT_FALSE(run.errors.empty());
  EXPECT_EQ(run.errors.compare(0, prefix.size(), prefix), 0) << run.errors;
  EXPECT_GT(run.errors.size(), prefix.size()) << "no reason given";
  EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
  EXPECT_EQ(run.errors.back(), '\n');
}

// ------------------------------------------------------------ warnings

struct WarningCase {
  // Becomes the last part of the test's name, so it must be unique within the table and made of
  // letters and digits.
  const char* name;
  std::string input;
  std::string console_warning;  // \n line ends
  std::string file_warning;     // empty: the same as console_warning
  // Hypothesis 1 of Header4/Block4 is evaluated and written before the
  // problem is found: its progress lines precede the warning on the
  // console, its block precedes the warning in "Output.txt".
  bool after_hypothesis1 = false;
};

// googletest prints a parameter with this operator when a test fails. Without it the message would
// show the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const WarningCase& c) { return out << c.name; }

// A case of the table; an empty file_warning means the same text as on the console.
WarningCase Warn(const char* name, std::string input, std::string console_warning,
                 std::string file_warning = "", bool after_hypothesis1 = false) {
  return WarningCase{name, std::move(input), std::move(console_warning), std::move(file_warning),
                     after_hypothesis1};
}

// A warning found after hypothesis 1 of Header4/Block4 has been evaluated.
WarningCase WarnAfter1(const char* name, std::string input, std::string warning) {
  // An empty file text selects the console text for both places, and true makes the test expect
  // the results of hypothesis 1 in front.
  return Warn(name, std::move(input), std::move(warning), "", true);
}

class WarningTest : public testing::TestWithParam<WarningCase> {};

TEST_P(WarningTest, WritesTheWarningToConsoleAndFileAndWaits) {
  const WarningCase& c = GetParam();
  const ProgramRun run = RunProgram(c.input);
  const std::string& file_warning = c.file_warning.empty() ? c.console_warning : c.file_warning;

  std::string console = WarningConsole(c.console_warning);
  std::string output = Crlf(file_warning);
  if (c.after_hypothesis1) {
    // Expected text is taken from the reference run below. If that run failed, stopping here gives
    // a clear message instead of a long difference between two reports.
    ASSERT_EQ(Valid4Run().status, kNormalStatus);
    ASSERT_EQ(Hypothesis1Block().rfind("Result for hypothesis  1\r\n", 0), 0u);
    // The progress lines come before the blank line that opens the warning, because hypothesis 1
    // is finished before the input of hypothesis 2 is read.
    console = kProgress1 + console;
    output = Hypothesis1Block() + output;
  }
  EXPECT_EQ(run.status, kWarningStatus);
  EXPECT_EQ(run.console, console);
  ASSERT_TRUE(run.output_exists);
  // Equality of the whole file also shows that no section with model probabilities is written
  // after a warning.
  EXPECT_EQ(run.output, output);
  // A warning goes to standard output and the report; standard error is left to fatal stops.
  EXPECT_EQ(run.errors, "");
}

// For the case that the restriction transformation rejects. Its rows (1, -1) and (-1, 1) ask for
// x1 > x2 and x2 > x1. Adding the first to the second leaves a zero row with the weights 1 and 1;
// their sum and the sum of their absolute values are both 2, which sets code 8.
const std::string kNpar2Header =
    kCountsNote + "2 1\n" + kEstimatesNote + "0 0\n" + kCovarianceNote + "1 0\n0 1\n";

INSTANTIATE_TEST_SUITE_P(
    InputProblems, WarningTest,
    testing::Values(
        // The first annotation line.
        Warn("Code22NoHash",
             "Number of structural parameters\n" + Header1(1).substr(kCountsNote.size()) +
                 Block1(1),
             kWarning22),
        Warn("Code22LeadingBlank", " " + Header1(1) + Block1(1), kWarning22),
        Warn("Code22ByteOrderMark", "\xEF\xBB\xBF" + Header1(1) + Block1(1), kWarning22),
        Warn("Code22EmptyFirstLine", "\n" + Header1(1) + Block1(1), kWarning22),
        // The counts.
        Warn("Code2NotANumber",
             kCountsNote + "one 1\n" + kEstimatesNote + "0\n" + kCovarianceNote + "1\n" + Block1(1),
             kWarning2Console, kWarning2File),
        Warn("Code2NparZero",
             kCountsNote + "0 1\n" + kEstimatesNote + "0\n" + kCovarianceNote + "1\n" + Block1(1),
             kWarning2Console, kWarning2File),
        Warn("Code2NparNegative",
             kCountsNote + "-1 1\n" + kEstimatesNote + "0\n" + kCovarianceNote + "1\n" + Block1(1),
             kWarning2Console, kWarning2File),
        Warn("Code2NhypZero",
             kCountsNote + "1 0\n" + kEstimatesNote + "0\n" + kCovarianceNote + "1\n" + Block1(1),
             kWarning2Console, kWarning2File),
        Warn("Code2SingleCountThenAnnotation",
             kCountsNote + "1\n" + kEstimatesNote + "0\n" + kCovarianceNote + "1\n" + Block1(1),
             kWarning2Console, kWarning2File),
        Warn("Code2CountWithPoint",
             kCountsNote + "1.0 1\n" + kEstimatesNote + "0\n" + kCovarianceNote + "1\n" + Block1(1),
             kWarning2Console, kWarning2File),
        // The estimates.
        Warn("Code33NoHash",
             kCountsNote + "1 1\nEstimates of parameters\n0\n" + kCovarianceNote + "1\n" +
                 Block1(1),
             kWarning33),
        Warn("Code33BlankLineWhereAnnotationIsDue",
             kCountsNote + "1 1\n\n" + kEstimatesNote + "0\n" + kCovarianceNote + "1\n" + Block1(1),
             kWarning33),
        Warn("Code3NotANumber",
             kCountsNote + "1 1\n" + kEstimatesNote + "zero\n" + kCovarianceNote + "1\n" +
                 Block1(1),
             kWarning3),
        Warn("Code3TooFewEstimates",
             kCountsNote + "2 1\n" + kEstimatesNote + "0\n" + kCovarianceNote + "1 0\n0 1\n" +
                 ConstraintsNote(1) + "1\n" + RestrictionNote(1) + "1 0 0\n",
             kWarning3),
        // The covariance matrix.
        Warn("Code44NoHash",
             kCountsNote + "1 1\n" + kEstimatesNote + "0\nCovariance matrix\n1\n" + Block1(1),
             kWarning44),
        Warn("Code44BlankLineWhereAnnotationIsDue",
             kCountsNote + "1 1\n" + kEstimatesNote + "0\n\n" + kCovarianceNote + "1\n" + Block1(1),
             kWarning44),
        Warn("Code4OneRowTooFew",
             kCountsNote + "2 1\n" + kEstimatesNote + "0 0\n" + kCovarianceNote + "1 0\n" +
                 ConstraintsNote(1) + "1\n" + RestrictionNote(1) + "1 0 0\n",
             kWarning4),
        Warn("Code4NotANumber",
             kCountsNote + "2 1\n" + kEstimatesNote + "0 0\n" + kCovarianceNote + "1 0\n0 one\n" +
                 ConstraintsNote(1) + "1\n" + RestrictionNote(1) + "1 0 0\n",
             kWarning4),
        // The opening line of a block.
        Warn("Code5FileEndsBeforeHypothesis1", Header1(1), kWarning5Hypothesis1),
        Warn("Code66CovarianceRowTooMany", Header1(1) + "1\n" + Block1(1), kWarning66Hypothesis1),
        Warn("Code66BlankLineOpensHypothesis1", Header1(1) + "\n" + Block1(1),
             kWarning66Hypothesis1),
        // The number of constraints.
        Warn("Code6NotANumber",
             Header1(1) + ConstraintsNote(1) + "one\n" + RestrictionNote(1) + "1 0\n",
             kWarning6Hypothesis1),
        Warn("Code6Zero", Header1(1) + ConstraintsNote(1) + "0\n" + RestrictionNote(1) + "1 0\n",
             kWarning6Hypothesis1),
        Warn("Code6CountWithPoint",
             Header1(1) + ConstraintsNote(1) + "2.0\n" + RestrictionNote(1) + "1 0\n0 1\n",
             kWarning6Hypothesis1),
        Warn("Code6CountMissing", Header1(1) + ConstraintsNote(1) + RestrictionNote(1) + "1 0\n",
             kWarning6Hypothesis1),
        // The restriction matrix.
        Warn("Code77NoHash", Header1(1) + ConstraintsNote(1) + "1\nRestriction matrix\n1 0\n",
             kWarning77),
        Warn("Code77BlankLineWhereAnnotationIsDue",
             Header1(1) + ConstraintsNote(1) + "1\n\n" + RestrictionNote(1) + "1 0\n", kWarning77),
        Warn("Code7OneRowTooFew",
             Header1(1) + ConstraintsNote(1) + "2\n" + RestrictionNote(1) + "1 0\n",
             kWarning7Hypothesis1 + "There should be a  2 *  2  matrix\n"),
        Warn("Code7RowTooShort",
             Header1(1) + ConstraintsNote(1) + "1\n" + RestrictionNote(1) + "1\n",
             kWarning7Hypothesis1 + "There should be a  1 *  2  matrix\n"),
        Warn("Code7CountTooWideForItsField",
             Header1(1) + ConstraintsNote(1) + "1000\n" + RestrictionNote(1) + "1 0\n",
             kWarning7Hypothesis1 + "There should be a*** *  2  matrix\n"),
        // Rejected by the restriction transformation.
        Warn("Code8Hypothesis1",
             kNpar2Header + ConstraintsNote(1) + "2\n" + RestrictionNote(1) + "1 -1 0\n-1 1 0\n",
             kWarning8Hypothesis1),
        // A rejection that is not the last block ends the run there: block 2,
        // whose count 0 would give warning 6, is never read.
        Warn("Code8Hypothesis1OfTwoStopsBeforeBlock2",
             kCountsNote + "2 2\n" + kEstimatesNote + "0 0\n" + kCovarianceNote + "1 0\n0 1\n" +
                 ConstraintsNote(1) + "2\n" + RestrictionNote(1) + "1 -1 0\n-1 1 0\n" +
                 ConstraintsNote(2) + "0\n" + RestrictionNote(2) + "1 0 0\n",
             kWarning8Hypothesis1),

        // After hypothesis 1 has been evaluated and written.
        WarnAfter1("Code5FewerBlocksThanNhyp", Header4(2) + Block4(1), kWarning5Hypothesis2),
        WarnAfter1("Code66EmptyLineWhereBlock2IsDue", Header4(2) + Block4(1) + "\n",
                   kWarning66Hypothesis2),
        WarnAfter1("Code66RestrictionRowTooMany",
                   Header4(2) + Block4(1) + "1 0 0 0 0\n" + Block4(2), kWarning66Hypothesis2),
        WarnAfter1("Code7Hypothesis2",
                   Header4(2) + Block4(1) + ConstraintsNote(2) + "3\n" + RestrictionNote(2) +
                       "1 0 0 0 0\n0 1 0 0 0\n",
                   "WARNING: An error below #Restriction matrix (R-r) for hypothesis  2  in "
                   "Input.txt\n \nThere should be a  3 *  5  matrix\n"),
        WarnAfter1("Code8Hypothesis2",
                   Header4(2) + Block4(1) + ConstraintsNote(2) + "2\n" + RestrictionNote(2) +
                       "1 -1 0 0 0\n-1 1 0 0 0\n",
                   kWarning8Hypothesis2),
        WarnAfter1("Code9TextAfterLastBlock", kValid4 + "x\n", kWarning9Of1),
        WarnAfter1("Code9RestrictionRowTooManyInLastBlock", kValid4 + "1 0 0 0 0\n", kWarning9Of1),
        WarnAfter1("Code9TabBeforeText", kValid4 + "\tend\n", kWarning9Of1),
        WarnAfter1("Code9FourBlanksBeforeText", kValid4 + "    end\n", kWarning9Of1)),
    [](const testing::TestParamInfo<WarningCase>& info) { return std::string(info.param.name); });

TEST(MissingInput, WarnsThatInputDoesNotExistAndEmptiesOutput) {
  ProgramSetup setup;
  setup.write_input = false;
  setup.prepare = [](const std::string& dir) {
    FILE* old = std::fopen((dir + "/Output.txt").c_str(), "wb");
    ASSERT_NE(old, nullptr);
    std::fputs("contents of an earlier run\r\n", old);
    std::fclose(old);
  };
  const ProgramRun run = RunProgram(setup);
  EXPECT_EQ(run.status, kWarningStatus);
  EXPECT_EQ(run.console, WarningConsole(kWarning1));
  ASSERT_TRUE(run.output_exists);
  EXPECT_EQ(run.output, Crlf(kWarning1));
  EXPECT_EQ(run.errors, "");
}

// A path that exists but is not a file that can be read must be treated like a missing one and end
// with the warning, not with a fatal stop.
TEST(MissingInput, InputThatIsADirectoryGivesTheSameWarning) {
  ProgramSetup setup;
  setup.write_input = false;
  setup.prepare = [](const std::string& dir) {
    ASSERT_EQ(mkdir((dir + "/Input.txt").c_str(), 0755), 0);
  };
  const ProgramRun run = RunProgram(setup);
  EXPECT_EQ(run.status, kWarningStatus);
  EXPECT_EQ(run.console, WarningConsole(kWarning1));
  ASSERT_TRUE(run.output_exists);
  EXPECT_EQ(run.output, Crlf(kWarning1));
}

// ------------------------------------------------------------ the wait

struct AnswerCase {
  const char* name;
  std::string answer;  // all of standard input
  // One for the first question and one more after each answer that is not empty, up to the empty
  // line or the end of input.
  int prompts;
};

std::ostream& operator<<(std::ostream& out, const AnswerCase& c) { return out << c.name; }

class PauseTest : public testing::TestWithParam<AnswerCase> {};

TEST_P(PauseTest, PromptsUntilAnEmptyLineOrTheEndOfInput) {
  ProgramSetup setup;
  // Without "Input.txt" the program reaches the wait at once, with a warning whose text is known.
  setup.write_input = false;
  setup.answer = GetParam().answer;
  // A program that missed the end of standard input would go on prompting, so the run gets a time
  // limit.
  setup.timeout_seconds = 20;
  const ProgramRun run = RunProgram(setup);
  EXPECT_EQ(run.status, kWarningStatus);
  EXPECT_EQ(run.console, WarningConsole(kWarning1, GetParam().prompts));
  EXPECT_EQ(run.output, Crlf(kWarning1));
}

// "yes", then a single blank, then an empty line gives three prompts: a blank counts as an answer,
// and what follows the empty line stays unread. A CR before the LF does not count as text. "x"
// without a line feed is still an answer; the end of input is noticed after the second prompt.
INSTANTIATE_TEST_SUITE_P(
    Answers, PauseTest,
    testing::Values(AnswerCase{"EmptyLine", "\n", 1}, AnswerCase{"CrLfAloneIsEmpty", "\r\n", 1},
                    AnswerCase{"NoInputAtAll", "", 1}, AnswerCase{"TextThenEmptyLine", "x\n\n", 2},
                    AnswerCase{"BlankThenEndOfInput", " \n", 2},
                    AnswerCase{"TwoAnswersThenEmptyLine", "yes\n \n\nnever read\n", 3},
                    AnswerCase{"TextWithoutLineFeed", "x", 2},
                    AnswerCase{"StopsAtTheFirstEmptyLine", "\nx\n\n", 1}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ accepted layouts

TEST(ValidInput, ReferenceRunEndsNormallyWithoutWaiting) {
  const ProgramRun& run = Valid4Run();
  EXPECT_EQ(run.status, kNormalStatus);
  // One blank line closes a normal run, and no prompt follows. The program does not read standard
  // input here.
  EXPECT_EQ(run.console, kProgress1 + kBlank);
  EXPECT_EQ(run.errors, "");
  ASSERT_TRUE(run.output_exists);
  EXPECT_EQ(run.output.rfind("Result for hypothesis  1\r\n \r\n", 0), 0u) << run.output;
  // The block, then the posterior model probabilities of the one hypothesis.
  const std::string tail = run.output.substr(Hypothesis1Block().size());
  EXPECT_EQ(FirstLines(tail, 4), Crlf(" \nResult of PMP for each hypothesis\n \n"
                                      "PMP (prior1)      PMP (prior2)    for hypothesis  1\n"));
  // The block has 3 * 1 + 18 = 21 lines. The probability section for one hypothesis has 7: a blank
  // line, the title, a blank line, the heading, the numbers and two blank lines.
  EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 21 + 7);
}

struct LayoutCase {
  const char* name;
  std::string input;  // must run exactly as kValid4
};

std::ostream& operator<<(std::ostream& out, const LayoutCase& c) { return out << c.name; }

// Numbers are collected across lines and a surplus number at the end of a line is dropped, whereas
// a surplus row is an error of the warning table. After the last block an empty line ends the
// check, so anything may stand behind it; the same "x" directly after the block gives a warning.
class LayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTest, RunsExactlyAsTheReferenceInput) {
  const ProgramRun& reference = Valid4Run();
  ASSERT_EQ(reference.status, kNormalStatus);
  const ProgramRun run = RunProgram(GetParam().input);
  EXPECT_EQ(run.status, kNormalStatus);
  EXPECT_EQ(run.console, reference.console);
  // The report contains sampled numbers, so this relies on equal input giving equal draws in
  // separate runs.
  EXPECT_EQ(run.output, reference.output);
  EXPECT_EQ(run.errors, "");
}

// All that follows the line with the counts, for the cases that vary that line alone.
const std::string kValid4Tail =
    kEstimatesNote + kEstimates4 + kCovarianceNote + kCovariance4 + Block4(1);

// The case with slashes and nulls must give the reference matrix. "1 /" stops the row and leaves
// three zeros; "0, 2, 2*0" repeats the zero; "2*, 3., 0" is two nulls, 3 and 0; "0,,,4E0" has two
// nulls between its numbers. The estimates are 0.1 to 0.4 with E and D exponents, and "4*1 5d-1"
// is the row 1 1 1 1 0.5.
INSTANTIATE_TEST_SUITE_P(
    AcceptedLayouts, LayoutTest,
    testing::Values(
        LayoutCase{"CountsSeparatedByComma", kCountsNote + "4,1\n" + kValid4Tail},
        LayoutCase{"CountsSeparatedByCommaAndBlanks", kCountsNote + "4 ,\t1\n" + kValid4Tail},
        LayoutCase{"CountsOnTwoLines", kCountsNote + "4\n1\n" + kValid4Tail},
        LayoutCase{"SurplusCountDropped", kCountsNote + "4 1 9\n" + kValid4Tail},
        LayoutCase{"EstimatesOverTwoLines", kCountsNote + "4 1\n" + kEstimatesNote +
                                                "0.1 0.2\n0.3 0.4\n" + kCovarianceNote +
                                                kCovariance4 + Block4(1)},
        LayoutCase{"SurplusEstimateDropped", kCountsNote + "4 1\n" + kEstimatesNote +
                                                 "0.1 0.2 0.3 0.4 7\n" + kCovarianceNote +
                                                 kCovariance4 + Block4(1)},
        LayoutCase{"BlankLinesBeforeNumbersAndBetweenRows",
                   kCountsNote + "\n4 1\n" + kEstimatesNote + " \t\n" + kEstimates4 +
                       kCovarianceNote + "\n1 0 0 0\n\n0 2 0 0\n   \n0 0 3 0\n0 0 0 4\n" +
                       ConstraintsNote(1) + "\n1\n" + RestrictionNote(1) + "\n" + kRow4},
        LayoutCase{"RestrictionRowOverTwoLines",
                   Header4(1) + ConstraintsNote(1) + "1\n" + RestrictionNote(1) + "1 1 1\n1 0.5\n"},
        LayoutCase{"AnnotationTextIsFree", "#\n4 1\n#x\n" + kEstimates4 + "# covariance\n" +
                                               kCovariance4 + "#1\n1\n##\n" + kRow4},
        // "/" and null values leave 0.
        LayoutCase{"RepeatsSlashesNullsAndNumberForms",
                   kCountsNote + "+4 1\n" + kEstimatesNote + "1E-1, 2.D-1 .3,+4e-1\n" +
                       kCovarianceNote + "1 /\n0, 2, 2*0\n2*, 3., 0\n0,,,4E0\n" +
                       ConstraintsNote(1) + "1\n" + RestrictionNote(1) + "4*1 5d-1\n"},
        LayoutCase{"CrLfLineEnds", Crlf(kValid4)},
        LayoutCase{"LastLineWithoutLineFeed", kValid4.substr(0, kValid4.size() - 1)},
        LayoutCase{"EmptyLineAfterLastBlock", kValid4 + "\n"},
        LayoutCase{"EmptyLineAfterLastBlockThenAnything", kValid4 + "\n#more\nx\n"},
        LayoutCase{"ShortBlankLineAfterLastBlock", kValid4 + "   \n"},
        LayoutCase{"FiveBlanksAndTextAfterLastBlock", kValid4 + "     end of file\nmore\n"}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ fatal stops

struct FatalCase {
  const char* name;
  std::string input;
};

std::ostream& operator<<(std::ostream& out, const FatalCase& c) { return out << c.name; }

// An input that ends where an annotation line is due stops the run, except at the opening line of
// a block, which gives a warning, as does an end inside a matrix. The other cases are sizes:
// 100000 parameters need 10^10 covariance elements, more than int32_t can count, and 2147483647 +
// 1 overflows it.
class FatalStopTest : public testing::TestWithParam<FatalCase> {};

// Nothing has been written to "Output.txt" or the console before these stops.
TEST_P(FatalStopTest, StopsWithOneErrorLineAndNoPrompt) {
  ProgramSetup setup;
  setup.input = GetParam().input;
  setup.timeout_seconds = 20;
  const ProgramRun run = RunProgram(setup);
  EXPECT_EQ(run.status, kFatalStatus);
  ExpectFatalMessage(run);
  EXPECT_EQ(run.console, "");
  // "Output.txt" is created before the input is judged, so it exists but is empty.
  EXPECT_TRUE(run.output_exists);
  EXPECT_EQ(run.output, "");
}

// Each input is complete after the count under test, so a program that
// allocated and went on would end with a warning, not the fatal stop.
INSTANTIATE_TEST_SUITE_P(
    EndsOrLimits, FatalStopTest,
    testing::Values(
        FatalCase{"EmptyInput", ""}, FatalCase{"EndsAfterCounts", kCountsNote + "1 1\n"},
        FatalCase{"EndsAfterEstimates", kCountsNote + "1 1\n" + kEstimatesNote + "0\n"},
        FatalCase{"EndsAfterNcon", Header1(1) + ConstraintsNote(1) + "1\n"},
        FatalCase{"CovarianceTooLarge", kCountsNote + "100000 1\n" + kEstimatesNote + "0\n" +
                                            kCovarianceNote + "1\n" + Block1(1)},
        FatalCase{"NparPlusOneOverflows", kCountsNote + "2147483647 1\n" + kEstimatesNote + "0\n" +
                                              kCovarianceNote + "1\n" + Block1(1)},
        FatalCase{"NhypTooLarge", Header1(2147483647) + Block1(1)},
        FatalCase{"NconTooLarge",
                  Header1(1) + ConstraintsNote(1) + "2147483647\n" + RestrictionNote(1) + "1 0\n"}),
    [](const testing::TestParamInfo<FatalCase>& info) { return std::string(info.param.name); });

TEST(FatalStop, OutputThatCannotBeCreated) {
  ProgramSetup setup;
  // The input is valid, so the stop can come only from the report file.
  setup.input = kValid4;
  setup.prepare = [](const std::string& dir) {
    // A directory with the report's name makes creating the file fail whatever the user's rights
    // are.
    ASSERT_EQ(mkdir((dir + "/Output.txt").c_str(), 0755), 0);
  };
  setup.timeout_seconds = 20;
  const ProgramRun run = RunProgram(setup);
  EXPECT_EQ(run.status, kFatalStatus);
  ExpectFatalMessage(run);
  EXPECT_EQ(run.console, "");
  // The directory is still there, so this flag must not be set by a mere entry of that name.
  EXPECT_FALSE(run.output_exists);
}

// A fatal stop after hypothesis 1 keeps its progress lines and its block,
// which ends with its two blank lines, and adds nothing else.
class FatalAfterBlockTest : public testing::TestWithParam<FatalCase> {};

TEST_P(FatalAfterBlockTest, KeepsTheBlocksWrittenBefore) {
  // Both expected texts come from the reference run, so it has to have succeeded.
  ASSERT_EQ(Valid4Run().status, kNormalStatus);
  ProgramSetup setup;
  setup.input = GetParam().input;
  setup.timeout_seconds = 20;
  const ProgramRun run = RunProgram(setup);
  EXPECT_EQ(run.status, kFatalStatus);
  ExpectFatalMessage(run);
  // Neither the closing blank line of a normal run nor a prompt follows the progress lines.
  EXPECT_EQ(run.console, kProgress1);
  const std::string block = Hypothesis1Block();
  ASSERT_EQ(block.rfind("Result for hypothesis  1\r\n", 0), 0u);
  // Keeps size() - 6 below from wrapping around. Six is the length of two blank lines of three
  // bytes: blank, CR, LF.
  ASSERT_GE(block.size(), 6u);
  EXPECT_EQ(block.substr(block.size() - 6), kBlank + kBlank);
  // The block must have reached the disk although the run was cut short, and no probability
  // section may follow it.
  EXPECT_EQ(run.output, block);
}

// The count of hypothesis 2 is read after hypothesis 1 has been written, so an NCON that cannot be
// stored, or an input that ends right after NCON, stops the run with one block in the report.
INSTANTIATE_TEST_SUITE_P(
    SecondHypothesis, FatalAfterBlockTest,
    testing::Values(
        FatalCase{"NconTooLarge", Header4(2) + Block4(1) + ConstraintsNote(2) + "2147483647\n" +
                                      RestrictionNote(2) + "1 0 0 0 0\n"},
        FatalCase{"EndsAfterNcon", Header4(2) + Block4(1) + ConstraintsNote(2) + "1\n"}),
    [](const testing::TestParamInfo<FatalCase>& info) { return std::string(info.param.name); });

}  // namespace
