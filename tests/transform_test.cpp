// Tests of the restriction transformation: the reduction alone (A, AINV,
// ROWNUMBER and RR afterwards) and the whole of MRANK (rank, final row order,
// TRANSR, TRANSCON and the status). Every float is compared bit for bit; an
// expected NaN accepts any NaN.
#include "transform/mrank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "float_bits.h"

namespace {

using Rows = std::vector<std::vector<float>>;  // each row: R part, then r

// Written in a case to mean that some NaN must come out there; ExpectFloats compares neither its
// sign nor its payload.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
// 1/3 has no exact float. This value is (2^25 + 1) / (3 * 2^25), slightly above 1/3, so 6 * kThird
// exceeds 2 by 2^-24. Expectations built on thirds must start from this rounded value.
const float kThird = 1.0f / 3.0f;  // fl(1/3)
// The magnitude of the reciprocal of the pivot -2^-24 that rows {3, 1} and {6, 2} leave at
// position 2.
const float kTwoP24 = 16777216.0f;
const float kTwoP25 = 33554432.0f;
// Half the float spacing just above 1: adding it to 1 ties and rounds back to 1. One TRANSCON case
// uses this to tell two summation orders apart.
const float kTwoM24 = 1.0f / kTwoP24;

// Bitwise, so +0 and -0 differ; an expected NaN matches any NaN.
void ExpectFloats(const std::vector<float>& want, const std::vector<float>& got,
                  const std::string& what) {
  // A size mismatch leaves only this helper, so the caller's remaining comparisons still run. It
  // also keeps the loop from indexing past the end of got.
  ASSERT_EQ(want.size(), got.size()) << what;
  for (std::size_t e = 0; e < want.size(); ++e) {
    if (std::isnan(want[e])) {
      EXPECT_TRUE(std::isnan(got[e])) << what << "[" << e << "] = " << got[e];
    } else {
      // Compares the bit patterns, because == on floats would accept -0 for +0. A NaN where a
      // number is wanted fails here too.
      EXPECT_EQ(Bits(want[e]), Bits(got[e]))
          << what << "[" << e << "]: want " << want[e] << ", got " << got[e];
    }
  }
}

// Lays the rows end to end, the layout in which RR goes in and all the matrices are compared. Rows
// must have equal length, which is not checked here; a short row would shift all the elements
// after it.
std::vector<float> Flatten(const Rows& rows) {
  std::vector<float> flat;
  for (const auto& row : rows) flat.insert(flat.end(), row.begin(), row.end());
  return flat;
}

// The rows as read, permuted so that position p holds the row read order[p].
std::vector<float> Reordered(const Rows& rows, const std::vector<int>& order) {
  Rows out;
  // Entries of order count from 1, hence the n - 1. With order {2, 1, 3} the first row out is
  // rows[1]. An entry of 0 would index far outside the vector.
  for (int n : order) out.push_back(rows[static_cast<std::size_t>(n - 1)]);
  return Flatten(out);
}

// Takes the width from the first row, so there must be at least one. A row {3, 1, 0} holds two R
// values and r, giving 2.
int32_t Npar(const Rows& rows) {
  return static_cast<int32_t>(rows.front().size()) - 1;
}

// ---------------------------------------------------------------------------
// The reduction alone.

struct ReductionCase {
  const char* name;
  Rows rows;
  std::vector<int> order;  // numbers in the order read, by position
  // By position, and max(NCON, NPAR) wide: three rows with one parameter give 3 columns, the
  // unused ones zero, and one row with three parameters also gives 3.
  Rows A;
  // Rows go by position but columns by the order read. After an exchange of two rows it is
  // therefore {{0, 1}, {1, 0}}: position 1 holds once the second row read.
  Rows AINV;
};

// Each pivot row is scaled to 1 on the diagonal and eliminated from the rows before and after it,
// with AINV following. For {1, 2}, {3, 4}, step 1 leaves row 2 as {0, -2} with AINV {-3, 1}. Step
// 2 multiplies by -0.5, giving {-0, 1} and {1.5, -0.5}, which is where the -0 in A comes from.
// Twice that row taken from row 1 leaves {1, 0} and {-2, 1}.
TEST(ReduceRowsTest, LeavesTheReducedRowsAndTheirOperations) {
  // In the first case row 1 becomes {1, fl(1/3)}, and 2 - 6 * fl(1/3) is -2^-24 when the product
  // is not rounded to float. Rounded, it would be 2 and the second pivot would vanish. The
  // reciprocal -2^24 then gives the large AINV entries.
  const std::vector<ReductionCase> cases = {
      {"product kept exact in double leaves -2^-24 in row 2",
       {{3, 1, 0}, {6, 2, 0}},
       {1, 2},
       {{1, 0}, {-0.0f, 1}},
       {{-11184811.0f, 5592405.5f}, {kTwoP25, -kTwoP24}}},
      {"zero pivot replaced by the later row",
       {{0, 1, 0}, {1, 0, 0}},
       {2, 1},
       {{1, 0}, {0, 1}},
       {{0, 1}, {1, 0}}},
      {"first later nonzero is taken, not the largest",
       {{0, 1, 0}, {1, 0, 0}, {5, 0, 0}},
       {2, 1, 3},
       {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}},
       {{0, 1, 0}, {1, 0, 0}, {0, -5, 1}}},
      {"dependent pair, no pivot at position 2",
       {{1, 1, 0}, {2, 2, 0}},
       {1, 2},
       {{1, 1}, {0, 0}},
       {{1, 0}, {-2, 1}}},
      {"one parameter: arrays are NCON wide",
       {{1, 0}, {2, 0}, {3, 0}},
       {1, 2, 3},
       {{1, 0, 0}, {0, 0, 0}, {0, 0, 0}},
       {{1, 0, 0}, {-2, 1, 0}, {-3, 0, 1}}},
      {"only the diagonal column is examined",
       {{0, 0, 1, 0}, {0, 0, 2, 0}},
       {1, 2},
       {{0, 0, 1}, {0, 0, 2}},
       {{1, 0, 0}, {0, 1, 0}}},
      {"a later pivot eliminates in an earlier row without pivot",
       {{0, 2, 0}, {0, 4, 0}},
       {1, 2},
       {{0, 0}, {0, 1}},
       {{1, -0.5f}, {0, 0.25f}}},
      {"rows before the pivot are reduced: AINV is the inverse",
       {{1, 2, 0}, {3, 4, 0}},
       {1, 2},
       {{1, 0}, {-0.0f, 1}},
       {{-2, 1}, {1.5f, -0.5f}}},
      {"replacement at position 2",
       {{1, 1, 0, 0}, {1, 1, 1, 0}, {0, 1, 0, 0}},
       {1, 3, 2},
       {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
       {{1, 0, -1}, {0, 0, 1}, {-1, 1, 0}}},
      {"-0 and 0 are no replacement",
       {{-0.0f, 1, 0}, {0, 1, 0}, {2, 0, 0}},
       {3, 2, 1},
       {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}},
       {{0, 0, 0.5f}, {0, 1, 0}, {1, -1, 0}}},
      {"the r column moves with its row",
       {{0, 0, 5}, {1, 0, 0}},
       {2, 1},
       {{1, 0}, {0, 0}},
       {{0, 1}, {1, 0}}},
      {"nothing to reduce",
       {{0, 0}, {0, 0}},
       {1, 2},
       {{0, 0}, {0, 0}},
       {{1, 0}, {0, 1}}},
      {"one row, NPAR columns",
       {{2, 4, 6, 0}},
       {1},
       {{1, 2, 3}},
       {{0.5f, 0, 0}}},
      {"NaN pivot spreads everywhere",
       {{kNaN, 1, 0}, {1, 1, 0}},
       {1, 2},
       {{kNaN, kNaN}, {kNaN, kNaN}},
       {{kNaN, kNaN}, {kNaN, kNaN}}},
      {"NaN factor spreads everywhere",
       {{1, 1, 0}, {kNaN, 1, 0}},
       {1, 2},
       {{kNaN, kNaN}, {kNaN, kNaN}},
       {{kNaN, kNaN}, {kNaN, kNaN}}},
      {"a NaN is a replacement",
       {{0, 1, 0}, {kNaN, 0, 0}},
       {2, 1},
       {{kNaN, kNaN}, {kNaN, kNaN}},
       {{kNaN, kNaN}, {kNaN, kNaN}}},
      {"infinite pivot",
       {{kInf, 1, 0}, {1, 1, 0}},
       {1, 2},
       {{kNaN, 0}, {kNaN, 1}},
       {{0, 0}, {0, 1}}},
  };
  for (const ReductionCase& c : cases) {
    // Names the case in any failure message; the trace ends with each pass of the loop.
    SCOPED_TRACE(c.name);
    const int32_t ncon = static_cast<int32_t>(c.rows.size());
    std::vector<float> rr = Flatten(c.rows);
    // Created anew for each case, so nothing carries over from a case of another size.
    RowReduction work;
    ReduceRows(ncon, Npar(c.rows), rr.data(), work);
    EXPECT_EQ(static_cast<int32_t>(c.A.front().size()), work.columns);
    ExpectFloats(Flatten(c.A), work.A, "A");
    ExpectFloats(Flatten(c.AINV), work.AINV, "AINV");
    // ROWNUMBER holds floats, so the integer order is converted before the bitwise comparison.
    ExpectFloats(std::vector<float>(c.order.begin(), c.order.end()),
                 work.ROWNUMBER, "ROWNUMBER");
    // RR must hold the values as read, r included, with its rows merely exchanged; the scaling and
    // elimination show in A and AINV alone.
    ExpectFloats(Reordered(c.rows, c.order), rr, "RR");
  }
}

