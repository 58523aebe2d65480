// The report writer, the Bayes factors and the array limit, apart from the
// sampler; the run told to stop before sampling.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "driver/evaluation.h"
#include "driver/report.h"
#include "driver/storage.h"
#include "expected_texts.h"
#include "run_program.h"

namespace {

// Writes through a real "Output.txt"-like file and returns its bytes.
class ReportFile : public ::testing::Test {
 protected:
  // A failed ASSERT here makes googletest skip the test body but still run TearDown(), so a test
  // never writes to a file that was not opened.
  void SetUp() override {
    // mkdtemp() overwrites the six trailing X in place, so the pattern has to be a writable
    // string, and dir_ can take its value only after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "ineqbf-report-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/Output.txt";
    ASSERT_EQ(FileOpen(file_, path_.c_str(), OpenMode::Replace), 0);
  }
  // Closes before the directory is removed. After a test that called Bytes() this is the second
  // FileClose() on the same file, so the fixture relies on a repeated close being accepted.
  void TearDown() override {
    FileClose(file_);
    std::filesystem::remove_all(dir_);
  }
  // Closes the file first, so that what is read back is the finished file. Call it after the last
  // write of a test.
  std::string Bytes() {
    FileClose(file_);
    return ReadFileBytes(path_);
  }
  TextFile file_;
  std::string dir_, path_;
};

constexpr float kInf = std::numeric_limits<float>::infinity();

// The made-up hypothesis 2 whose block the report layout is known from.
TEST_F(ReportFile, BlockAndClosingSectionOfTheWorkedExample) {
  const float FF[] = {0.9873f, 0.6021f}, CC1[] = {0.5004f, 0.1302f}, CC2[] = {0.5001f, 0.2483f};
  const int32_t NUMF[] = {4000, 4000}, NUMC1[] = {4000, 8000}, NUMC2[] = {4000, 4000};
  const BayesFactors r = FormBayesFactors(2, FF, CC1, CC2);
  // The totals are the products over the constraints: 0.9873 * 0.6021 = 0.59445, 0.5004 * 0.1302 =
  // 0.065152 and 0.5001 * 0.2483 = 0.12417.
  EXPECT_NEAR(r.TOTALFIT, 0.59445, 5e-6);
  EXPECT_NEAR(r.TOTALCOMP1, 0.065152, 5e-7);
  EXPECT_NEAR(r.TOTALCOMP2, 0.12417, 5e-6);
  // Fit over complexity: 0.59445 / 0.065152 = 9.1241 and 0.59445 / 0.12417 = 4.7872.
  EXPECT_NEAR(r.BF1, 9.1241, 5e-5);
  EXPECT_NEAR(r.BF2, 4.7872, 5e-5);
  // The factor against the complement also multiplies by (1 - complexity) / (1 - fit): 9.1241 *
  // 0.934848 / 0.40555 = 21.032.
  EXPECT_NEAR(r.BFC1, 21.032, 5e-4);
  EXPECT_NEAR(r.BFC2, 10.339, 5e-4);

  // Filled by position: the fit, prior 1 and prior 2 arrays, with iteration counts after the
  // values, then the totals and the factors. Neighbouring floats can be swapped without a compile
  // error; the block compared below would show it.
  const HypothesisResult result{FF,         NUMF,         CC1,          NUMC1, CC2,
                                NUMC2,      r.TOTALFIT,   r.TOTALCOMP1, r.TOTALCOMP2,
                                r.BF1,      r.BF2,        r.BFC1,       r.BFC2};
  WriteHypothesisBlock(file_, 2, 2, result);
  // Hypothesis 1 has invented factors. The probabilities are shares of the sum: 1.8 / (1.8 +
  // 9.1241) = 0.1648 for prior 1 and 1.2 / (1.2 + 4.7872) = 0.2004 for prior 2.
  const float BF1[] = {1.8f, r.BF1}, BF2[] = {1.2f, r.BF2};
  WritePMPSection(file_, 2, BF1, BF2);
  EXPECT_EQ(Bytes(), Crlf("Result for hypothesis  2\n"
                          " \n"
                          "     Fits                numbers of iterations\n"
                          "    0.9873                     4000\n"
                          "    0.6021                     4000\n"
                          " \n"
                          "Complexities (prior 1)   numbers of iterations\n"
                          "    0.5004                     4000\n"
                          "    0.1302                     8000\n"
                          " \n"
                          "Complexities (prior 2)   numbers of iterations\n"
                          "    0.5001                     4000\n"
                          "    0.2483                     4000\n"
                          " \n"
                          "Total fit      Complexity (prior1)     Complexity (prior 2)\n"
                          "  0.5945             0.0652                 0.1242\n"
                          " \n"
                          "BFiu (prior 1)    BFiu (prior 2)\n"
                          "  9.1241             4.7872\n"
                          " \n"
                          "BFic (prior 1)    BFic (prior 2)\n"
                          " 21.0324            10.3386\n"
                          " \n"
                          " \n"
                          " \n"
                          "Result of PMP for each hypothesis\n"
                          " \n"
                          "PMP (prior1)      PMP (prior2)    for hypothesis  1\n"
                          "  0.1648             0.2004\n"
                          " \n"
                          " \n"
                          "PMP (prior1)      PMP (prior2)    for hypothesis  2\n"
                          "  0.8352             0.7996\n"
                          " \n"
                          " \n"));
}

// Feeds the writer values that do not come from FormBayesFactors(), to fix what a field shows when
// a number is not finite or does not fit.
TEST_F(ReportFile, UnguardedValuesAndWideFieldsInTheBlock) {
  const float FF[] = {0.0f}, CC1[] = {0.0f}, CC2[] = {0.25f};
  const int32_t NUM[] = {100000000};
  const HypothesisResult result{FF, NUM, CC1, NUM, CC2, NUM,
                                std::nanf(""), kInf, -kInf, 1000.0f, -kInf, 999.99994f, kInf};
  WriteHypothesisBlock(file_, 1000, 1, result);
  const std::string bytes = Bytes();
  // The hypothesis number has three characters, so 1000 becomes three asterisks. The 26 bytes are
  // 21 of text, 3 of number and CR LF.
  EXPECT_EQ(bytes.substr(0, 26), "Result for hypothesis***\r\n");
  const std::string count_line = "    0.0000" + std::string(16, ' ') + "100000000";
  // The fields are 8, 19 and 23 characters wide. A value that is not finite stands at the left
  // after one blank, and blanks fill the rest, unlike numbers, which stand at the right.
  const std::string totals = " NaN    " " Infinity" + std::string(10, ' ') + " -Infinity" +
                             std::string(13, ' ');
  // 1000.0000 needs nine characters and the field has eight, hence the asterisks.
  const std::string bfiu = "********" " -Infinity" + std::string(9, ' ');
  // 999.99994 rounds down to 999.9999, which just fills the eight characters.
  const std::string bfic = "999.9999" " Infinity" + std::string(10, ' ');
  for (const std::string& line : {count_line, totals, bfiu, bfic}) {
    // The line ends on both sides make this a match of the whole line, including its trailing
    // blanks.
    EXPECT_NE(bytes.find("\r\n" + line + "\r\n"), std::string::npos) << line;
  }
}

TEST(BayesFactors, NothingIsGuarded) {
  struct Case {
    const char* what;
    float FF, CC1;
    float TOTALFIT, TOTALCOMP1, BF1, BFC1;
  };
  const float nan = std::nanf("");
  // The last columns follow from BF = fit / complexity and BFc = BF * (1 - complexity) / (1 -
  // fit). A fit of 1 with complexity 0.5 gives 2 and then 2 * 0.5 / 0, infinity; with both equal
  // to 1 the second step is 0 / 0, NaN.
  const Case cases[] = {
      {"0/0 gives NaN", 0.0f, 0.0f, 0.0f, 0.0f, nan, nan},
      {"a zero complexity gives infinity", 0.5f, 0.0f, 0.5f, 0.0f, kInf, kInf},
      {"a zero fit gives 0", 0.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.0f},
      {"a fit of 1 gives an infinite BFic", 1.0f, 0.5f, 1.0f, 0.5f, 2.0f, kInf},
      {"fit and complexity of 1 give NaN", 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, nan},
      {"a complexity of 1 gives a BFic of 0", 0.5f, 1.0f, 0.5f, 1.0f, 0.5f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const float FF[] = {c.FF}, CC[] = {c.CC1};
    // The same complexities serve as both priors, so the prior 2 results must equal those of prior
    // 1.
    const BayesFactors r = FormBayesFactors(1, FF, CC, CC);
    EXPECT_EQ(r.TOTALFIT, c.TOTALFIT);
    EXPECT_EQ(r.TOTALCOMP1, c.TOTALCOMP1);
    // NaN compares unequal to itself and needs its own test; infinities compare equal with ==.
    const auto same = [](float a, float b) { return std::isnan(b) ? std::isnan(a) : a == b; };
    EXPECT_TRUE(same(r.BF1, c.BF1)) << r.BF1;
    EXPECT_TRUE(same(r.BFC1, c.BFC1)) << r.BFC1;
    EXPECT_TRUE(same(r.BF2, c.BF1)) << r.BF2;
    EXPECT_TRUE(same(r.BFC2, c.BFC1)) << r.BFC2;
  }
}

TEST(BayesFactors, TheQuotientStaysInDoubleAndProductsMayUnderflow) {
  // Both products lie below the float range; the factors' quotients are 1.
  const float tiny[] = {1.0e-30f, 1.0e-30f};
  // 1e-30 squared is 1e-60, which becomes 0 as a float. Dividing the two totals would give 0 / 0,
  // so a result of 1 shows that the quotients are taken per constraint and then multiplied.
  const BayesFactors r = FormBayesFactors(2, tiny, tiny, tiny);
  EXPECT_EQ(r.TOTALFIT, 0.0f);
  EXPECT_EQ(r.TOTALCOMP1, 0.0f);
  EXPECT_EQ(r.BF1, 1.0f);
  EXPECT_EQ(r.BFC1, 1.0f);

  // Two factors 0.1/0.3: the quotient kept in double gives 0.111111104; a
  // quotient rounded to float first gives 0.111111097, and TOTALFIT/TOTALCOMP1
  // gives 0.111111112.
  const float FF[] = {0.1f, 0.1f}, CC[] = {0.3f, 0.3f};
  const BayesFactors s = FormBayesFactors(2, FF, CC, CC);
  EXPECT_EQ(s.BF1, 0.111111104f);
  // Floats near 0.111 lie about 7.5e-9 apart. These two checks make sure that the three literals
  // are different floats, without which the exact comparison above would prove nothing.
  EXPECT_NE(0.111111104f, 0.111111097f);
  EXPECT_NE(0.111111104f, 0.111111112f);
}

// BFic = BF / ((1 - TOTALFIT) / (1 - TOTALCOMP)) with every step in double.
// FF = fl(0.7) and CC = fl(0.4): BF = fl(0.7) / fl(0.4) = 1.75 exactly;
// 1 - fl(0.7) = 0x1.333334p-2 and 1 - fl(0.4) = 0x1.333333p-1 are exact, and
// their quotient is 0.50000002483..., so BFic = 1.75 / 0.50000002483... =
// 3.49999982..., which rounds to the float 0x1.bffffep+1. Rounding the
// quotient (or the two differences) to float first gives 0.5, and 3.5.
TEST(BayesFactors, TheRatioOfTheComplementsStaysInDouble) {
  const float FF[] = {0.7f}, CC[] = {0.4f};
  const BayesFactors r = FormBayesFactors(1, FF, CC, CC);
  EXPECT_EQ(r.BF1, 1.75f);
  EXPECT_EQ(r.BFC1, 0x1.bffffep+1f);
  EXPECT_EQ(r.BFC2, 0x1.bffffep+1f);
}

TEST_F(ReportFile, PosteriorModelProbabilities) {
  // A single hypothesis gives exactly 1; an infinite factor gives NaN for
  // itself and 0 for the others; all zeros give NaN everywhere.
  const float one[] = {3.5f}, two[] = {0.0f};
  // Prior 1 gives 3.5 / 3.5 = 1 and prior 2 gives 0 / 0, NaN.
  WritePMPSection(file_, 1, one, two);
  const float BF1[] = {kInf, 2.0f}, BF2[] = {0.0f, 0.0f};
  // The infinite factor makes the sum infinite: infinity / infinity is NaN for hypothesis 1 and 2
  // / infinity is 0 for hypothesis 2. This section follows the first in the same file.
  WritePMPSection(file_, 2, BF1, BF2);
  EXPECT_EQ(Bytes(), Crlf(" \n"
                          "Result of PMP for each hypothesis\n"
                          " \n"
                          "PMP (prior1)      PMP (prior2)    for hypothesis  1\n"
                          "  1.0000" " NaN               \n"
                          " \n"
                          " \n"
                          " \n"
                          "Result of PMP for each hypothesis\n"
                          " \n"
                          "PMP (prior1)      PMP (prior2)    for hypothesis  1\n"
                          " NaN    " " NaN               \n"
                          " \n"
                          " \n"
                          "PMP (prior1)      PMP (prior2)    for hypothesis  2\n"
                          "  0.0000" " NaN               \n"
                          " \n"
                          " \n"));
}

// Three hypotheses whose figures turn on the float rounding of the sum.
// The Bayes factors are integers, so the sums are exact integer arithmetic:
// BF1 = 2^24 - 1, 2, 4194. Above 2^24 the floats are the even integers, so
// 16777215 + 2 = 16777217 is a tie and rounds to the even significand,
// 16777216; + 4194 gives 16781410, a float. Kept in double the sum is
// 16781411 (rounded to float once at the end, 16781412). Hypothesis 1:
// 16777215 / 16781410 = 0.999750021, whose nearest float 0.9997500181 shows
// 0.9998; over 16781411 it would be 0.9997499614 (float 0.9997499585), shown
// 0.9997. BF2 = 2, 4194, 2^24 - 1 in that order: 4196 + 16777215 = 16781411
// ties to 16781412 (16781411 lies between the floats 16781410 and 16781412,
// whose halves are 8390705 and 8390706), so hypothesis 3 has 16777215 /
// 16781412 = 0.9997499019, shown 0.9997, where the sum taken from the largest
// factor down (16781409 ties to 16781408, + 2 = 16781410) would show 0.9998.
// The other figures: 2 / 16781410 and 2 / 16781412 are 1.19e-7 (0.0000),
// 4194 / 16781410 and 4194 / 16781412 are 0.00024992 (0.0002).
TEST_F(ReportFile, PosteriorModelProbabilitiesRoundTheSumAfterEveryAddition) {
  const float BF1[] = {16777215.0f, 2.0f, 4194.0f};
  const float BF2[] = {2.0f, 4194.0f, 16777215.0f};
  WritePMPSection(file_, 3, BF1, BF2);
  EXPECT_EQ(Bytes(), Crlf(" \n"
                          "Result of PMP for each hypothesis\n"
                          " \n"
                          "PMP (prior1)      PMP (prior2)    for hypothesis  1\n"
                          "  0.9998             0.0000\n"
                          " \n"
                          " \n"
                          "PMP (prior1)      PMP (prior2)    for hypothesis  2\n"
                          "  0.0000             0.0002\n"
                          " \n"
                          " \n"
                          "PMP (prior1)      PMP (prior2)    for hypothesis  3\n"
                          "  0.0002             0.9997\n"
                          " \n"
                          " \n"));
}

// ------------------------------------------------------------ stop before sampling

// The fuzz target's run: every hypothesis ends once its distributions are
// formed, and everything before and after is the program's own sequence.
// MRANK still rejects, the forming still meets a singular covariance, and a
// normal end writes the posterior model probabilities of Bayes factors that
// were never formed (0), but no progress line and no block.
TEST(StopBeforeSamplingDeathTest, RunsEverythingButTheSampler) {
  const std::string header1 =
      "#Counts\n1 2\n#Estimates\n0\n#Covariance\n1\n";
  const std::string header3 =
      "#Counts\n3 1\n#Estimates\n0 0 0\n#Covariance\n1 0 0\n0 1 0\n0 0 1\n";
  struct Case {
    const char* name;
    std::string input;
    int status;
    std::string console, output;
    bool zero_pmp;  // output: the section of two zero Bayes factors
  };
  const Case cases[] = {
      {"normal", header1 + "#\n1\n#\n1 0\n#\n1\n#\n1 0\n", kNormalStatus, kBlank, "", true},
      {"rejected", header1 + "#\n2\n#\n1 0\n-1 0\n", kWarningStatus,
       WarningConsole(kWarning8Hypothesis1), Crlf(kWarning8Hypothesis1), false},
      {"singular", header3 + "#\n2\n#\n0 0 1 0\n0 0 2 0\n", kLibraryFatalStatus,
       kLinrgFatal + "\r\n", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = (std::filesystem::temp_directory_path() / "ineqbf-stop-XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    std::FILE* input = std::fopen((dir + "/Input.txt").c_str(), "wb");
    ASSERT_NE(input, nullptr);
    std::fputs(c.input.c_str(), input);
    std::fclose(input);
    const std::string console = dir + "/console.txt";
    EXPECT_EXIT(
        {
          if (chdir(dir.c_str()) != 0 || std::freopen(console.c_str(), "w", stdout) == nullptr ||
              std::freopen("/dev/null", "r", stdin) == nullptr)
            std::abort();
          RunOptions options;
          options.stop_before_sampling = true;
          RunEvaluation(options);
        },
        ::testing::ExitedWithCode(c.status), "");
    EXPECT_EQ(ReadFileBytes(console), c.console);
    std::string expected = c.output;
    if (c.zero_pmp) {
      TextFile pmp;
      const std::string path = dir + "/pmp.txt";
      ASSERT_EQ(FileOpen(pmp, path.c_str(), OpenMode::Replace), 0);
      const float zero[2] = {0.0f, 0.0f};
      WritePMPSection(pmp, 2, zero, zero);
      FileClose(pmp);
      expected = ReadFileBytes(path);
    }
    EXPECT_EQ(ReadFileBytes(dir + "/Output.txt"), expected);
    std::filesystem::remove_all(dir);
  }
}

// ------------------------------------------------------------ array limit

// The limit is 2^26 elements, reached exactly and not passed: 8192 by 8192
// (NPAR 8192 gives THETACOV of that shape) and 2^26 by 1 or 1 by 2^26 are
// allocated, each 256 MiB and zero; one element more in any shape is the
// fatal stop, which names the array, its shape and the limit.
TEST(ArrayLimit, TwoToThe26ElementsAreTheLargestArray) {
  constexpr int64_t kLimit = int64_t{1} << 26;
  static_assert(kMaxArrayElements == kLimit);
  const struct {
    int64_t rows, columns;
  } allowed[] = {{8192, 8192}, {kLimit, 1}, {1, kLimit}};
  for (const auto& a : allowed) {
    const std::vector<float> reals = AllocateReals("A", a.rows, a.columns);
    ASSERT_EQ(reals.size(), static_cast<size_t>(kLimit)) << a.rows << " by " << a.columns;
    EXPECT_EQ(reals.front(), 0.0f);
    EXPECT_EQ(reals.back(), 0.0f);
  }
  EXPECT_EQ(AllocateIntegers("N", kLimit).size(), static_cast<size_t>(kLimit));
}

TEST(ArrayLimitDeathTest, OneElementMoreIsTheFatalStop) {
  constexpr int64_t kLimit = int64_t{1} << 26;
  const struct {
    int64_t rows, columns;
    const char* message;
  } beyond[] = {
      {8193, 8193, "THETACOV: 8193 by 8193 elements exceed the limit of 67108864"},
      {8192, 8193, "THETACOV: 8192 by 8193 elements exceed the limit of 67108864"},
      {kLimit + 1, 1, "THETACOV: 67108865 by 1 elements exceed the limit of 67108864"},
      {1, kLimit + 1, "THETACOV: 1 by 67108865 elements exceed the limit of 67108864"},
  };
  for (const auto& b : beyond) {
    EXPECT_EXIT(AllocateReals("THETACOV", b.rows, b.columns),
                ::testing::ExitedWithCode(kFatalStatus),
                std::string("^ineqbf: fatal: cannot allocate ") + b.message + "\n$");
  }
  EXPECT_EXIT(AllocateIntegers("NUMF", kLimit + 1), ::testing::ExitedWithCode(kFatalStatus),
              "^ineqbf: fatal: cannot allocate NUMF: 67108865 by 1 elements exceed the limit of "
              "67108864\n$");
}

}  // namespace
