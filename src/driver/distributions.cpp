#include "driver/distributions.h"

#include <algorithm>

#include "numeric/float_evaluation.h"
#include "numeric/linalg.h"

void FormDistributions(int32_t NPAR, int32_t NRANK, const float* THETA,
                       const float* THETACOV, const float* RR,
                       DistributionArrays& d) {
  // RR_ind and R_ind are views of the leading NRANK rows of RR: RR_ind with
  // all NPAR+1 columns, R_ind with the first NPAR; both keep the row length
  // NPAR+1. The dependent rows below them enter no distribution.
  const int32_t ldrr = NPAR + 1;
  const int32_t n = NRANK;

  // Mean of the fit distribution: the constant column times THETA(NPAR+1) =
  // -1 subtracts r inside the same sum.
  MURRV(n, NPAR + 1, RR, ldrr, THETA, d.BETAHAT.data());
  MXYTF(n, NPAR, RR, ldrr, n, RR, ldrr, d.BETAPRIOR1.data(), n);
  MRRRR(n, NPAR, RR, ldrr, NPAR, THETACOV, NPAR, d.RTHETACOV.data(), NPAR);
  // The fit covariance is the rounded RTHETACOV times R_ind transposed, not
  // one sum over both products.
  MXYTF(n, NPAR, d.RTHETACOV.data(), NPAR, n, RR, ldrr, d.BETACOV.data(), n);

  // Both priors are scaled after rounding the unscaled products; 10000 times a
  // float is exact in double, so each element is rounded once more here.
  const double scale = PRIORSCALE;
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i < n; ++i)
      d.BETAPRIOR1[i * n + j] = static_cast<float>(scale * d.BETAPRIOR1[i * n + j]);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j)
      d.BETAPRIOR2[i * n + j] = static_cast<float>(scale * d.BETACOV[i * n + j]);

  // The fit covariance first: a singular one ends the run before the priors
  // are inverted or warned about. Prior 2 is inverted on its own, not derived
  // from INVBETACOV, which would round differently.
  LINRG(n, d.BETACOV.data(), n, d.INVBETACOV.data(), n);
  LINRG(n, d.BETAPRIOR1.data(), n, d.INVBETAPRIOR1.data(), n);
  LINRG(n, d.BETAPRIOR2.data(), n, d.INVBETAPRIOR2.data(), n);

  std::fill(d.IE.begin(), d.IE.end(), 0.0f);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t ii = i * n + i;
    d.INVDIAG[ii] = RealIntPower(d.INVBETACOV[ii], -1);
    d.INVDIAGPRIOR1[ii] = RealIntPower(d.INVBETAPRIOR1[ii], -1);
    d.INVDIAGPRIOR2[ii] = RealIntPower(d.INVBETAPRIOR2[ii], -1);
    d.IE[ii] = 1.0f;
  }

  // B(i,j) = IE(i,j) - fl(1/Q(i,i)) Q(i,j) with the product exact in double
  // and one rounding: off the diagonal this is -Q(i,j)/Q(i,i) to a float, on
  // it the residue 1 - fl(1/Q(i,i)) Q(i,i), zero only for a power of two. The
  // sampler sums over all j and takes that diagonal term off again.
  for (int32_t i = 0; i < n; ++i) {
    const int32_t ii = i * n + i;
    for (int32_t j = 0; j < n; ++j) {
      const int32_t ij = i * n + j;
      const double ie = d.IE[ij];
      d.B[ij] = static_cast<float>(ie - static_cast<double>(d.INVDIAG[ii]) * d.INVBETACOV[ij]);
      d.PRIORB1[ij] =
          static_cast<float>(ie - static_cast<double>(d.INVDIAGPRIOR1[ii]) * d.INVBETAPRIOR1[ij]);
      d.PRIORB2[ij] =
          static_cast<float>(ie - static_cast<double>(d.INVDIAGPRIOR2[ii]) * d.INVBETAPRIOR2[ij]);
    }
  }
}
