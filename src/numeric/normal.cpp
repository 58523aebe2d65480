#include "numeric/normal.h"

#include <cmath>

#include "numeric/float_evaluation.h"
#include "numeric/library.h"

// Phi(x) = erfc(-x / sqrt 2) / 2. 0x1.6a09e667f3bcdp-1 is the double nearest
// 1/sqrt 2. erfc keeps full relative accuracy in the lower tail, where
// 1 + erf would cancel. A NaN argument gives 1.0, so every caller receives a
// value within 0 .. 1.
float ANORDF(float x) {
  if (std::isnan(x)) return 1.0f;
  return static_cast<float>(0.5 * std::erfc(-static_cast<double>(x) * 0x1.6a09e667f3bcdp-1));
}

// Wichura, M. J. (1988), Algorithm AS 241: The percentage points of the
// normal distribution, Applied Statistics 37, 477-484 (PPND16, about 1 part
// in 10^16). Rational functions of degree 7 over 7, each polynomial by
// Horner's rule from its highest coefficient down; the coefficients are the
// published ones, untouched.
namespace {

double Horner(const double (&c)[8], double r) {
  double s = c[7];
  for (int k = 6; k >= 0; --k) s = s * r + c[k];
  return s;
}

// Central region |q| <= 0.425, in r = 0.180625 - q^2.
constexpr double kA[8] = {3.387132872796366608,  133.14166789178437745,
                          1971.5909503065514427, 13731.693765509461125,
                          45921.953931549871457, 67265.770927008700853,
                          33430.575583588128105, 2509.0809287301226727};
constexpr double kB[8] = {1.0,
                          42.313330701600911252,
                          687.1870074920579083,
                          5394.1960214247511077,
                          21213.794301586595867,
                          39307.89580009271061,
                          28729.085735721942674,
                          5226.495278852854561};
// Intermediate tail, r = sqrt(-log(min(p, 1-p))) <= 5, in r - 1.6.
constexpr double kC[8] = {1.42343711074968357734, 4.6303378461565452959,
                          5.7694972214606914055,  3.64784832476320460504,
                          1.27045825245236838258, 0.24178072517745061177,
                          0.0227238449892691845833, 7.7454501427834140764e-4};
constexpr double kD[8] = {1.0,
                          2.05319162663775882187,
                          1.6763848301838038494,
                          0.68976733498510000455,
                          0.14810397642748007459,
                          0.0151986665636164571966,
                          5.475938084995344946e-4,
                          1.05075007164441684324e-9};
// Far tail, r > 5, in r - 5.
constexpr double kE[8] = {6.6579046435011037772,  5.4637849111641143699,
                          1.7848265399172913358,  0.29656057182850489123,
                          0.026532189526576123093, 0.0012426609473880784386,
                          2.71155556874348757815e-5, 2.01033439929228813265e-7};
constexpr double kF[8] = {1.0,
                          0.59983220655588793769,
                          0.13692988092273580531,
                          0.0148753612908506148525,
                          7.868691311456132591e-4,
                          1.8463183175100546818e-5,
                          1.4215117583164458887e-7,
                          2.04426310338993978564e-15};

}  // namespace

float ANORIN(float pf) {
  // The negated test also catches a NaN.
  if (!(pf > 0.0f && pf < 1.0f)) {
    LibraryFatal("ANORIN: fatal error: the probability is not strictly between 0 and 1");
  }
  const double p = pf;
  const double q = p - 0.5;
  double z;
  if (std::fabs(q) <= 0.425) {
    const double r = 0.180625 - q * q;
    z = q * Horner(kA, r) / Horner(kB, r);
  } else {
    double r = q < 0.0 ? p : 1.0 - p;
    r = std::sqrt(-std::log(r));
    if (r <= 5.0) {
      r -= 1.6;
      z = Horner(kC, r) / Horner(kD, r);
    } else {
      r -= 5.0;
      z = Horner(kE, r) / Horner(kF, r);
    }
    if (q < 0.0) z = -z;
  }
  return static_cast<float>(z);
}
