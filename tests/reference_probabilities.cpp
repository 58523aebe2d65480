/*
 * Starts from the joint normal distribution of the constraint values, which Image derives from the
 * parameters' mean and covariance. OrthantFactors takes growing leading blocks of it and divides
 * each orthant probability by the one before, which gives one conditional probability per
 * constraint. The orthant itself comes either from recursive integration that ends in NormalCdf or
 * from arcsine formulas. CentredWedge and MonteCarloFactors reach their probabilities without
 * Image, both through the Cholesky factor.
 */
#include "reference_probabilities.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>

namespace reference {

namespace {

const double kPi = 3.14159265358979323846;

double Dot(const Vector& a, const Vector& b) {
  double s = 0;
  for (size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
  return s;
}

// Solves A y = b by Gaussian elimination with partial pivoting.
Vector Solve(Matrix A, Vector b) {
  // A and b are the function's own copies, so rows are exchanged and eliminated in place.
  const size_t n = b.size();
  for (size_t c = 0; c < n; ++c) {
    size_t p = c;
    for (size_t i = c + 1; i < n; ++i) {
      if (std::fabs(A[i][c]) > std::fabs(A[p][c])) p = i;
    }
    // The largest remaining entry is zero only if the column is zero from row c down, so no
    // exchange could give a divisor.
    if (A[p][c] == 0) throw std::runtime_error("reference: singular system");
    std::swap(A[p], A[c]);
    std::swap(b[p], b[c]);
    for (size_t i = c + 1; i < n; ++i) {
      // f is fixed before the row changes, because the inner loop overwrites A[i][c] first.
      const double f = A[i][c] / A[c][c];
      for (size_t k = c; k < n; ++k) A[i][k] -= f * A[c][k];
      b[i] -= f * b[c];
    }
  }
  Vector y(n);
  // The test comes before the decrement, so the unsigned i runs from n - 1 down to 0 without
  // wrapping. Going upwards from the last row, each y[k] with k > i is already known.
  for (size_t i = n; i-- > 0;) {
    double s = b[i];
    for (size_t k = i + 1; k < n; ++k) s -= A[i][k] * y[k];
    y[i] = s / A[i][i];
  }
  return y;
}

// The solution of least norm of R theta0 = r: theta0 = R' (R R')^-1 r.
Vector PriorMean(const std::vector<Constraint>& rows, size_t npar) {
  Matrix RRt(rows.size(), Vector(rows.size()));
  Vector r(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    r[i] = rows[i].r;
    for (size_t j = 0; j < rows.size(); ++j) RRt[i][j] = Dot(rows[i].R, rows[j].R);
  }
  // RRt is invertible only for linearly independent rows. With the single row R = (1, 1) and r =
  // 2, RRt is 2, y is 1 and theta0 is (1, 1).
  const Vector y = Solve(RRt, r);
  Vector theta0(npar, 0.0);
  for (size_t i = 0; i < rows.size(); ++i) {
    for (size_t k = 0; k < npar; ++k) theta0[k] += rows[i].R[k] * y[i];
  }
  return theta0;
}

double NormalDensity(double z) { return std::exp(-0.5 * z * z) / std::sqrt(2 * kPi); }

// Simpson's rule with `intervals` (even) subintervals.
template <typename F>
double Simpson(F f, double a, double b, int intervals) {
  const double h = (b - a) / intervals;
  double s = f(a) + f(b);
  // The weights run 1, 4, 2, ..., 4, 1; an even count makes the last inner point an odd one, with
  // weight 4.
  for (int i = 1; i < intervals; ++i) s += (i % 2 == 1 ? 4 : 2) * f(a + i * h);
  return s * h / 3;
}

// Must stay even for Simpson. Three coordinates nest two integrals, so up to 401 * 401 = 160801
// inner evaluations are made.
constexpr int kIntervals = 400;

// The leading d coordinates of x.
Normal Leading(const Normal& x, size_t d) {
  // Dropping coordinates of a normal vector leaves the others' means and covariances unchanged, so
  // cutting is enough.
  Normal m;
  m.mean.assign(x.mean.begin(), x.mean.begin() + static_cast<std::ptrdiff_t>(d));
  for (size_t i = 0; i < d; ++i) {
    m.cov.emplace_back(x.cov[i].begin(), x.cov[i].begin() + static_cast<std::ptrdiff_t>(d));
  }
  return m;
}

}  // namespace

Matrix Cholesky(const Matrix& cov) {
  const size_t n = cov.size();
  Matrix L(n, Vector(n, 0.0));
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j <= i; ++j) {
      double s = cov[i][j];
      // Uses only entries of rows i and j left of column j, which the loop order has already
      // filled. For cov = (4 2; 2 5) the rows of L are (2, 0) and (1, 2).
      for (size_t k = 0; k < j; ++k) s -= L[i][k] * L[j][k];
      if (i == j) {
        // Written as a negation so that a NaN is refused too.
        if (!(s > 0)) throw std::runtime_error("reference: covariance not positive definite");
        L[i][i] = std::sqrt(s);
      } else {
        L[i][j] = s / L[j][j];
      }
    }
  }
  return L;
}

