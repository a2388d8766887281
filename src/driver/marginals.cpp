// The marginal grid of a computation and the marginal components of a point.
#include "driver/marginals.hpp"

#include <cmath>

#include "driver/integrand.hpp"
#include "host/bridge.hpp"

namespace velquad::driver::marginal {
namespace {

Request pending;
Layout current;
Estimates results;

constexpr int kGrid = kMarginalGrid;
// The grid is uniform in u on [-1, 1] and warped by sinh: its spacing in the far tails is
// cosh(kWarp), about 3.8, times that near the centre (0.29 scales), where the quantiles
// people ask for lie.
constexpr double kWarp = 2;
constexpr double kInvSqrt2 = 0.7071067811865476;
constexpr double kInvSqrt2Pi = 0.3989422804014327;
constexpr double kSmoothCut = 9;  // beyond this many widths the smooth kernel is 0 or 1

double warped(int g) {
  const double u = -1 + 2.0 * g / (kGrid - 1);
  return kReach * std::sinh(kWarp * u) / std::sinh(kWarp);
}

double usable_scale(double s, double fallback) { return std::isfinite(s) && s > 0 ? s : fallback; }

void set_grid(int v, double centre, double below, double above, Form form) {
  current.centre[v] = centre;
  current.scale[v] = (below + above) / 2;
  for (int g = 0; g < kGrid; ++g) {
    const double u = warped(g);
    current.grid[v][g] = centre + (u < 0 ? below : above) * u;
  }
  current.width[v] = form == Form::smooth ? kSmoothWidth * (below < above ? below : above) : 0;
  current.inverse_width[v] = form == Form::smooth ? 1 / current.width[v] : 0;
}

// A parameter's scales below and above its mode: y_i = mode_i + sum_j L_ij w_j, where w_j
// is stretched by the delta of the tail of z_j that moves y_i that way.
void parameter_scales(int i, const IntegrandSetup& s, double& below, double& above) {
  double lo = 0, hi = 0;
  for (int j = 0; j <= i; ++j) {
    const double l = s.factor[packed_at(i + 1, j + 1)];
    const double dlo = usable_scale(s.deltas[2 * j], 1), dhi = usable_scale(s.deltas[2 * j + 1], 1);
    const double down = l * (l >= 0 ? dlo : dhi), up = l * (l >= 0 ? dhi : dlo);
    lo += down * down;
    hi += up * up;
  }
  below = usable_scale(std::sqrt(lo), 1);
  above = usable_scale(std::sqrt(hi), 1);
}

// The derived quantities at the parameter point mode + L w.
struct Probe {
  int n;
  int first;  // index of the first derived quantity among the additional means
  const IntegrandSetup& s;
  double y[kMaxDim];
  double values[kMaxFun];