// ---------------------------------------------------------------------------
// The whole transformation.

struct TransformCase {
  const char* name;
  Rows rows;
  // The number of rows left nonzero, which can exceed NPAR when NaN is involved.
  int32_t nrank;
  std::vector<int> order;  // numbers in the order read, by final position
  // NCON by NCON, with both rows and columns by final position, unlike AINV, whose columns stay in
  // the order read. An exchange alone therefore gives the identity here.
  Rows TRANSR;
  // By final position: each entry is that row's TRANSR weights applied to the r values of the rows
  // they stand for.
  std::vector<float> TRANSCON;
  // 0 when no dependent row is rejected, 8 when at least one is.
  int32_t errcode;
};

void RunCases(const std::vector<TransformCase>& cases) {
  for (const TransformCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t ncon = static_cast<int32_t>(c.rows.size());
    const int32_t npar = Npar(c.rows);
    std::vector<float> rr = Flatten(c.rows);
    std::vector<float> constant;
    // The r values are passed twice, as the last column of RR and here. Only the RR copy moves
    // with its rows; this one must come back unchanged.
    for (const auto& row : c.rows) constant.push_back(row.back());
    const std::vector<float> constant_before = constant;
    // Whatever the driver's arrays hold at the call must be overwritten.
    std::vector<float> transr(static_cast<std::size_t>(ncon * ncon), 777.0f);
    std::vector<float> transcon(static_cast<std::size_t>(ncon), 777.0f);
    // A rank no case expects, so a call that leaves it unset fails.
    int32_t nrank = -1;
    int32_t errcode = 0;
    MRANK(ncon, npar, nrank, rr.data(), transr.data(), constant.data(),
          transcon.data(), errcode);
    EXPECT_EQ(c.nrank, nrank);
    EXPECT_EQ(c.errcode, errcode);
    ExpectFloats(Reordered(c.rows, c.order), rr, "RR");
    ExpectFloats(Flatten(c.TRANSR), transr, "TRANSR");
    ExpectFloats(c.TRANSCON, transcon, "TRANSCON");
    ExpectFloats(constant_before, constant, "CONSTANT");
  }
}

