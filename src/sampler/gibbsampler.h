// GIBBSAMPLER: the constrained-normal Gibbs sampler.
//
// Matrices are row-major; constraints and coordinates are numbered from 1 in
// the comments (element (i, j) of B is B[(i-1)*NRANK + (j-1)], element (j, l)
// of TRANSR is TRANSR[(j-1)*LDTRANSR + (l-1)]).
#pragma once

#include <cstdint>

// Estimates, under the normal distribution of the NRANK transformed
// coordinates given by (BET, B, INVBETACOV), the probability that constraint
// ICON holds given that constraints 1 .. ICON-1 hold, and writes it into
// F_OR_C[ICON-1] with the final run length in NUM[ICON-1]. Nothing else of
// the caller is written; the random stream advances by NRANK * (N + 100)
// steps per run.
//   ICON <= NRANK: independent constraint, Rao-Blackwell estimate, run
//                  lengths 4000 .. 100000.
//   ICON >  NRANK: dependent constraint, counted with TRANSR rows
//                  NRANK+1 .. ICON (columns 1 .. NRANK) and TRANSCON, run
//                  lengths 3000 .. 100000000.
// LDTRANSR is the row length of TRANSR (the hypothesis's NCON).
void GIBBSAMPLER(int32_t ICON, int32_t NRANK, const float* BET,
                 const float* TRANSCON, const float* B, const float* INVBETACOV,
                 const float* TRANSR, int32_t LDTRANSR, float* F_OR_C,
                 int32_t* NUM);
