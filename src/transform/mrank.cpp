// MRANK: Gauss-Jordan reduction of the R part of one hypothesis's restriction
// rows, rank count, compaction of the zero rows and the rejection test.
//
// Every statement is evaluated in double from float operands and rounded once
// to float when stored; the product of two floats is exact in double. Zero
// tests are exact comparisons of the stored floats, so -0 is zero and a NaN is
// nonzero. The loop orders below fix the bits of every result.
#include "transform/mrank.h"

#include <cmath>
#include <cstddef>
#include <utility>

#include "numeric/float_evaluation.h"

namespace {

// Element (row, col) of a row-major matrix with `width` columns, 1-based.
inline std::size_t At(int32_t row, int32_t col, int32_t width) {
  return static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(width) +
         static_cast<std::size_t>(col - 1);
}

// Exchanges positions i and j of A, AINV (all columns), RR (all NPAR+1
// columns) and ROWNUMBER, so that the four arrays keep describing one row.
void ExchangeRows(int32_t i, int32_t j, int32_t NPAR, float* RR,
                  RowReduction& work) {
  const int32_t M = work.columns;
  for (int32_t k = 1; k <= M; ++k) {
    std::swap(work.A[At(i, k, M)], work.A[At(j, k, M)]);
    std::swap(work.AINV[At(i, k, M)], work.AINV[At(j, k, M)]);
  }
  for (int32_t k = 1; k <= NPAR + 1; ++k) {
    std::swap(RR[At(i, k, NPAR + 1)], RR[At(j, k, NPAR + 1)]);
  }
  std::swap(work.ROWNUMBER[static_cast<std::size_t>(i - 1)],
            work.ROWNUMBER[static_cast<std::size_t>(j - 1)]);
}

// A row counts as reduced to zero when the running float sum of the
// magnitudes of its R part is 0: each entry +0 or -0. A NaN or an infinity
// keeps it nonzero. Columns beyond NPAR are not looked at.
bool IsZeroRow(const RowReduction& work, int32_t i, int32_t NPAR) {
  float s = 0.0f;
  for (int32_t k = 1; k <= NPAR; ++k) {
    s = static_cast<float>(static_cast<double>(s) +
                           std::fabs(static_cast<double>(
                               work.A[At(i, k, work.columns)])));
  }
  return s == 0.0f;
}

}  // namespace

void ReduceRows(int32_t NCON, int32_t NPAR, float* RR, RowReduction& work) {
  const int32_t M = NCON > NPAR ? NCON : NPAR;
  work.columns = M;
  const std::size_t cells =
      static_cast<std::size_t>(NCON) * static_cast<std::size_t>(M);
  work.A.assign(cells, 0.0f);
  work.AINV.assign(cells, 0.0f);
  work.ROWNUMBER.assign(static_cast<std::size_t>(NCON), 1.0f);
  for (int32_t i = 1; i <= NCON; ++i) {
    for (int32_t k = 1; k <= NPAR; ++k) {
      work.A[At(i, k, M)] = RR[At(i, k, NPAR + 1)];
    }
    work.AINV[At(i, i, M)] = 1.0f;
    if (i > 1) {
      const std::size_t p = static_cast<std::size_t>(i - 1);
      work.ROWNUMBER[p] = static_cast<float>(
          static_cast<double>(work.ROWNUMBER[p - 1]) + 1.0);
    }
  }

  float* A = work.A.data();
  float* AINV = work.AINV.data();
  // The pivot of position i is A(i, i), also for i > NPAR (where it is zero
  // while the values stay finite). No pivoting by magnitude: the first later
  // row with a nonzero in column i replaces a zero pivot, whatever its size.
  for (int32_t i = 1; i <= NCON; ++i) {
    for (int32_t j = i + 1; j <= NCON; ++j) {
      if (A[At(i, i, M)] == 0.0f && A[At(j, i, M)] != 0.0f) {
        ExchangeRows(i, j, NPAR, RR, work);
      }
    }
    if (A[At(i, i, M)] == 0.0f) {
      continue;  // no pivot; later pivots still eliminate in this row
    }

    // The pivot is held in a float before A(i, i) itself is divided.
    const float p = A[At(i, i, M)];
    for (int32_t k = 1; k <= M; ++k) {
      A[At(i, k, M)] = static_cast<float>(
          static_cast<double>(A[At(i, k, M)]) / static_cast<double>(p));
      AINV[At(i, k, M)] = static_cast<float>(
          static_cast<double>(AINV[At(i, k, M)]) / static_cast<double>(p));
    }

    // Rows before the pivot are eliminated as well (Gauss-Jordan). The
    // product stays exact in double: rounding it to float first would turn
    // (3, 1), (6, 2) into a rank-one pair, whereas here it keeps -2^-24.
    for (int32_t j = 1; j <= NCON; ++j) {
      if (j == i) {
        continue;
      }
      const float f = A[At(j, i, M)];
      for (int32_t k = 1; k <= M; ++k) {
        A[At(j, k, M)] = static_cast<float>(
            static_cast<double>(A[At(j, k, M)]) -
            static_cast<double>(A[At(i, k, M)]) * static_cast<double>(f));
        AINV[At(j, k, M)] = static_cast<float>(
            static_cast<double>(AINV[At(j, k, M)]) -
            static_cast<double>(AINV[At(i, k, M)]) * static_cast<double>(f));
      }
    }
  }
}

