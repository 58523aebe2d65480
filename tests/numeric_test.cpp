// Tests of the numerical layer: the random stream, the normal distribution
// function and its inverse, the matrix products, the inverse and the
// reciprocal.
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

#include "numeric/linalg.h"
#include "numeric/normal.h"
#include "numeric/random.h"
#include "console_file.h"
#include "expected_texts.h"
#include "float_bits.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Position of x on the line of all floats, so that the difference of two
// positions is their distance in units in the last place.
int64_t FloatLine(float x) {
  const int64_t b = Bits(x);
  return (b & 0x80000000u) ? -(b & 0x7fffffff) : b;
}

// ---------------------------------------------------------------------------
// Random stream

TEST(RandomStream, FirstStepsAfterTheProgramSeed) {
  // The multiplier 0x1.fffffep-32 matters: x * 2^-31 rounds each of these
  // three one float higher. The floats print as 0.09661652, 0.8339946 and
  // 0.9477025 to seven digits, but only the first is the float nearest its
  // seven-digit decimal, so the expected values are given in hex.
  struct Step {
    int64_t x;
    float u;
    const char* seven_digits;
  };
  const Step steps[] = {{207482415, 0x1.8bbdc4p-4f, "0.09661652"},
                        {1790989824, 0x1.ab0156p-1f, "0.8339946"},
                        {2035175616, 0x1.e53942p-1f, "0.9477025"}};
  RandomSeed(12345);
  EXPECT_EQ(RandomState(), 12345);
  for (const Step& s : steps) {
    const float u = UniformDeviate();
    EXPECT_EQ(RandomState(), s.x);
    EXPECT_EQ(Bits(u), Bits(s.u)) << Hex(u) << " for x = " << s.x;
    char printed[32];
    std::snprintf(printed, sizeof printed, "%.7g", static_cast<double>(u));
    EXPECT_STREQ(printed, s.seven_digits);
  }
}

TEST(RandomStream, DeviatesAtTheEndsOfTheStateRange) {
  // Each seed is chosen so that one step lands on x: seed = x / 16807 modulo
  // 2^31 - 1 (16807 * 1407677000 = 1 modulo 2^31 - 1).
  struct Case {
    int32_t seed;
    int64_t x;
    float u;
  };
  const Case cases[] = {
      // Smallest state: u is the multiplier itself, not 0.
      {1407677000, 1, 0x1.fffffep-32f},
      // Largest state: (2^31 - 2)(2^-31 - 2^-55) = 1 - 2^-24 - 2^-30 + 2^-54
      // rounds to 1 - 2^-24, not to 1.
      {739806647, 2147483646, 0x1.fffffep-1f},
      // 2^24 + 1 is not a float: converting x to float before the product
      // would give 0x1.fffffep-8 instead of 2^-7.
      {479150381, 16777217, 0x1p-7f},
  };
  for (const Case& c : cases) {
    RandomSeed(c.seed);
    const float u = UniformDeviate();
    EXPECT_EQ(RandomState(), c.x);
    EXPECT_EQ(Bits(u), Bits(c.u)) << Hex(u) << " for x = " << c.x;
    EXPECT_GT(u, 0.0f);
    EXPECT_LT(u, 1.0f);
  }
}

TEST(RandomStream, TenThousandStepsFromOne) {
  // Park and Miller's check value for the minimal standard generator; a
  // product that overflows 32 bits or a wrong modulus departs from it.
  RandomSeed(1);
  for (int i = 0; i < 10000; ++i) UniformDeviate();
  EXPECT_EQ(RandomState(), 1043618065);
}

TEST(RandomStream, NormalDeviateTakesExactlyOneStep) {
  RandomSeed(12345);
  const float z = NormalDeviate();
  EXPECT_EQ(RandomState(), 207482415);
  EXPECT_EQ(Bits(z), Bits(ANORIN(0x1.8bbdc4p-4f)));
  EXPECT_LT(z, -1.30f);  // Phi^-1(0.0966) is about -1.3013
  EXPECT_GT(z, -1.31f);
}