  const double* at(const double* w) {
    for (int k = 0; k < n; ++k) y[k] = s.mode[k];
    for (int j = 0; j < n; ++j)
      for (int k = j; k < n; ++k) y[k] += s.factor[packed_at(k + 1, j + 1)] * w[j];
    meansb_(y, values);
    return values + first;
  }
};

// Centre and scales of each derived quantity: its value at the mode, its gradient along the
// modal axes (central differences one modal scale out) and its values three scales out along
// that gradient, where a skewed quantity shows unequal tails. Scales that the probes cannot
// give (a quantity that is flat, or not finite there) fall back to what can be had.
void quantity_grids(int n, int mn, int q, const IntegrandSetup& s) {
  Probe probe{n, mn - n - q, s, {}, {}};
  double w[kMaxDim] = {};
  double centre[kMaxMarginalVariables], grad[kMaxMarginalVariables][kMaxDim];
  const double* v = probe.at(w);
  for (int k = 0; k < q; ++k) centre[k] = v[k];
  for (int j = 0; j < n; ++j) {
    w[j] = 1;
    v = probe.at(w);
    for (int k = 0; k < q; ++k) grad[k][j] = v[k];
    w[j] = -1;
    v = probe.at(w);
    for (int k = 0; k < q; ++k) grad[k][j] = (grad[k][j] - v[k]) / 2;
    w[j] = 0;
  }
  for (int k = 0; k < q; ++k) {
    double norm = 0;
    for (int j = 0; j < n; ++j) norm += grad[k][j] * grad[k][j];
    norm = std::sqrt(norm);
    const double c = centre[k];
    const double sd = usable_scale(norm, usable_scale(1e-3 * std::fabs(c), 1e-8));
    double side[2];
    for (int dir = 0; dir < 2; ++dir) {
      const double sign = dir == 0 ? -1 : 1;
      for (int j = 0; j < n; ++j) {
        const double step = std::isfinite(norm) && norm > 0 ? 3 * sign * grad[k][j] / norm : 0;
        const double delta = usable_scale(s.deltas[2 * j + (step < 0 ? 0 : 1)], 1);
        w[j] = step * delta;
      }
      const double far = probe.at(w)[k];
      double scale = sign * (far - c) / 3;
      if (!(scale > sd / 4)) scale = scale > 0 ? sd / 4 : sd;  // not moving that way: sd
      if (scale > 4 * sd) scale = 4 * sd;
      side[dir] = scale;
    }
    for (int j = 0; j < n; ++j) w[j] = 0;
    const double fallback = std::isfinite(c) ? c : 0;
    set_grid(n + k, fallback, side[0], side[1], current.form);
  }
}

// The indicator of x <= t: where x falls is as good as random, so no branches.
void step_marginal(double x, double d, const double* t, double* cdf) {
  for (int g = 0; g < kGrid; ++g) cdf[g] = x <= t[g] ? d : 0.0;
}

// The integral of the sixth-order kernel (15 - 10 s^2 + s^4) phi(s) / 8,
// Phi(s) + (7 s - s^3) phi(s) / 8, and the kernel itself, its derivative.
double smooth_step(double s) {
  const double s2 = s * s;
  return 0.5 * std::erfc(-s * kInvSqrt2) + kInvSqrt2Pi * std::exp(-0.5 * s2) * s * (7 - s2) / 8;
}
double smooth_kernel(double s) {
  const double s2 = s * s;
  return kInvSqrt2Pi * std::exp(-0.5 * s2) * (15 + s2 * (s2 - 10)) / 8;
}

// The smooth step tabulated on [-kSmoothCut, kSmoothCut] with its slopes, for cubic Hermite
// interpolation: within 1e-10 of it, at a few operations instead of an erfc and an exp for
// every grid point of every variable at every point (which made the rules' marginals cost
// 2.7 times their integration).
constexpr int kTablePerUnit = 128;
constexpr int kTableSize = 2 * static_cast<int>(kSmoothCut) * kTablePerUnit + 1;
struct SmoothTable {
  double value[kTableSize];
  double slope[kTableSize];  // per table step
};
SmoothTable make_smooth_table() {
  SmoothTable table{};
  for (int i = 0; i < kTableSize; ++i) {
    const double s = -kSmoothCut + static_cast<double>(i) / kTablePerUnit;
    table.value[i] = smooth_step(s);
    table.slope[i] = smooth_kernel(s) / kTablePerUnit;
  }
  return table;
}
const SmoothTable smooth_table = make_smooth_table();

// The smooth step of width 1 / inv at each grid point t, for x.
void smooth_marginal(double x, double d, const double* t, double inv, double* cdf) {
  for (int g = 0; g < kGrid; ++g) {
    const double s = (t[g] - x) * inv;
    if (s >= kSmoothCut) {
      cdf[g] = d;
    } else if (s <= -kSmoothCut) {
      cdf[g] = 0;
    } else {
      const double u = (s + kSmoothCut) * kTablePerUnit;
      int i = static_cast<int>(u);
      if (i > kTableSize - 2) i = kTableSize - 2;
      const double f = u - i, f2 = f * f, f3 = f2 * f;
      const double v = (2 * f3 - 3 * f2 + 1) * smooth_table.value[i] +
                       (f3 - 2 * f2 + f) * smooth_table.slope[i] +
                       (3 * f2 - 2 * f3) * smooth_table.value[i + 1] +
                       (f3 - f2) * smooth_table.slope[i + 1];
      cdf[g] = d * v;
    }
  }
}

}  // namespace

void set_request(const Request& request) { pending = request; }

const Layout& layout() { return current; }

Estimates& estimates() { return results; }

Form form_of(int method) {
  switch (method) {
    case 10:
    case 20:
    case 30:
    case 31:
    case 33:
      return Form::smooth;
    default:
      return Form::step;
  }
}

void prepare(int n, int mn, int method, bool keep) {
  results.valid = false;
  if (!pending.on) {
    current.active = false;
    return;
  }
  const int q = pending.quantities;
  if (keep && current.active && current.n == n && current.mn == mn && current.quantities == q)
    return;
  current.active = true;
  current.n = n;
  current.mn = mn;
  current.moments = moment_count(n, mn);
  current.quantities = q;
  current.variables = n + q;
  current.count = current.variables * kGrid + q;
  current.form = form_of(method);
  const IntegrandSetup& s = integrand_setup();
  for (int i = 0; i < n; ++i) {
    double below, above;
    parameter_scales(i, s, below, above);
    set_grid(i, s.mode[i], below, above, current.form);
  }
  if (q > 0) quantity_grids(n, mn, q, s);
}

int moment_part(int numfun) {
  return current.active && numfun == current.moments + current.count ? current.moments : numfun;
}

void contributions(const double* y, double* q, double d, double* out) {
  const Layout& m = current;
  for (int v = 0; v < m.variables; ++v) {
    const double x = v < m.n ? y[v] : q[v - m.n];
    double* cdf = out + v * kGrid;
    if (std::isnan(x)) {
      for (int g = 0; g < kGrid; ++g) cdf[g] = x;  // as the quantity's mean will be
    } else if (m.form == Form::step) {
      step_marginal(x, d, m.grid[v], cdf);
    } else {
      smooth_marginal(x, d, m.grid[v], m.inverse_width[v], cdf);
    }
  }
  double* second = out + m.variables * kGrid;
  for (int k = 0; k < m.quantities; ++k) {
    const double u = 1 + (q[k] - m.centre[m.n + k]) / m.scale[m.n + k];
    second[k] = d * u * u;
    q[k] = u;
  }
}

}  // namespace velquad::driver::marginal