Normal Image(const Normal& theta, const std::vector<Constraint>& rows) {
  Normal x;
  for (const Constraint& a : rows) {
    // Subtracting r shifts the mean only; the covariance a.R' cov b.R below does not depend on it.
    x.mean.push_back(Dot(a.R, theta.mean) - a.r);
    Vector row;
    for (const Constraint& b : rows) {
      double s = 0;
      for (size_t k = 0; k < theta.mean.size(); ++k) s += a.R[k] * Dot(theta.cov[k], b.R);
      row.push_back(s);
    }
    x.cov.push_back(row);
  }
  return x;
}

Normal PriorOne(const Normal& model, const std::vector<Constraint>& independent) {
  // Only the number of parameters is taken from the model, not its values.
  const size_t n = model.mean.size();
  Normal prior{PriorMean(independent, n), Matrix(n, Vector(n, 0.0))};
  for (size_t i = 0; i < n; ++i) prior.cov[i][i] = 10000;
  return prior;
}

Normal PriorTwo(const Normal& model, const std::vector<Constraint>& independent) {
  Normal prior{PriorMean(independent, model.mean.size()), model.cov};
  for (Vector& row : prior.cov) {
    for (double& c : row) c *= 10000;
  }
  return prior;
}

// Using erfc keeps small lower-tail probabilities accurate, where 1 + erf would cancel.
double NormalCdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

// Needs at least one coordinate and a positive first variance. Each call integrates out the first
// coordinate and calls itself for the rest, down to one.
double PositiveOrthant(const Normal& x) {
  const size_t d = x.mean.size();
  const double m1 = x.mean[0];
  const double s1 = std::sqrt(x.cov[0][0]);
  if (d == 1) return NormalCdf(m1 / s1);
  if (d > 3) throw std::runtime_error("reference: orthant of more than three coordinates");
  // Integrate the density of x_1 times the probability that the others are
  // positive given x_1, over x_1 > 0 (the density is negligible beyond 12 s1).
  const double lo = std::max(0.0, m1 - 12 * s1);
  const double hi = m1 + 12 * s1;
  // With the mean 12 or more deviations below zero nothing is left to integrate; going on would
  // give bounds in the wrong order.
  if (hi <= 0) return 0;
  Normal rest;  // the other coordinates given x_1 = m1
  Vector slope;
  for (size_t i = 1; i < d; ++i) {
    rest.mean.push_back(x.mean[i]);
    // The conditional covariance does not depend on x1, so it is computed once and only the mean
    // moves along slope. With unit variances and correlation 0.5, slope is 0.5 and the remaining
    // variance 0.75.
    slope.push_back(x.cov[i][0] / x.cov[0][0]);
    Vector row;
    for (size_t j = 1; j < d; ++j) row.push_back(x.cov[i][j] - x.cov[i][0] * x.cov[0][j] / x.cov[0][0]);
    rest.cov.push_back(row);
  }
  auto integrand = [&](double x1) {
    Normal given = rest;
    for (size_t i = 0; i < given.mean.size(); ++i) given.mean[i] += slope[i] * (x1 - m1);
    return NormalDensity((x1 - m1) / s1) / s1 * PositiveOrthant(given);
  };
  return Simpson(integrand, lo, hi, kIntervals);
}

