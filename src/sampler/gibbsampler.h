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
// F_OR_C[ICON-1] with the final run length in NUM[ICON-1].
//   ICON <= NRANK: independent constraint, Rao-Blackwell estimate, run
//                  lengths 4000 .. 100000.
//   ICON >  NRANK: dependent constraint, counted with TRANSR rows
//                  NRANK+1 .. ICON (columns 1 .. NRANK) and TRANSCON, run
//                  lengths 3000 .. 100000000.
//
// What callers and tests rely on:
//   ICON, NRANK  1 <= NRANK, and 1 <= ICON <= LDTRANSR (the hypothesis's
//                NCON); ICON > NRANK only when NRANK < NCON. The branch is
//                chosen by ICON and NRANK alone.
//   BET          elements 1 .. NRANK, read only.
//   B            NRANK x NRANK, every element read: the conditional mean of
//                coordinate i is BET(i) + sum over j of B(i,j) (x(j) - BET(j)),
//                the sum taken over every j and the term j = i then taken off
//                again, so B(i,i) (the driver's rounding residue, not 0)
//                matters only through the rounding of the sum. Off the
//                diagonal, B(i,j) = -Q(i,j)/Q(i,i) as the driver forms it.
//   INVBETACOV   the precision matrix Q; only its diagonal is read: the
//                conditional standard deviation of coordinate i is
//                sqrt(fl(1/Q(i,i))). Nothing is checked: a Q(i,i) <= 0 gives
//                NaN or infinite draws, and the estimate stays a number.
//   TRANSR       LDTRANSR x LDTRANSR; read only for ICON > NRANK, and then
//                only rows NRANK+1 .. ICON, columns 1 .. NRANK.
//   TRANSCON     read only for ICON > NRANK, and then only elements
//                NRANK+1 .. ICON. For ICON <= NRANK neither TRANSR nor
//                TRANSCON is read at all (the tests fill them with NaN).
//   F_OR_C, NUM  only element ICON is written; its value on entry is never
//                read, and every other element is left untouched.
// Nothing else of the caller is read or written; the random stream advances
// by NRANK * (N + 100) steps per run, one step per coordinate update, so the
// order of the calls fixes every estimate.
void GIBBSAMPLER(int32_t ICON, int32_t NRANK, const float* BET,
                 const float* TRANSCON, const float* B, const float* INVBETACOV,
                 const float* TRANSR, int32_t LDTRANSR, float* F_OR_C,
                 int32_t* NUM);