// ---------------------------------------------------------------------------
// Normal distribution function and its inverse against reference tables

struct ReferenceRow {
  int line;
  float argument;
  float expected;
};

// Rows of a table whose first column is the float argument in hex and whose
// last column is the correctly rounded float value in hex; lines starting
// with "#" are comments. The tables are written by
// tests/reference/normal_reference.py, which the ctest normal_reference_model
// reruns.
std::vector<ReferenceRow> ReadReference(const char* name) {
  const std::string path = std::string(INEQBF_REFERENCE_DIR) + "/" + name;
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << "cannot open " << path;
  std::vector<ReferenceRow> rows;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    const size_t last_tab = line.rfind('\t');
    char* end = nullptr;
    ReferenceRow row{number, std::strtof(line.c_str(), &end), 0.0f};
    EXPECT_EQ(*end, '\t') << name << ":" << number;
    row.expected = std::strtof(line.c_str() + last_tab + 1, &end);
    EXPECT_TRUE(*end == '\0' || *end == '\r') << name << ":" << number;
    rows.push_back(row);
  }
  return rows;
}

// Compares f on every row bit for bit and reports the count and the worst
// mismatch in units in the last place.
template <typename F>
void ExpectMatchesReference(const char* name, size_t expected_rows, F f) {
  const std::vector<ReferenceRow> rows = ReadReference(name);
  ASSERT_EQ(rows.size(), expected_rows) << name;
  int mismatches = 0;
  int64_t worst = 0;
  const ReferenceRow* worst_row = nullptr;
  float worst_value = 0.0f;
  for (const ReferenceRow& row : rows) {
    const float value = f(row.argument);
    if (Bits(value) == Bits(row.expected)) continue;
    ++mismatches;
    const int64_t distance = std::llabs(FloatLine(value) - FloatLine(row.expected));
    if (worst_row == nullptr || distance > worst) {
      worst = distance;
      worst_row = &row;
      worst_value = value;
    }
  }
  EXPECT_EQ(mismatches, 0) << name << ": worst at line " << worst_row->line << ", argument "
                           << Hex(worst_row->argument) << ": " << Hex(worst_value)
                           << " instead of " << Hex(worst_row->expected) << " (" << worst
                           << " ulp)";
}

TEST(NormalReference, DistributionFunctionIsCorrectlyRoundedOnEveryRow) {
  ExpectMatchesReference("normal-cdf.tsv", 400, ANORDF);
}

TEST(NormalReference, InverseIsCorrectlyRoundedOnEveryRow) {
  ExpectMatchesReference("normal-quantiles.tsv", 401, ANORIN);
}

TEST(NormalDistribution, SpecialArguments) {
  EXPECT_EQ(ANORDF(kNaN), 1.0f);
  EXPECT_EQ(ANORDF(0.0f), 0.5f);
  EXPECT_EQ(ANORDF(-0.0f), 0.5f);
  EXPECT_EQ(ANORDF(kInf), 1.0f);
  EXPECT_EQ(Bits(ANORDF(-kInf)), Bits(0.0f));
  EXPECT_EQ(Bits(ANORIN(0.5f)), Bits(0.0f));
}

TEST(NormalDistribution, InverseIsExactlyOddAboutOneHalf) {
  // For p = k 2^-24 both p and 1 - p are floats and 1 - (1 - p) is p again,
  // so the inverse must be exactly odd about 1/2, in the central region
  // (k from 1258292 up) and in the tail below it.
  const int32_t ks[] = {1, 2, 3, 1000, 1258291, 1258292, 3000000, 8388607};
  for (int32_t k : ks) {
    const float p = std::ldexp(static_cast<float>(k), -24);
    const float z = ANORIN(p);
    EXPECT_EQ(Bits(ANORIN(1.0f - p)), Bits(-z)) << "p = " << Hex(p);
    EXPECT_LT(z, 0.0f) << "p = " << Hex(p);
  }
}

