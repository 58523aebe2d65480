#include "numeric/linalg.h"

#include <cmath>
#include <vector>

#include "numeric/float_evaluation.h"
#include "numeric/library.h"

void MURRV(int32_t m, int32_t n, const float* A, int32_t lda, const float* v,
           float* out) {
  for (int32_t i = 0; i < m; ++i) {
    double s = 0.0;
    // The output must not overlap A or v, because later rows still read them.
    for (int32_t k = 0; k < n; ++k) s += static_cast<double>(A[i * lda + k]) * v[k];
    out[i] = static_cast<float>(s);
  }
}

// out(i,j) = sum over l of A(i,l) C(l,j), where C(l,j) is C[l*step_l + j*step_j]:
// the transpose of C for MXYTF, C itself for MRRRR.
static void Product(int32_t m, int32_t n, const float* A, int32_t lda, int32_t k,
                    const float* C, int32_t step_l, int32_t step_j, float* out,
                    int32_t ldout) {
  for (int32_t i = 0; i < m; ++i) {
    for (int32_t j = 0; j < k; ++j) {
      double s = 0.0;
      for (int32_t l = 0; l < n; ++l) s += static_cast<double>(A[i * lda + l]) * C[l * step_l + j * step_j];
      out[i * ldout + j] = static_cast<float>(s);
    }
  }
}

void MXYTF(int32_t m, int32_t n, const float* A, int32_t lda, int32_t k,
           const float* C, int32_t ldc, float* out, int32_t ldout) {
  // Strides 1 and ldc swap the roles of row and column: with ldc 3, l = 2 and j = 1 read C[5],
  // which is C(1,2).
  Product(m, n, A, lda, k, C, 1, ldc, out, ldout);
}

void MRRRR(int32_t m, int32_t n, const float* A, int32_t lda, int32_t k,
           const float* C, int32_t ldc, float* out, int32_t ldout) {
  Product(m, n, A, lda, k, C, ldc, 1, out, ldout);
}

// LINRG warns at or below this reciprocal condition number: about the float
// epsilon (2^-23 = 1.1920929e-7), where the inverse's relative error, up to
// the condition number times the epsilon, reaches 1 and no digit is sure.
constexpr double kIllConditionedBound = 1.19237e-7;

// Largest column sum of magnitudes of an n by n row-major double matrix.
static double NormOne(int32_t n, const std::vector<double>& a) {
  double norm = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    double s = 0.0;
    for (int32_t i = 0; i < n; ++i) s += std::fabs(a[i * n + j]);
    if (s > norm) norm = s;
  }
  return norm;
}

void LINRG(int32_t n, const float* A, int32_t lda, float* inverse,
           int32_t ldinv) {
  std::vector<double> lu(static_cast<size_t>(n) * n);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) lu[i * n + j] = A[i * lda + j];
  const double norm_a = NormOne(n, lu);

  // row[i]: the row of A now at position i.
  std::vector<int32_t> row(n);
  for (int32_t i = 0; i < n; ++i) row[i] = i;
  for (int32_t k = 0; k < n; ++k) {
    int32_t p = k;
    for (int32_t i = k + 1; i < n; ++i)
      if (std::fabs(lu[i * n + k]) > std::fabs(lu[p * n + k])) p = i;
    if (lu[p * n + k] == 0.0) {
      LibraryFatal("LINRG: fatal error: the matrix is singular and cannot be inverted");
    }
    if (p != k) {
      for (int32_t j = 0; j < n; ++j) std::swap(lu[k * n + j], lu[p * n + j]);
      std::swap(row[k], row[p]);
    }
    for (int32_t i = k + 1; i < n; ++i) {
      const double l = lu[i * n + k] / lu[k * n + k];
      lu[i * n + k] = l;
      for (int32_t j = k + 1; j < n; ++j) lu[i * n + j] -= l * lu[k * n + j];
    }
  }

  std::vector<double> inv(static_cast<size_t>(n) * n);
  std::vector<double> y(n);
  for (int32_t c = 0; c < n; ++c) {
    for (int32_t i = 0; i < n; ++i) {
      double s = row[i] == c ? 1.0 : 0.0;
      for (int32_t j = 0; j < i; ++j) s -= lu[i * n + j] * y[j];
      y[i] = s;
    }
    for (int32_t i = n - 1; i >= 0; --i) {
      double s = y[i];
      for (int32_t j = i + 1; j < n; ++j) s -= lu[i * n + j] * inv[j * n + c];
      inv[i * n + c] = s / lu[i * n + i];
    }
  }
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) inverse[i * ldinv + j] = static_cast<float>(inv[i * n + j]);

  // A NaN (from infinities in A) is no sign of a good condition: it warns too.
  const double rcond = 1.0 / (norm_a * NormOne(n, inv));
  if (!(rcond > kIllConditionedBound)) {
    LibraryWarning("LINRG: warning: the matrix is ill-conditioned; its inverse may be inaccurate");
  }
}

float RealIntPower(float q, int32_t exponent) {
  if (exponent != -1) LibraryFatal("RealIntPower: fatal error: only the exponent -1 is provided");
  return static_cast<float>(1.0 / static_cast<double>(q));
}

float SquareRoot(float q) { return std::sqrt(q); }
