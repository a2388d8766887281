// Shared types, limits and small helpers of the whole library.
#pragma once

namespace velquad {

// Fixed limits: the retained tables of the driver and the integrand are sized by them.
constexpr int kMaxDim = 20;
constexpr int kMaxPacked = kMaxDim * (kMaxDim + 1) / 2;  // 210
constexpr int kMaxFun = 231;                             // longest MomentVector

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

// The accuracy test shared by the methods. A NaN error never fails it, since it does not
// compare greater than its tolerance; a NaN absolute request is ignored.
inline bool misses_tolerance(double abserr, double absreq, double relreq, double estimate) {
  double rel = relreq * (estimate < 0 ? -estimate : estimate);
  double tol = (absreq > rel) ? absreq : rel;  // NaN absreq falls through to rel
  return abserr > tol;
}

}  // namespace velquad