TEST(NormalDistribution, InverseIsMonotoneAcrossItsRegionBoundaries) {
  // |p - 1/2| = 0.425 and sqrt(-log p) = 5 separate the three rational
  // approximations; a wrong coefficient shows as a step back at the seam.
  const float seams[] = {0.075f, 0.925f, 1.3887944e-11f};
  for (float seam : seams) {
    float p = seam;
    for (int i = 0; i < 2000; ++i) p = std::nextafter(p, 0.0f);
    float previous = ANORIN(p);
    for (int i = 0; i < 4000; ++i) {
      p = std::nextafter(p, 1.0f);
      const float z = ANORIN(p);
      ASSERT_GE(z, previous) << "p = " << Hex(p);
      previous = z;
    }
  }
}

TEST(NormalDistribution, RoundTripsStayClose) {
  // Phi(Phi^-1(p)) within a few float steps of p: 4 steps (2^-24 p each)
  // for the roundings of both functions, plus z^2 steps because rounding z to
  // a float moves Phi(z) by its relative condition number z phi(z) / Phi(z),
  // about z^2 in the far tail, times 2^-24.
  const float ps[] = {1e-37f, 1e-30f, 1e-12f, 1e-6f, 0.01f, 0.07f, 0.3f, 0.5f, 0.76f, 0.99f};
  for (float p : ps) {
    const float z = ANORIN(p);
    const double tolerance = (4.0 + z * z) * 0x1p-24 * p;
    EXPECT_NEAR(ANORDF(z), p, tolerance) << "p = " << p;
  }
}

TEST(NormalDistributionDeathTest, InverseOutsideTheOpenUnitIntervalIsFatal) {
  const float ps[] = {0.0f, -0.0f, 1.0f, kNaN, -0.5f, 1.5f, -kInf, kInf, 0x1.000002p+0f};
  for (float p : ps) {
    EXPECT_LIBRARY_FATAL(ANORIN(p), Hex(p).c_str(), kAnorinFatal);
  }
}

// ---------------------------------------------------------------------------
// Matrix products

// The driver hands the products the leading rows and columns of larger
// matrices. A is 3 by 3 inside a 4 by 4 block whose last row and column are
// NaN, so that reading outside the 3 by 3 shows.
//   row 1: 1 + 2^-24 + 2^-24 is 1 + 2^-23 in one double accumulator but 1 when
//          summed in float (each 2^-24 is half an ulp and ties to even);
//   row 2: 2^-60 + 1 - 1 is 0 summed from k = 1 up, 2^-60 summed downward;
//   row 3: (1 + 2^-12)(1 + 2^-12) - (1 + 2^-11) is 2^-24 with exact products
//          but 0 when the product is rounded to float first.
// Its products with v = (1, 1, 1) and w = (1 + 2^-12, 1, 1):
//   A v = (1 + 2^-23, 0, -2^-12), A w = (1 + 2^-12 + 2^-23, 0, 2^-24).
class MatrixProducts : public ::testing::Test {
 protected:
  const float n_ = kNaN;
  const float a_[16] = {1.0f,     0x1p-24f,        0x1p-24f, n_,  //
                        0x1p-60f, 1.0f,            -1.0f,    n_,  //
                        1.0f + 0x1p-12f, -(1.0f + 0x1p-11f), 0.0f, n_,  //
                        n_,       n_,              n_,       n_};
  const float av_[3] = {1.0f + 0x1p-23f, 0.0f, -0x1p-12f};
  const float aw_[3] = {1.0f + 0x1p-12f + 0x1p-23f, 0.0f, 0x1p-24f};
  static constexpr float kSentinel = 12345.0f;
};

TEST_F(MatrixProducts, MatrixTimesVector) {
  const float w[4] = {1.0f + 0x1p-12f, 1.0f, 1.0f, kNaN};
  float out[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
  MURRV(3, 3, a_, 4, w, out);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Bits(out[i]), Bits(aw_[i])) << "row " << i + 1;
  EXPECT_EQ(out[3], kSentinel);
}

