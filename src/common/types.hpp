// Shared types, limits and small helpers of the whole library.
#pragma once

#include "velquad.h"

namespace velquad {

// Fixed limits: the retained tables of the driver and the integrand are sized by them.
constexpr int kMaxDim = VELQUAD_MAX_DIM;
constexpr int kMaxPacked = kMaxDim * (kMaxDim + 1) / 2;  // 210
constexpr int kMaxFun = VELQUAD_MAX_FUN;                 // longest MomentVector

// Beside the MomentVector the integrand may carry the posterior marginals: for each
// parameter and derived quantity the CDF on a grid of kMarginalGrid points, and a second
// moment per derived quantity. The methods integrate them like the moments;
// kMaxComponents bounds everything they may be asked to integrate.
constexpr int kMarginalGrid = 32;
constexpr int kMaxMarginalVariables = 40;
constexpr int kMaxMarginal = kMaxMarginalVariables * (kMarginalGrid + 1);
constexpr int kMaxComponents = kMaxFun + kMaxMarginal;

// PackedTriangle: lower triangle stored row by row. Entry (i, j), 1 <= j <= i, sits at the
// 1-based position i(i-1)/2 + j; these helpers return the 0-based index into the array.
constexpr int packed_size(int n) { return n * (n + 1) / 2; }
constexpr int packed_at(int i, int j) { return i * (i - 1) / 2 + j - 1; }
constexpr int packed_diag(int i) { return packed_at(i, i); }

// The log density standing for a density of zero (the front end's -Inf): far below any
// maximum, so that the integrand is zero there, yet finite for the arithmetic around it.
// Anything at or below it, -Inf included, is zero density.
constexpr double kZeroDensityLog = -1e300;
constexpr bool is_zero_density(double logf) { return logf <= kZeroDensityLog; }

// MomentVector length for n parameters and mn reported means.
constexpr int moment_count(int n, int mn) { return packed_size(n) + 1 + mn; }

// Routine arguments of the exported by-reference interface.
// The integrand callback: fills values[0..numfun-1] at the point x[0..n-1].
using Integrand = velquad_integrand;
// A log posterior: returns the log density at x.
using LogDensity = velquad_log_density;
// Additional mean functions: writes their values from f[0] on.
using MeanFunctions = velquad_mean_functions;

// x^n for n >= 0 by binary powering, as a compiled x**n does it: the integer power, not
// exp(n log x).
constexpr double int_power(double x, int n) {
  double result = 1;
  for (; n > 0; n >>= 1, x *= x)
    if (n & 1) result *= x;
  return result;
}

// A four-character report label, returned by value through the C interface.
using Label4 = velquad_label4;

}  // namespace velquad
