#include "driver/distributions.h"

#include <algorithm>
#include <cstddef>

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

  const CoefficientArrays three[] = {
      {d.INVBETACOV.data(), d.INVDIAG.data(), d.B.data()},
      {d.INVBETAPRIOR1.data(), d.INVDIAGPRIOR1.data(), d.PRIORB1.data()},
      {d.INVBETAPRIOR2.data(), d.INVDIAGPRIOR2.data(), d.PRIORB2.data()}};
  FormConditionalCoefficients(n, d.IE.data(), three, 3);
}

void FormConditionalCoefficients(int32_t NRANK, float* IE, const CoefficientArrays* distributions,
                                 int32_t count) {
  const int32_t n = NRANK;
  std::fill(IE, IE + static_cast<std::ptrdiff_t>(n) * n, 0.0f);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t ii = i * n + i;
    for (int32_t k = 0; k < count; ++k) {
      const CoefficientArrays& c = distributions[k];
      c.INVDIAG[ii] = RealIntPower(c.INVBETACOV[ii], -1);
    }
    IE[ii] = 1.0f;
  }
  for (int32_t i = 0; i < n; ++i) {
    const int32_t ii = i * n + i;
    for (int32_t j = 0; j < n; ++j) {
      const int32_t ij = i * n + j;
      const double ie = IE[ij];
      for (int32_t k = 0; k < count; ++k) {
        const CoefficientArrays& c = distributions[k];
        c.B[ij] = static_cast<float>(ie - static_cast<double>(c.INVDIAG[ii]) * c.INVBETACOV[ij]);
      }
    }
  }
}

void FormConditionalCoefficients(int32_t NRANK, const float* INVBETACOV, float* B) {
  const size_t size = static_cast<size_t>(NRANK) * static_cast<size_t>(NRANK);
  std::vector<float> IE(size), INVDIAG(size);
  const CoefficientArrays one{INVBETACOV, INVDIAG.data(), B};
  FormConditionalCoefficients(NRANK, IE.data(), &one, 1);
}