TEST(MrankTest, CountsTheRowsLeftNonzero) {
  // In the case beyond the diagonal column, two rows allow only positions 1 and 2 to be examined,
  // where both rows are zero. Column 3 stays nonzero, so the rank is 2 although one row is twice
  // the other. Rank equals NCON in all these cases, so there is no dependent row to reject.
  RunCases({
      {"one row", {{2, 0, 4}}, 1, {1}, {{0.5f}}, {2}, 0},
      {"independent rows keep their order",
       {{1, -1, 0, 0}, {0, 1, -1, 0}},
       2,
       {1, 2},
       {{1, 1}, {0, 1}},
       {0, 0},
       0},
      {"exchanged by the reduction, nothing tested",
       {{0, 1, 0}, {1, 0, 0}},
       2,
       {2, 1},
       {{1, 0}, {0, 1}},
       {0, 0},
       0},
      {"rows beyond the diagonal column stay nonzero",
       {{0, 0, 1, 0}, {0, 0, 2, 0}},
       2,
       {1, 2},
       {{1, 0}, {0, 1}},
       {0, 0},
       0},
      // With 0.2f = 2 * 0.1f, TRANSCON(1) is the rounding error of its first
      // step; a product rounded to float would leave 0 there.
      {"exact products: -2^-24 keeps rank 2, TRANSCON keeps an error term",
       {{3, 1, 0.1f}, {6, 2, 0.2f}},
       2,
       {1, 2},
       {{-11184811.0f, 5592405.5f}, {kTwoP25, -kTwoP24}},
       {-0x1.11111p-7f, 0},
       0},
  });
}

