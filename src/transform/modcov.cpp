// Log posterior maximum and modal covariance by extrapolated central differences, with what
// the differences show about the mode: the support, the smoothness and the gradient.
#include "transform/modcov.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "common/host_services.hpp"
#include "transform/packed.hpp"

namespace velquad::transform {

namespace {

constexpr double kRelStep = 0.0001;
constexpr double kMinStep = 0.0001;
// Halving the step changes the second difference of a smooth log posterior by a tiny
// fraction (its fourth derivative times the squared step); a change of a tenth, beyond
// rounding, means a kink or a step far from the posterior's scale.
constexpr double kRoughChange = 0.1;
// Rounding of a second difference, in units of eps max(|f0|, 1) / h^2: generous, since a
// user's sum of many terms rounds worse than its result alone.
constexpr double kRounding = 1024;
// A Newton step longer than this, in modal standard deviations, leaves the mode elsewhere.
constexpr double kModeTolerance = 0.05;

// A NaN coordinate also gets the minimum step, since the comparison fails.
double step(double xi) {
  double h = kRelStep * std::fabs(xi);
  return (h >= kMinStep) ? h : kMinStep;
}

HessianCheck hessian_check;
double gradient[kMaxDim];  // of the log posterior at the mode, from the same differences
bool mode_check = false;

// The points of the differences: x moved along one or two coordinates. A point of zero
// density means the mode sits on (or next to) the boundary of the support, where no second
// difference exists; x gets the mode back before the error.
struct Stencil {
  LogDensity f;
  double* x;
  int n;
  double mode[kMaxDim];