TEST_F(MatrixProducts, MatrixTimesTransposeOfMatrix) {
  // C has the rows v and w inside a leading dimension of 5.
  const float c[10] = {1.0f, 1.0f, 1.0f, kNaN, kNaN,  //
                       1.0f + 0x1p-12f, 1.0f, 1.0f, kNaN, kNaN};
  float out[9];
  for (float& x : out) x = kSentinel;
  MXYTF(3, 3, a_, 4, 2, c, 5, out, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Bits(out[i * 3 + 0]), Bits(av_[i])) << "row " << i + 1;
    EXPECT_EQ(Bits(out[i * 3 + 1]), Bits(aw_[i])) << "row " << i + 1;
    EXPECT_EQ(out[i * 3 + 2], kSentinel) << "row " << i + 1;
  }
}

TEST_F(MatrixProducts, MatrixTimesItsOwnTranspose) {
  // The driver passes one block as both operands. Element (1,1) is
  // 1 + 2^-48 + 2^-48, which rounds to 1; (1,3) is the float nearest
  // 1 + 2^-12 - 2^-24 - 2^-35, that is 1 + 2^-12 - 2^-23.
  float out[9];
  MXYTF(3, 3, a_, 4, 3, a_, 4, out, 3);
  EXPECT_EQ(Bits(out[0]), Bits(1.0f));
  EXPECT_EQ(Bits(out[1]), Bits(0x1p-60f));  // 2^-60 + 2^-24 - 2^-24
  EXPECT_EQ(Bits(out[2]), Bits(1.0f + 0x1p-12f - 0x1p-23f));
  EXPECT_EQ(Bits(out[3]), Bits(out[1]));
  EXPECT_EQ(Bits(out[4]), Bits(2.0f));
  EXPECT_EQ(Bits(out[6]), Bits(out[2]));
}

TEST_F(MatrixProducts, MatrixTimesMatrix) {
  // C has the columns v and w inside a leading dimension of 3.
  const float c[9] = {1.0f, 1.0f + 0x1p-12f, kNaN,  //
                      1.0f, 1.0f, kNaN,             //
                      1.0f, 1.0f, kNaN};
  float out[12];
  for (float& x : out) x = kSentinel;
  MRRRR(3, 3, a_, 4, 2, c, 3, out, 4);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Bits(out[i * 4 + 0]), Bits(av_[i])) << "row " << i + 1;
    EXPECT_EQ(Bits(out[i * 4 + 1]), Bits(aw_[i])) << "row " << i + 1;
    EXPECT_EQ(out[i * 4 + 2], kSentinel) << "row " << i + 1;
    EXPECT_EQ(out[i * 4 + 3], kSentinel) << "row " << i + 1;
  }
}

// ---------------------------------------------------------------------------
// Inverse

// Inverts an n by n row-major matrix given with leading dimension n into a
// result of leading dimension n and returns what the library wrote to the
// console.
std::string Invert(int32_t n, const std::vector<float>& a, std::vector<float>& inverse) {
  inverse.assign(static_cast<size_t>(n) * n, kNaN);
  ::testing::internal::CaptureStdout();
  LINRG(n, a.data(), n, inverse.data(), n);
  return ::testing::internal::GetCapturedStdout();
}

TEST(Inverse, DyadicInversesAreExact) {
  struct Case {
    const char* name;
    int32_t n;
    std::vector<float> a, inverse;
  };
  const Case cases[] = {
      {"1 by 1", 1, {-0.125f}, {-8.0f}},
      {"2 by 2", 2, {2, 1, 1, 1}, {1, -1, -1, 2}},
      {"upper triangular", 3, {1, 2, 3, 0, 1, 4, 0, 0, 1}, {1, -2, 5, 0, 1, -4, 0, 0, 1}},
      {"lower triangular, scaled", 3,
       {4, 0, 0, 2, 0.5f, 0, 0, 1, 2},
       {0.25f, 0, 0, -1, 2, 0, 0.5f, -1, 0.5f}},
      // Zero leading pivots: only row exchanges reach the inverse.
      {"exchange", 2, {0, 1, 1, 0}, {0, 1, 1, 0}},
      {"cyclic", 3, {0, 2, 0, 0, 0, 4, 8, 0, 0}, {0, 0, 0.125f, 0.5f, 0, 0, 0, 0.25f, 0}},
      // The pivot is the element of largest magnitude: taking the larger
      // signed value 0 over -1 would meet a zero pivot.
      {"negative pivot", 2, {0, 1, -1, 0}, {0, -1, 1, 0}},
  };
  for (const Case& c : cases) {
    std::vector<float> inverse;
    EXPECT_EQ(Invert(c.n, c.a, inverse), "") << c.name;
    for (size_t e = 0; e < inverse.size(); ++e)
      EXPECT_EQ(inverse[e], c.inverse[e]) << c.name << ", element " << e;
  }
}