// The expected orders are those of exchanging the frontmost zero row with the next nonzero row
// behind it, repeatedly. Z1 a Z2 b becomes a Z1 Z2 b, then a b Z2 Z1. Zero rows can thus end up in
// reverse order, and TRANSR and TRANSCON must follow the same exchanges.
TEST(MrankTest, MovesZeroRowsBehindInCompactionOrder) {
  // Doubling and negating a float are exact, so -2 * t matches the computed weight bit for bit.
  const float t = kThird;
  // In the case with kTwoM24, the last row sums 1 - 1 - 2^-24 = -2^-24 in the order read. In final
  // order it would be -1 - 2^-24, which rounds to -1 in float, and adding 1 would leave 0.
  RunCases({
      {"Z a Z gives a Z1 Z2; TRANSCON summed in the order read",
       {{0, 1, 1}, {0, 2, 4}, {0, 3, 9}},
       1,
       {2, 1, 3},
       {{0.5f, 0, 0}, {-0.5f, 1, 0}, {-1.5f, 0, 1}},
       {2, -1, 3},
       0},
      {"Z1 a Z2 b gives a b Z2 Z1",
       {{0, 1, 0, 0, 0}, {0, 2, 0, 0, 0}, {0, 3, 0, 0, 0}, {0, 0, 0, 1, 0}},
       2,
       {2, 4, 3, 1},
       {{0.5f, 0, 0, 0}, {0, 1, 0, 0}, {-1.5f, 0, 1, 0}, {-0.5f, 0, 0, 1}},
       {0, 0, 0, 0},
       0},
      {"Z1 Z2 a gives a Z2 Z1",
       {{0, 0, 1, 0}, {0, 0, 2, 0}, {0, 0, 3, 0}},
       1,
       {3, 2, 1},
       {{t, 0, 0}, {-2 * t, 1, 0}, {-t, 0, 1}},
       {0, 0, 0},
       0},
      {"Z1 Z2 a b gives a b Z1 Z2",
       {{0, 0, 1, 0, 0}, {0, 0, 2, 0, 0}, {0, 0, 3, 0, 0}, {0, 0, 0, 1, 0}},
       2,
       {3, 4, 1, 2},
       {{t, 0, 0, 0}, {0, 1, 0, 0}, {-t, 0, 1, 0}, {-2 * t, 0, 0, 1}},
       {0, 0, 0, 0},
       0},
      {"Z1 a b Z2 gives a b Z1 Z2",
       {{0, 1, 0, 0}, {0, 2, 0, 0}, {0, 0, 1, 0}, {0, 0, 2, 0}},
       2,
       {2, 3, 1, 4},
       {{0.5f, 0, 0, 0}, {0, 1, 0, 0}, {-0.5f, 0, 1, 0}, {0, -2, 0, 1}},
       {0, 0, 0, 0},
       0},
      {"TRANSCON summed in the order read, not the final order",
       {{0, 1, 1, 1}, {0, 1, 0, 1}, {0, 0, 1, kTwoM24}},
       2,
       {2, 3, 1},
       {{1, 0, 0}, {0, 1, 0}, {-1, -1, 1}},
       {1, kTwoM24, -kTwoM24},
       0},
      {"a Z1 Z2 is unchanged",
       {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}},
       1,
       {1, 2, 3},
       {{1, 0, 0}, {-2, 1, 0}, {-3, 0, 1}},
       {1, 0, 0},
       0},
  });
}

