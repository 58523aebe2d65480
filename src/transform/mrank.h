// MRANK: the restriction transformation of one hypothesis.
//
// Matrices are row-major and rows and columns are numbered from 1 in the
// comments (element (i, j) of an r by c matrix is a[(i-1)*c + (j-1)]).
#pragma once

#include <cstdint>
#include <vector>

// Reduces the R part (columns 1 .. NPAR) of the NCON restriction rows of RR
// (NCON by NPAR+1) by Gauss-Jordan elimination with diagonal pivots and exact
// zero tests, then counts the rows left nonzero (NRANK), moves the zero rows
// behind them, and writes
//   TRANSR   NCON by NCON: row i holds the weights, on the rows in their final
//            order, of the combination that the reduction turned into row i;
//   TRANSCON NCON: the same combinations applied to CONSTANT, summed in the
//            order read.
// RR's rows are exchanged in place, always whole. CONSTANT (the r column in
// the order read) is only read. ERRCODE is set to kMrankRejected (8, the
// caller's code of a rejected hypothesis) when, for some row after the first
// NRANK, the running sum of |weights| equals the running sum of the weights;
// it is never read or cleared.
constexpr int32_t kMrankRejected = 8;
void MRANK(int32_t NCON, int32_t NPAR, int32_t& NRANK, float* RR, float* TRANSR,
           const float* CONSTANT, float* TRANSCON, int32_t& ERRCODE);

// The work arrays of MRANK after its reduction, exposed for tests.
struct RowReduction {
  int32_t columns = 0;             // max(NCON, NPAR)
  std::vector<float> A;            // NCON by columns: the reduced R part
  std::vector<float> AINV;         // NCON by columns: the row operations
  std::vector<float> ROWNUMBER;    // NCON: number in the order read, as reals
};

// The set-up and the reduction of MRANK alone (RR's rows are exchanged as in
// MRANK). MRANK calls this first.
void ReduceRows(int32_t NCON, int32_t NPAR, float* RR, RowReduction& work);