TEST(Inverse, LeadingDimensionsLargerThanTheOrder) {
  // The 2 by 2 (2, 1; 1, 1) inside a 2 by 3 block with a NaN third column,
  // written into a result of leading dimension 4.
  const float a[6] = {2, 1, kNaN, 1, 1, kNaN};
  float inverse[8];
  for (float& x : inverse) x = 777.0f;
  LINRG(2, a, 3, inverse, 4);
  const float expected[8] = {1, -1, 777, 777, -1, 2, 777, 777};
  for (int e = 0; e < 8; ++e) EXPECT_EQ(Bits(inverse[e]), Bits(expected[e])) << e;
}

TEST(Inverse, IllConditionedMatrixWarnsAndReturnsItsInverse) {
  // (1, 1; 1, 1 + 2^-23) has the exact inverse 2^23 (1 + 2^-23, -1; -1, 1)
  // and the reciprocal condition number 1 / ((2 + 2^-23)(2^24 + 1)), far
  // below the threshold.
  std::vector<float> inverse;
  const std::string console = Invert(2, {1, 1, 1, 1.0f + 0x1p-23f}, inverse);
  EXPECT_EQ(console, std::string(kLinrgWarning) + "\r\n");
  const float expected[4] = {0x1p23f + 1.0f, -0x1p23f, -0x1p23f, 0x1p23f};
  for (int e = 0; e < 4; ++e) EXPECT_EQ(Bits(inverse[e]), Bits(expected[e])) << e;
}

TEST(Inverse, WarningThresholdOnTheReciprocalConditionNumber) {
  // diag(1, t) with t < 1 has the reciprocal condition number t: the warning
  // comes for t at most 1.19237e-7 (the float epsilon 2^-23 is below it) and
  // not for the next float above the threshold.
  struct Case {
    float t;
    bool warns;
  };
  const Case cases[] = {{0x1p-23f, true},
                        {0x1.000f3ap-23f, true},    // the largest float below 1.19237e-7
                        {0x1.000f3cp-23f, false},   // the smallest float above it
                        {1e-3f, false},
                        {1e-30f, true}};
  for (const Case& c : cases) {
    std::vector<float> inverse;
    const std::string console = Invert(2, {1, 0, 0, c.t}, inverse);
    EXPECT_EQ(console, c.warns ? std::string(kLinrgWarning) + "\r\n" : "") << "t = " << Hex(c.t);
    EXPECT_EQ(inverse[3], static_cast<float>(1.0 / c.t)) << "t = " << Hex(c.t);
  }
}