double CentredPositiveOrthant(const Matrix& cov) {
  auto rho = [&](size_t i, size_t j) { return cov[i][j] / std::sqrt(cov[i][i] * cov[j][j]); };
  switch (cov.size()) {
    case 1:
      return 0.5;
    case 2:
      // A correlation of 0.5 has arcsine pi / 6, which gives 1/4 + 1/12 = 1/3.
      return 0.25 + std::asin(rho(0, 1)) / (2 * kPi);
    case 3:
      return 0.125 + (std::asin(rho(0, 1)) + std::asin(rho(0, 2)) + std::asin(rho(1, 2))) / (4 * kPi);
    default:
      throw std::runtime_error("reference: orthant of more than three coordinates");
  }
}

double CentredWedge(const Matrix& cov, const std::vector<Vector>& normals) {
  // x = L z with z isotropic: a . x > 0 is n . z > 0 with n = L' a, a half
  // plane of directions (angle(n) - pi/2, angle(n) + pi/2).
  const Matrix L = Cholesky(cov);
  std::vector<Vector> n;
  std::vector<double> cuts;
  for (const Vector& a : normals) {
    // This is L' a written out; L[0][1] is zero and drops out.
    const Vector w{L[0][0] * a[0] + L[1][0] * a[1], L[1][1] * a[1]};
    n.push_back(w);
    const double angle = std::atan2(w[1], w[0]);
    // fmod keeps the sign of its argument, so 4 pi is added first to bring every cut into [0, 2
    // pi).
    for (double c : {angle - kPi / 2, angle + kPi / 2}) cuts.push_back(std::fmod(c + 4 * kPi, 2 * kPi));
  }
  std::sort(cuts.begin(), cuts.end());
  // Repeating the first cut one turn later closes the circle, so the arc across 2 pi is counted.
  // At least one normal is needed.
  cuts.push_back(cuts.front() + 2 * kPi);
  double feasible = 0;
  for (size_t i = 0; i + 1 < cuts.size(); ++i) {
    // No constraint changes sign between neighbouring cuts, so the midpoint decides for the whole
    // arc. For the identity covariance and normals (1, 0) and (0, 1), only the arc from 0 to pi /
    // 2 counts, giving 1/4.
    const double mid = 0.5 * (cuts[i] + cuts[i + 1]);
    bool inside = true;
    for (const Vector& w : n) inside = inside && w[0] * std::cos(mid) + w[1] * std::sin(mid) > 0;
    if (inside) feasible += cuts[i + 1] - cuts[i];
  }
  return feasible / (2 * kPi);
}

std::vector<double> OrthantFactors(const Normal& x, bool centred) {
  std::vector<double> factors;
  // Stands for the probability of no constraints, so the first factor is P_1 itself.
  double previous = 1;
  for (size_t d = 1; d <= x.mean.size(); ++d) {
    const Normal lead = Leading(x, d);
    const double p = centred ? CentredPositiveOrthant(lead.cov) : PositiveOrthant(lead);
    factors.push_back(p / previous);
    previous = p;
  }
  return factors;
}

std::vector<Estimate> MonteCarloFactors(const Normal& theta, const std::vector<Constraint>& rows,
                                        int draws, uint64_t seed) {
  const size_t n = theta.mean.size();
  const Matrix L = Cholesky(theta.cov);
  std::mt19937_64 generator(seed);
  std::normal_distribution<double> normal;
  // held[j]: draws satisfying constraints 1 .. j (held[0]: all draws).
  std::vector<long> held(rows.size() + 1, 0);
  Vector z(n), t(n);
  for (int draw = 0; draw < draws; ++draw) {
    for (size_t i = 0; i < n; ++i) z[i] = normal(generator);
    for (size_t i = 0; i < n; ++i) {
      t[i] = theta.mean[i];
      for (size_t k = 0; k <= i; ++k) t[i] += L[i][k] * z[k];
    }
    ++held[0];
    // Stops at the first constraint that fails, so a draw counts for j + 1 only if it also met all
    // earlier ones.
    for (size_t j = 0; j < rows.size() && Dot(rows[j].R, t) > rows[j].r; ++j) ++held[j + 1];
  }
  std::vector<Estimate> factors;
  for (size_t j = 0; j < rows.size(); ++j) {
    const double given = static_cast<double>(held[j]);
    const double p = given > 0 ? static_cast<double>(held[j + 1]) / given : 0;
    // Where no draw met the earlier constraints, the estimate is 0 with error 1. Otherwise p = 0.5
    // from 10000 draws has error 0.005.
    factors.push_back({p, given > 0 ? std::sqrt(p * (1 - p) / given) : 1});
  }
  return factors;
}

}  // namespace reference
