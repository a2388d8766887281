// Shared types, limits and small helpers of the whole library.
#pragma once

namespace velquad {

// Fixed limits: the retained tables of the driver and the integrand are sized by them.
constexpr int kMaxDim = 20;
constexpr int kMaxPacked = kMaxDim * (kMaxDim + 1) / 2;  // 210
constexpr int kMaxFun = 231;                             // longest MomentVector

// PackedTriangle: lower triangle stored row by row. Entry (i, j), 1 <= j <= i, sits at the
// 1-based position i(i-1)/2 + j; these helpers return the 0-based index into the array.
constexpr int packed_size(int n) { return n * (n + 1) / 2; }
constexpr int packed_at(int i, int j) { return i * (i - 1) / 2 + j - 1; }
constexpr int packed_diag(int i) { return packed_at(i, i); }

// MomentVector length for n parameters and mn reported means.
constexpr int moment_count(int n, int mn) { return packed_size(n) + 1 + mn; }

// Routine arguments of the exported by-reference interface.
// The integrand callback: fills values[0..numfun-1] at the point x[0..n-1].
using Integrand = void (*)(const int* n, const double* x, const int* numfun, double* values);
// A log posterior: returns the log density at x.
using LogDensity = double (*)(const double* x);
// Additional mean functions: writes their values from f[0] on.
using MeanFunctions = void (*)(const double* x, double* f);

// x^n for n >= 0 by binary powering, as a compiled x**n does it: the integer power, not
// exp(n log x).
constexpr double int_power(double x, int n) {
  double result = 1;
  for (; n > 0; n >>= 1, x *= x)
    if (n & 1) result *= x;
  return result;
}

// A four-character report label, returned by value through the C interface.
struct Label4 {
  char text[4];
};

}  // namespace velquad