TEST(MrankTest, RejectsDependentRowsWithoutNegativeWeight) {
  // Below half the float spacing next to 1, so 1 - w and 1 + w both round to 1.
  const float w = 1e-8f;
  // A dependent row is rejected when the sum of its weights, its own 1 included, equals the sum of
  // their magnitudes. Weights {2, 1} give 3 and 3, so status 8; {-2, 1} give -1 and 3, so the row
  // is kept. A zero row has only its own 1 and is rejected whatever its r. Each row is judged
  // alone: {1, -1, 1, 0} and {-1, 2, 0, 1} both pass, though their sum has no negative weight.
  RunCases({
      {"zero row alone", {{0, 0, 3}}, 0, {1}, {{1}}, {3}, 8},
      {"negative weight: kept",
       {{1, 1, 0}, {2, 2, 0}},
       1,
       {1, 2},
       {{1, 0}, {-2, 1}},
       {0, 0},
       0},
      {"negative weight, zero last column: kept",
       {{1, 0, 0}, {2, 0, 0}},
       1,
       {1, 2},
       {{1, 0}, {-2, 1}},
       {0, 0},
       0},
      {"positive weight: rejected",
       {{1, 0, 0}, {-2, 0, 0}},
       1,
       {1, 2},
       {{1, 0}, {2, 1}},
       {0, 0},
       8},
      {"rejected whatever TRANSCON",
       {{1, 0, 0}, {-1, 0, -1}},
       1,
       {1, 2},
       {{1, 0}, {1, 1}},
       {0, -1},
       8},
      {"opposite rows: rejected",
       {{1, -1, 0}, {-1, 1, 0}},
       1,
       {1, 2},
       {{1, 0}, {1, 1}},
       {0, 0},
       8},
      {"-0 weight copied as it is",
       {{-1, 0}, {0, 5}},
       1,
       {1, 2},
       {{-1, -0.0f}, {0, 1}},
       {0, 5},
       8},
      {"a later row passing does not clear the status",
       {{1, 0, 0}, {-1, 0, 0}, {2, 0, 0}},
       1,
       {1, 2, 3},
       {{1, 0, 0}, {1, 1, 0}, {-2, 0, 1}},
       {0, 0, 0},
       8},
      {"every dependent row is tested, not only the first",
       {{1, 0, 0}, {2, 0, 0}, {-1, 0, 0}},
       1,
       {1, 2, 3},
       {{1, 0, 0}, {-2, 1, 0}, {1, 0, 1}},
       {0, 0, 0},
       8},
      {"three rows summing to zero: rejected",
       {{1, 0, 0}, {0, 1, 0}, {-1, -1, 0}},
       2,
       {1, 2, 3},
       {{1, 0, 0}, {0, 1, 0}, {1, 1, 1}},
       {0, 0, 0},
       8},
      {"sum of two rows: kept",
       {{1, 0, 0}, {0, 1, 0}, {1, 1, 0}},
       2,
       {1, 2, 3},
       {{1, 0, 0}, {0, 1, 0}, {-1, -1, 1}},
       {0, 0, 0},
       0},
      {"zero row moved behind: rejected, r 5",
       {{0, 0, 5}, {1, 0, 0}},
       1,
       {2, 1},
       {{1, 0}, {0, 1}},
       {0, 5},
       8},
      {"zero row moved behind: rejected, r -5",
       {{0, 0, -5}, {1, 0, 0}},
       1,
       {2, 1},
       {{1, 0}, {0, 1}},
       {0, -5},
       8},
      {"zero row moved behind: rejected, r 0",
       {{0, 0, 0}, {1, 0, 0}},
       1,
       {2, 1},
       {{1, 0}, {0, 1}},
       {0, 0},
       8},
      {"all rows zero",
       {{0, 0, 1}, {0, 0, 2}},
       0,
       {1, 2},
       {{1, 0}, {0, 1}},
       {1, 2},
       8},
      {"tiny negative weight vanishes in both sums: rejected",
       {{1, 0, 0}, {1e-8f, 0, 0}},
       1,
       {1, 2},
       {{1, 0}, {-w, 1}},
       {0, 0},
       8},
      {"only the combination found is tested: kept",
       {{1, 0, 0}, {0, 1, 0}, {-1, 1, 0}, {1, -2, 0}},
       2,
       {1, 2, 3, 4},
       {{1, 0, 0, 0}, {0, 1, 0, 0}, {1, -1, 1, 0}, {-1, 2, 0, 1}},
       {0, 0, 0, 0},
       0},
      {"the same three rows alone: rejected",
       {{0, 1, 0}, {-1, 1, 0}, {1, -2, 0}},
       2,
       {2, 1, 3},
       {{-1, 1, 0}, {0, 1, 0}, {1, 1, 1}},
       {0, 0, 0},
       8},
  });
}

