// Log posterior maximum and modal covariance by extrapolated central differences.
#include "transform/modcov.hpp"

#include <cmath>

#include "transform/packed.hpp"

namespace velquad::transform {

namespace {

constexpr double kRelStep = 0.0001;
constexpr double kMinStep = 0.0001;

// A NaN coordinate also gets the minimum step, since the comparison fails.
double step(double xi) {
  double h = kRelStep * std::fabs(xi);
  return (h >= kMinStep) ? h : kMinStep;
}

// f at x with coordinates i and j (0-based) moved to the given values.
double at_pair(LogDensity f, double* x, int i, double xi, int j, double xj) {
  x[i] = xi;
  x[j] = xj;
  return f(x);
}

double at_one(LogDensity f, double* x, int i, double xi) {
  x[i] = xi;
  return f(x);
}

// Negated mixed second derivative in coordinates i > j, Richardson-extrapolated.
double mixed(LogDensity f, double* x, int i, double hi, int j, double hj) {
  const double xi = x[i], xj = x[j];
  double f1 = at_pair(f, x, i, xi - hi, j, xj - hj);
  double f2 = at_pair(f, x, i, xi - hi, j, xj + hj);
  double f3 = at_pair(f, x, i, xi + hi, j, xj + hj);
  double f4 = at_pair(f, x, i, xi + hi, j, xj - hj);
  double e1 = -(f3 - f2 - f4 + f1) / (4 * hi * hj);
  double g1 = at_pair(f, x, i, xi - hi / 2, j, xj - hj / 2);
  double g2 = at_pair(f, x, i, xi - hi / 2, j, xj + hj / 2);
  double g3 = at_pair(f, x, i, xi + hi / 2, j, xj + hj / 2);
  double g4 = at_pair(f, x, i, xi + hi / 2, j, xj - hj / 2);
  double e2 = -4 * (g3 - g2 - g4 + g1) / (hi * hj);
  x[i] = xi;
  x[j] = xj;
  return (e2 - e1) / 3;
}

// Negated pure second derivative in coordinate i; two_f0 is twice f at the mode.
double pure(LogDensity f, double* x, int i, double hi, double two_f0) {
  const double xi = x[i];
  double d1 = at_one(f, x, i, xi - hi);
  double d2 = at_one(f, x, i, xi + hi);
  double e1 = -(d1 + d2 - two_f0) / (hi * hi);
  double c1 = at_one(f, x, i, xi - hi / 2);
  double c2 = at_one(f, x, i, xi + hi / 2);
  double e2 = -16 * (c1 + c2 - two_f0) / (hi * hi);
  x[i] = xi;
  return (e2 - e1) / 3;
}

HessianCheck hessian_check;

// Factors a copy, so that the inversion below still sees the Hessian itself.
HessianCheck check_definite(int n, const double* h) {
  double copy[kMaxPacked];
  for (int p = 0; p < packed_size(n); ++p) copy[p] = h[p];
  cholsk(n, copy);
  for (int i = 1; i <= n; ++i)
    if (!(copy[packed_diag(i)] > 0)) return HessianCheck{i, !(h[packed_diag(i)] > 0)};
  return HessianCheck{};
}

}  // namespace

HessianCheck last_hessian_check() { return hessian_check; }

void modcov(int n, double* cov, double* x, double& fmin, LogDensity f, int& status) {
  fmin = -f(x);
  status = 0;
  covclc(n, x, f, cov);
}

void covclc(int n, double* x, LogDensity f, double* h) {
  const double two_f0 = 2 * f(x);
  for (int i = 1; i <= n; ++i) {
    const double hi = step(x[i - 1]);
    for (int j = 1; j < i; ++j) {
      h[packed_at(i, j)] = mixed(f, x, i - 1, hi, j - 1, step(x[j - 1]));
    }
    h[packed_diag(i)] = pure(f, x, i - 1, hi, two_f0);
  }
  hessian_check = check_definite(n, h);
  syminv(n, h);
}

}  // namespace velquad::transform
