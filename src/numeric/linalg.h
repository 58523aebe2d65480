// Small dense matrix operations in float. Matrices are row-major: element
// (i, j), numbered from 0, of a matrix with leading dimension ld is a[i*ld + j].
//
// Products: every element is the sum over k ascending of (double)a * (double)b
// in one double accumulator starting at 0, rounded to float once.
#pragma once

#include <cstdint>

// out(i) = sum_k A(i,k) v(k); A is m by n.
void MURRV(int32_t m, int32_t n, const float* A, int32_t lda, const float* v,
           float* out);

// out = A C^T; A is m by n, C is k by n, out is m by k.
void MXYTF(int32_t m, int32_t n, const float* A, int32_t lda, int32_t k,
           const float* C, int32_t ldc, float* out, int32_t ldout);

// out = A C; A is m by n, C is n by k, out is m by k.
void MRRRR(int32_t m, int32_t n, const float* A, int32_t lda, int32_t k,
           const float* C, int32_t ldc, float* out, int32_t ldout);

// inverse = A^-1, A n by n, by LU factorisation with partial pivoting in
// double. For column k the pivot is the first row i >= k of largest |a(i,k)|;
// whole rows are exchanged; for i > k: l = a(i,k)/a(k,k), a(i,k) = l,
// a(i,j) -= l a(k,j) for j > k. Column c of the inverse: forward substitution
// of the permuted unit vector, then back substitution, each element rounded
// to float. A zero pivot is the fatal error "singular". When the reciprocal
// condition number 1 / (norm1(A) norm1(inverse)) is at most 1.19237e-7, or
// is NaN, the library's warning is written and the inverse is returned.
void LINRG(int32_t n, const float* A, int32_t lda, float* inverse,
           int32_t ldinv);

// q^exponent for the one exponent the program uses, -1: float(1.0 /
// (double)q), so q = 0 gives an infinity. Any other exponent is the library's
// fatal error; no caller passes one.
float RealIntPower(float q, int32_t exponent);

// sqrtf(q); q below 0 gives a NaN.
float SquareRoot(float q);