TEST(Inverse, TheConditionNumberTakesColumnSums) {
  // U = (1 2000 2000; 0 1 0; 0 0 1) has the exact inverse (1 -2000 -2000;
  // 0 1 0; 0 0 1). Its largest column sum is 2001 and so is the inverse's:
  // 1 / 2001^2 = 2.4975e-7 lies above the threshold 1.19237e-7. Its largest
  // row sum is 4001, and so is the inverse's: 1 / 4001^2 = 6.2469e-8 lies
  // below it. The transpose exchanges row and column sums: 1 / 4001^2 by
  // columns, 1 / 2001^2 by rows. So only the 1-norm lets U pass and warns
  // for its transpose; the infinity-norm would do the opposite for both.
  struct Case {
    const char* name;
    std::vector<float> a, inverse;
    bool warns;
  };
  const Case cases[] = {
      {"wide first row", {1, 2000, 2000, 0, 1, 0, 0, 0, 1}, {1, -2000, -2000, 0, 1, 0, 0, 0, 1},
       false},
      {"tall first column", {1, 0, 0, 2000, 1, 0, 2000, 0, 1}, {1, 0, 0, -2000, 1, 0, -2000, 0, 1},
       true},
  };
  for (const Case& c : cases) {
    std::vector<float> inverse;
    const std::string console = Invert(3, c.a, inverse);
    EXPECT_EQ(console, c.warns ? std::string(kLinrgWarning) + "\r\n" : "") << c.name;
    for (size_t e = 0; e < inverse.size(); ++e)
      EXPECT_EQ(inverse[e], c.inverse[e]) << c.name << ", element " << e;
  }
}

TEST(InverseDeathTest, SingularMatricesAreFatal) {
  // Each meets an exactly zero pivot: a zero matrix, a zero column, rows that
  // are multiples (the elimination leaves exactly 0), and the covariance of
  // two proportional constraints.
  const std::vector<float> zero = {0, 0, 0, 0};
  const std::vector<float> zero_column = {1, 0, 0, 3, 0, 5, 7, 0, 9};
  const std::vector<float> multiples = {1, 2, 2, 4};
  const std::vector<float> proportional = {0.3f, 0.6f, 0.6f, 1.2f};
  std::vector<float> inverse(9);
  EXPECT_LIBRARY_FATAL(LINRG(2, zero.data(), 2, inverse.data(), 2), "zero", kLinrgFatal);
  EXPECT_LIBRARY_FATAL(LINRG(3, zero_column.data(), 3, inverse.data(), 3), "zero_column",
                       kLinrgFatal);
  EXPECT_LIBRARY_FATAL(LINRG(2, multiples.data(), 2, inverse.data(), 2), "multiples",
                       kLinrgFatal);
  EXPECT_LIBRARY_FATAL(LINRG(2, proportional.data(), 2, inverse.data(), 2), "proportional",
                       kLinrgFatal);
}

// Largest column sum of magnitudes of an n by n row-major matrix.
double NormOne(int32_t n, const std::vector<double>& a) {
  double norm = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    double s = 0.0;
    for (int32_t i = 0; i < n; ++i) s += std::fabs(a[i * n + j]);
    norm = std::max(norm, s);
  }
  return norm;
}

// The inverse by Gauss-Jordan elimination with partial pivoting in long
// double, rounded to float: for a well-conditioned matrix its error is far
// below half a float ulp, so it gives the correctly rounded inverse.
std::vector<float> LongDoubleInverse(int32_t n, const std::vector<float>& a) {
  const int32_t w = 2 * n;
  std::vector<long double> m(static_cast<size_t>(n) * w, 0.0L);
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < n; ++j) m[i * w + j] = a[i * n + j];
    m[i * w + n + i] = 1.0L;
  }
  for (int32_t k = 0; k < n; ++k) {
    int32_t p = k;
    for (int32_t i = k + 1; i < n; ++i)
      if (std::fabs(m[i * w + k]) > std::fabs(m[p * w + k])) p = i;
    for (int32_t j = 0; j < w; ++j) std::swap(m[k * w + j], m[p * w + j]);
    const long double pivot = m[k * w + k];
    for (int32_t j = 0; j < w; ++j) m[k * w + j] /= pivot;
    for (int32_t i = 0; i < n; ++i) {
      if (i == k) continue;
      const long double l = m[i * w + k];
      for (int32_t j = 0; j < w; ++j) m[i * w + j] -= l * m[k * w + j];
    }
  }
  std::vector<float> inverse(static_cast<size_t>(n) * n);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) inverse[i * n + j] = static_cast<float>(m[i * w + n + j]);
  return inverse;
}

