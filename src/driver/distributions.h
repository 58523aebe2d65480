// The fit distribution and the two prior distributions of one hypothesis, in
// the NRANK transformed coordinates (the values of the independent
// constraints, rows 1 .. NRANK of the reordered RR).
//
// Matrices are row-major: element (i, j), numbered from 1, of an r by c
// matrix is m[(i-1)*c + (j-1)].
#pragma once

#include <cstdint>
#include <vector>

// The factor of both prior covariances.
constexpr float PRIORSCALE = 10000.0f;

// The hypothesis's working arrays for its distributions; the evaluation loop
// allocates them with the shapes given and releases them with the hypothesis.
struct DistributionArrays {
  std::vector<float> BETAHAT, BETAZERO;                       // NRANK
  std::vector<float> BETACOV, BETAPRIOR1, BETAPRIOR2;         // NRANK x NRANK
  std::vector<float> RTHETACOV;                               // NRANK x NPAR
  std::vector<float> INVBETACOV, INVBETAPRIOR1, INVBETAPRIOR2;  // NRANK x NRANK
  std::vector<float> INVDIAG, INVDIAGPRIOR1, INVDIAGPRIOR2;   // NRANK x NRANK
  std::vector<float> IE, B, PRIORB1, PRIORB2;                 // NRANK x NRANK
};

// A BetaNormal as the sampler receives it: views of the driver's arrays.
struct BetaNormal {
  const float* BET;
  const float* B;
  const float* INVBETACOV;
};

// One distribution's precision matrix Q and the arrays formed from it.
struct CoefficientArrays {
  const float* INVBETACOV;  // Q, NRANK x NRANK
  float* INVDIAG;           // NRANK x NRANK; only the diagonal is written
  float* B;                 // NRANK x NRANK: the conditional coefficients
};

// The conditional coefficients of `count` distributions at once, as the
// driver forms its three: IE (NRANK x NRANK) becomes the identity; for i
// ascending, INVDIAG(i,i) = RealIntPower(Q(i,i), -1) of each distribution in
// turn; then for every (i,j), row by row, each distribution in turn,
//   B(i,j) = IE(i,j) - INVDIAG(i,i) Q(i,j),
// the product of the two floats exact in double and the difference rounded
// once. Off the diagonal this is -Q(i,j)/Q(i,i) to a float; on it the residue
// 1 - fl(1/Q(i,i)) Q(i,i), zero only when Q(i,i) is a power of two. The
// sampler sums over all j and takes that diagonal term off again.
void FormConditionalCoefficients(int32_t NRANK, float* IE, const CoefficientArrays* distributions,
                                 int32_t count);

// The same for one distribution, with IE and INVDIAG of its own: B from Q,
// bit for bit as the driver forms it (for the sampler's tests and benchmark).
void FormConditionalCoefficients(int32_t NRANK, const float* INVBETACOV, float* B);

// Forms the three distributions from THETA (NPAR+1), THETACOV (NPAR x NPAR)
// and the first NRANK rows of RR (NCON x NPAR+1, row length NPAR+1):
//   fit:     mean RR_ind THETA, covariance R_ind THETACOV R_ind^T;
//   prior 1: mean 0, covariance PRIORSCALE R_ind R_ind^T;
//   prior 2: mean 0, covariance PRIORSCALE times the fit covariance;
// each inverted (LINRG) into its precision matrix Q and turned into its
// conditional coefficients by FormConditionalCoefficients. BETAZERO
// is not written (the evaluation loop zeroes it). A singular covariance ends
// the run inside the numerical library.
void FormDistributions(int32_t NPAR, int32_t NRANK, const float* THETA,
                       const float* THETACOV, const float* RR,
                       DistributionArrays& d);