void MRANK(int32_t NCON, int32_t NPAR, int32_t& NRANK, float* RR, float* TRANSR,
           const float* CONSTANT, float* TRANSCON, int32_t& ERRCODE) {
  const std::size_t ncon = static_cast<std::size_t>(NCON);
  for (std::size_t e = 0; e < ncon * ncon; ++e) {
    TRANSR[e] = 0.0f;
  }
  RowReduction work;
  ReduceRows(NCON, NPAR, RR, work);
  NRANK = NCON;

  for (int32_t i = 1; i <= NCON; ++i) {
    if (IsZeroRow(work, i, NPAR)) {
      --NRANK;
    }
  }

  // Rows are judged afresh at every pair. This keeps the nonzero rows in
  // their order but not the zero rows: Z1 a Z2 b ends a b Z2 Z1.
  for (int32_t i = 1; i <= NCON; ++i) {
    for (int32_t j = i + 1; j <= NCON; ++j) {
      if (IsZeroRow(work, i, NPAR) && !IsZeroRow(work, j, NPAR)) {
        ExchangeRows(i, j, NPAR, RR, work);
      }
    }
  }

  const int32_t M = work.columns;
  for (int32_t i = 1; i <= NCON; ++i) {
    // AINV's columns belong to the rows in the order read; TRANSR's to the
    // rows in their final positions.
    float magnitude = 0.0f;
    float signed_sum = 0.0f;
    for (int32_t k = 1; k <= NCON; ++k) {
      const int32_t n_k =
          static_cast<int32_t>(work.ROWNUMBER[static_cast<std::size_t>(k - 1)]);
      const float w = work.AINV[At(i, n_k, M)];
      TRANSR[At(i, k, NCON)] = w;
      magnitude = static_cast<float>(static_cast<double>(magnitude) +
                                     std::fabs(static_cast<double>(w)));
      signed_sum = static_cast<float>(static_cast<double>(signed_sum) +
                                      static_cast<double>(w));
    }
    // Equal rounded sums stand for "no negative weight": the dependent row's
    // constraints cannot all hold, or only within a range. A NaN weight makes
    // the sums unequal, and a tiny negative weight may vanish in them.
    if (i > NRANK && signed_sum == magnitude) {
      ERRCODE = kMrankRejected;
    }
    // Summed in the order read, not in the final row order.
    float t = 0.0f;
    for (int32_t k = 1; k <= NCON; ++k) {
      t = static_cast<float>(
          static_cast<double>(work.AINV[At(i, k, M)]) *
              static_cast<double>(CONSTANT[static_cast<std::size_t>(k - 1)]) +
          static_cast<double>(t));
    }
    TRANSCON[static_cast<std::size_t>(i - 1)] = t;
  }
  // The work arrays are released here, on the one way out.
}
