// In-place Cholesky factor, inverse factor and products of PackedTriangle matrices.
#include "transform/packed.hpp"

#include <cmath>

#include "common/types.hpp"

namespace velquad::transform {

namespace {

// Entry (i, j) of a packed lower triangle, 1-based, j <= i.
inline double& at(double* a, int i, int j) { return a[packed_at(i, j)]; }

// Sum over k = first..last of L(r, k) * L(c, k), accumulated from zero in increasing k.
double row_dot(const double* a, int r, int c, int first, int last) {
  double sum = 0.0;
  for (int k = first; k <= last; ++k) sum += a[packed_at(r, k)] * a[packed_at(c, k)];
  return sum;
}

}  // namespace

void cholsk(int n, double* a) {
  for (int c = 1; c <= n; ++c) {
    double s = at(a, c, c) - row_dot(a, c, c, 1, c - 1);
    // A negative or NaN radicand is a failed pivot: it and its column become 0.
    double pivot = (s >= 0.0) ? std::sqrt(s) : 0.0;
    at(a, c, c) = pivot;
    for (int r = c + 1; r <= n; ++r) {
      double t = at(a, r, c) - row_dot(a, r, c, 1, c - 1);
      at(a, r, c) = (pivot > 0.0) ? t / pivot : 0.0;
    }
  }
}

void cholnv(int n, double* a) {
  for (int r = 1; r <= n; ++r) {
    // Unguarded on purpose: a zero pivot propagates infinities to the callers.
    double d = 1.0 / at(a, r, r);
    for (int c = 1; c < r; ++c) {
      // L(r, k) for k >= c is not yet overwritten; rows above r already hold M.
      double sum = 0.0;
      for (int k = c; k < r; ++k) sum += at(a, r, k) * at(a, k, c);
      at(a, r, c) = -d * sum;
    }
    at(a, r, r) = d;
  }
}

void cholpd(int n, double* a) {
  // Backwards in both indices, so every entry read is still part of L.
  for (int c = n; c >= 1; --c) {
    for (int r = n; r >= c; --r) at(a, r, c) = row_dot(a, r, c, 1, c);
  }
}

void cholpi(int n, double* a) {
  // Row i of the result needs only rows i..n of M, which are still untouched.
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= i; ++j) {
      double sum = 0.0;
      for (int k = i; k <= n; ++k) sum += at(a, k, j) * at(a, k, i);
      at(a, i, j) = sum;
    }
  }
}

void syminv(int n, double* a) {
  cholsk(n, a);
  cholnv(n, a);
  cholpi(n, a);
}

}  // namespace velquad::transform