TEST(Inverse, WellConditionedMatricesGiveTheRoundedExactInverse) {
  // Over a diagonally dominant random matrix and the same matrix with its
  // rows in reverse order (which needs the row exchanges), for n = 1, 2, 3,
  // 5, 10: the scaled residual norm(I - A inv(A)) / (n norm(A) norm(inv(A))
  // eps), eps = 2^-24, stays small, and since the factorisation runs in
  // double every element is the float nearest the exact inverse (a float
  // factorisation or substitution passes the residual test but not this).
  uint64_t seed = 20240601;
  auto next = [&seed]() {  // uniform on [-1, 1), from a 64-bit LCG
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<float>(static_cast<double>(seed >> 40) * 0x1p-23 - 1.0);
  };
  for (int32_t n : {1, 2, 3, 5, 10}) {
    std::vector<float> a(static_cast<size_t>(n) * n);
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = 0; j < n; ++j) a[i * n + j] = next() + (i == j ? static_cast<float>(n) : 0.0f);
    std::vector<float> reversed(a.size());
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = 0; j < n; ++j) reversed[i * n + j] = a[(n - 1 - i) * n + j];
    for (const std::vector<float>* m : {&a, &reversed}) {
      std::vector<float> inverse;
      EXPECT_EQ(Invert(n, *m, inverse), "") << "n = " << n;
      std::vector<double> residual(a.size()), ad(a.size()), invd(a.size());
      for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = 0; j < n; ++j) {
          double s = i == j ? 1.0 : 0.0;
          for (int32_t k = 0; k < n; ++k)
            s -= static_cast<double>((*m)[i * n + k]) * inverse[k * n + j];
          residual[i * n + j] = s;
          ad[i * n + j] = (*m)[i * n + j];
          invd[i * n + j] = inverse[i * n + j];
        }
      }
      const double ratio =
          NormOne(n, residual) / (n * NormOne(n, ad) * NormOne(n, invd) * 0x1p-24);
      // A correctly rounded inverse gives at most about 1/n (each element
      // off by at most 2^-24 relative; measured: 0.77 for n = 1, 0.04 for
      // n = 10); 2 is a margin, not a fitted value.
      EXPECT_LT(ratio, 2.0) << "n = " << n << (m == &a ? "" : ", rows reversed");
      const std::vector<float> rounded = LongDoubleInverse(n, *m);
      for (size_t e = 0; e < rounded.size(); ++e)
        EXPECT_EQ(Bits(inverse[e]), Bits(rounded[e]))
            << "n = " << n << (m == &a ? "" : ", rows reversed") << ", element " << e;
    }
  }
}

// ---------------------------------------------------------------------------
// Reciprocal and square root

TEST(Reciprocal, RoundedOnceFromDouble) {
  struct Case {
    float q, reciprocal;
  };
  const Case cases[] = {
      {3.0f, 0x1.555556p-2f},   // 0.33333334
      {0x1.555556p-2f, 3.0f},   // 1 / 0.33333334 = 2.99999997 rounds to 3
      {0.25f, 4.0f},
      {20000.0f, 0x1.a36e2ep-15f},  // the float nearest 1/20000
      {-8.0f, -0.125f},
      {0.0f, kInf},
      {-0.0f, -kInf},
      {kInf, 0.0f},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Bits(RealIntPower(c.q, -1)), Bits(c.reciprocal)) << "q = " << Hex(c.q);
}

TEST(ReciprocalDeathTest, NoOtherExponentIsProvided) {
  EXPECT_LIBRARY_FATAL(RealIntPower(2.0f, 2), "exponent_2",
                       "RealIntPower: fatal error: only the exponent -1 is provided");
}

TEST(SquareRoot, SingleRoundingAndNegativeArguments) {
  EXPECT_EQ(SquareRoot(4.0f), 2.0f);
  EXPECT_EQ(Bits(SquareRoot(2.0f)), Bits(0x1.6a09e6p+0f));
  EXPECT_TRUE(std::isnan(SquareRoot(-1.0f)));
}

}  // namespace
