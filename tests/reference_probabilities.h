// Reference values for the figures of a report, computed independently of the
// program: probabilities that linear constraints on normally distributed
// parameters hold, in double precision, by closed forms, numerical
// integration and a plain Monte Carlo with the standard library's generator.
#pragma once

#include <cstdint>
#include <vector>

namespace reference {

using Vector = std::vector<double>;
using Matrix = std::vector<Vector>;  // row by row

struct Normal {
  Vector mean;
  Matrix cov;
};

// The constraint "R theta > r".
struct Constraint {
  Vector R;
  double r = 0;
};

// A value and its standard error (0 for a closed form).
struct Estimate {
  double value = 0;
  double error = 0;
};

// Lower triangular L with L L' = cov.
Matrix Cholesky(const Matrix& cov);

// The distribution of the values R theta - r of the given rows.
Normal Image(const Normal& theta, const std::vector<Constraint>& rows);

// The priors of a hypothesis whose independent rows are `independent`: the
// mean is a solution theta0 of R theta0 = r (the one of least norm), so that
// the rows' values have mean 0; the covariance is 10000 times the identity
// (prior 1) or 10000 times the covariance of the estimates (prior 2).
Normal PriorOne(const Normal& model, const std::vector<Constraint>& independent);
Normal PriorTwo(const Normal& model, const std::vector<Constraint>& independent);

double NormalCdf(double x);

// P(x_1 > 0, ..., x_d > 0) for d = 1, 2, 3 by numerical integration over x_1
// (d = 2: one-dimensional, d = 3: two-dimensional), any mean.
double PositiveOrthant(const Normal& x);

// The same for mean 0 by the closed forms 1/2, 1/4 + asin(r12) / (2 pi),
// 1/8 + (asin r12 + asin r13 + asin r23) / (4 pi).
double CentredPositiveOrthant(const Matrix& cov);

// P(a_i . x > 0 for every i) for x ~ N(0, cov) in two dimensions: after
// whitening the region is a wedge, and the probability is its angle / (2 pi).
double CentredWedge(const Matrix& cov, const std::vector<Vector>& normals);

// Per constraint j, the probability that it holds given that constraints
// 1 .. j-1 hold, from leading orthant probabilities P_j / P_{j-1} of the
// values x; `centred` selects the closed forms (mean 0).
std::vector<double> OrthantFactors(const Normal& x, bool centred);

// Plain Monte Carlo of theta ~ N(mean, cov): per constraint j the share of
// the draws satisfying constraints 1 .. j-1 that also satisfy j, with its
// binomial standard error; draws from std::mt19937_64 seeded with `seed`.
std::vector<Estimate> MonteCarloFactors(const Normal& theta, const std::vector<Constraint>& rows,
                                        int draws, uint64_t seed);

}  // namespace reference