// NaN compares unequal to 0, so a row holding one counts as nonzero. The rank reaches NCON in
// these cases, no row is left to test as dependent, and the status stays 0.
TEST(MrankTest, NonFiniteValuesMakeRowsNonzeroAndPassNoTest) {
  // In the overflow case, scaling row 1 by about 1e30 turns its second element into infinity.
  // Eliminating with factor 0 computes 0 * infinity, which is NaN, in the zero rows. The NaN at
  // position 2 then serves as pivot and spreads to every element.
  RunCases({
      {"NaN row",
       {{kNaN, 0, 0}, {1, 0, 0}},
       2,
       {1, 2},
       {{kNaN, kNaN}, {kNaN, kNaN}},
       {kNaN, kNaN},
       0},
      {"NaN with one parameter: rank above NPAR",
       {{kNaN, 0}, {1, 0}},
       2,
       {1, 2},
       {{kNaN, kNaN}, {kNaN, kNaN}},
       {kNaN, kNaN},
       0},
      {"overflow reaches the zero rows: rank 3 with two parameters",
       {{1e-30f, 1e30f, 0}, {0, 0, 0}, {0, 0, 0}},
       3,
       {1, 2, 3},
       {{kNaN, kNaN, kNaN}, {kNaN, kNaN, kNaN}, {kNaN, kNaN, kNaN}},
       {kNaN, kNaN, kNaN},
       0},
  });
}

}  // namespace