  [[noreturn]] void outside(int i, int j) const {
    for (int k = 0; k < n; ++k) x[k] = mode[k];
    char along[96];
    if (j < 0)
      std::snprintf(along, sizeof along, "variable %d (.par[%d])", i + 1, i + 1);
    else
      std::snprintf(along, sizeof along, "variables %d (.par[%d]) and %d (.par[%d])", i + 1,
                    i + 1, j + 1, j + 1);
    char message[512];
    std::snprintf(message, sizeof message,
                  "the finite-difference Hessian at the mode steps outside the support of the "
                  "posterior: the log posterior is -Inf (zero density) at the last point "
                  "evaluated, a step along %s from the mode. The mode must lie inside the "
                  "support, not on its boundary; a parameter whose posterior piles up at a "
                  "bound is better integrated on a transformed scale (for example the log "
                  "scale)",
                  along);
    host::fail(message);
  }
  double checked(double v, int i, int j) const {
    if (is_zero_density(v)) outside(i, j);
    return v;
  }
  double at_pair(int i, double xi, int j, double xj) {
    x[i] = xi;
    x[j] = xj;
    return checked(f(x), i, j);
  }
  double at_one(int i, double xi) {
    x[i] = xi;
    return checked(f(x), i, -1);
  }
};

// Negated mixed second derivative in coordinates i > j, Richardson-extrapolated.
double mixed(Stencil& s, int i, double hi, int j, double hj) {
  double* x = s.x;
  const double xi = x[i], xj = x[j];
  double f1 = s.at_pair(i, xi - hi, j, xj - hj);
  double f2 = s.at_pair(i, xi - hi, j, xj + hj);
  double f3 = s.at_pair(i, xi + hi, j, xj + hj);
  double f4 = s.at_pair(i, xi + hi, j, xj - hj);
  double e1 = -(f3 - f2 - f4 + f1) / (4 * hi * hj);
  double g1 = s.at_pair(i, xi - hi / 2, j, xj - hj / 2);
  double g2 = s.at_pair(i, xi - hi / 2, j, xj + hj / 2);
  double g3 = s.at_pair(i, xi + hi / 2, j, xj + hj / 2);
  double g4 = s.at_pair(i, xi + hi / 2, j, xj - hj / 2);
  double e2 = -4 * (g3 - g2 - g4 + g1) / (hi * hj);
  x[i] = xi;
  x[j] = xj;
  return (e2 - e1) / 3;
}

// Negated pure second derivative in coordinate i; two_f0 is twice f at the mode. The same
// four values give the first derivative, and the two estimates tell whether f is smooth.
double pure(Stencil& s, int i, double hi, double two_f0) {
  double* x = s.x;
  const double xi = x[i];
  double d1 = s.at_one(i, xi - hi);
  double d2 = s.at_one(i, xi + hi);
  double e1 = -(d1 + d2 - two_f0) / (hi * hi);
  double c1 = s.at_one(i, xi - hi / 2);
  double c2 = s.at_one(i, xi + hi / 2);
  double e2 = -16 * (c1 + c2 - two_f0) / (hi * hi);
  x[i] = xi;
  gradient[i] = (4 * (c2 - c1) / hi - (d2 - d1) / (2 * hi)) / 3;
  // e2 is four times the half-step estimate of what e1 estimates with the full step.
  const double half = e2 / 4;
  const double change = std::fabs(half - e1);
  const double rounding = kRounding * std::numeric_limits<double>::epsilon() *
                          std::fmax(std::fabs(two_f0 / 2), 1.0) / (hi * hi);
  const bool rough =
      change > rounding && change > kRoughChange * std::fmax(std::fabs(e1), std::fabs(half));
  hessian_check.rough[i] = rough;
  hessian_check.change[i] = rough ? half / e1 : 1.0;
  return (e2 - e1) / 3;
}

// Factors a copy, so that the inversion below still sees the Hessian itself.
void check_definite(int n, const double* h) {
  double copy[kMaxPacked];
  for (int p = 0; p < packed_size(n); ++p) copy[p] = h[p];
  cholsk(n, copy);
  hessian_check.variable = 0;
  hessian_check.alone = false;
  for (int i = 1; i <= n; ++i)
    if (!(copy[packed_diag(i)] > 0)) {
      hessian_check.variable = i;
      hessian_check.alone = !(h[packed_diag(i)] > 0);
      return;
    }
}

// The Newton step cov * gradient from x, in modal standard deviations: a maximum leaves
// it a tiny fraction of one; anything more means the maximum lies elsewhere.
void require_maximum(int n, const double* cov) {
  char moves[1200] = "";
  size_t used = 0;
  int count = 0;
  for (int i = 1; i <= n; ++i) {
    double delta = 0;
    for (int j = 1; j <= n; ++j)
      delta += cov[i >= j ? packed_at(i, j) : packed_at(j, i)] * gradient[j - 1];
    const double sds = delta / std::sqrt(cov[packed_diag(i)]);
    if (!(std::fabs(sds) > kModeTolerance)) continue;
    used += std::snprintf(moves + used, sizeof moves - used, "%svariable %d (.par[%d]) by %.2g",
                          count++ ? ", " : "", i, i, sds);
    if (used >= sizeof moves) break;
  }
  if (count == 0) return;
  char message[1500];
  std::snprintf(message, sizeof message,
                "the point given as the mode is not the maximum of the log posterior: a Newton "
                "step from it moves %s modal standard deviations; the mode must be the maximum",
                moves);
  host::fail(message);
}

}  // namespace

HessianCheck last_hessian_check() { return hessian_check; }

void set_mode_check(bool on) { mode_check = on; }

void modcov(int n, double* cov, double* x, double& fmin, LogDensity f, int& status) {
  fmin = -f(x);
  status = 0;
  covclc(n, x, f, cov);
  if (mode_check && hessian_check.variable == 0) require_maximum(n, cov);
}

void covclc(int n, double* x, LogDensity f, double* h) {
  hessian_check = HessianCheck{};
  Stencil s{f, x, n, {}};
  for (int k = 0; k < n; ++k) s.mode[k] = x[k];
  const double f0 = f(x);
  if (is_zero_density(f0))
    host::fail("the log posterior is -Inf (zero density) at the mode: the mode must lie "
               "inside the support");
  const double two_f0 = 2 * f0;
  for (int i = 1; i <= n; ++i) {
    const double hi = step(x[i - 1]);
    for (int j = 1; j < i; ++j) {
      h[packed_at(i, j)] = mixed(s, i - 1, hi, j - 1, step(x[j - 1]));
    }
    h[packed_diag(i)] = pure(s, i - 1, hi, two_f0);
  }
  check_definite(n, h);
  syminv(n, h);
}

}  // namespace velquad::transform
