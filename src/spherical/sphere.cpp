// Spherical rule weights, the random simplex and the surface area of the unit sphere.
#include "spherical/sphere.hpp"

#include <cmath>

#include "spherical/state.hpp"

namespace velquad::spherical {
namespace {

constexpr double kPi = 3.141592653589793;

}  // namespace

double surface_area(int n) {
  SurfaceCache& surface_cache = spherical_state().surface;
  if (n == surface_cache.n) return surface_cache.area;
  // The sphere of R^1 is the two points -1 and +1; the recurrence starts at the circle.
  double area = n == 1 ? 2.0 : 2 * kPi;
  for (int k = n - 2; k >= 1; --k) area *= (k % 2 == 1) ? 2.0 : kPi / (n - k);
  surface_cache = {n, area};
  return area;
}

void random_simplex(int n, double* dirmat, double* zwork, NormalSource normal) {
  const int nv = n + 1;
  auto at = [&](int i, int j) -> double& { return dirmat[(j - 1) * n + (i - 1)]; };
  for (int i = 1; i <= n; ++i) {
    const double s = std::sqrt(static_cast<double>(n + 1) /
                               (static_cast<double>(n) * (n - i + 1) * (n - i + 2)));
    for (int j = 1; j < i; ++j) at(i, j) = 0;
    at(i, i) = (n - i + 1) * s;
    for (int j = i + 1; j <= nv; ++j) at(i, j) = -s;
  }
  for (int k = n - 1; k >= 1; --k) {
    double ss = 0;
    for (int i = k; i <= n; ++i) {
      zwork[i - 1] = normal();
      ss += zwork[i - 1] * zwork[i - 1];
    }
    const double s = std::sqrt(ss);
    // u_K = z_K - s, formed without cancellation when z_K is close to s: the same
    // reflection, but one that stays orthogonal to rounding error.
    const double zk = zwork[k - 1];
    if (zk > 0) {
      double rest = 0;
      for (int i = k + 1; i <= n; ++i) rest += zwork[i - 1] * zwork[i - 1];
      zwork[k - 1] = -rest / (zk + s);
    } else {
      zwork[k - 1] = zk - s;
    }
    if (zwork[k - 1] == 0) continue;  // z along e_K already (a null event): no reflection
    const double h = 1 / (-s * zwork[k - 1]);  // 2 / |u|^2
    for (int j = k; j <= nv; ++j) {
      double t = 0;
      for (int i = k; i <= n; ++i) t += zwork[i - 1] * at(i, j);
      t *= h;
      for (int i = k; i <= n; ++i) at(i, j) -= t * zwork[i - 1];
    }
  }
}

SphericalRule make_rule(int n, int ideg, RuleOrder order) {
  // On the two points of the sphere of R^1 every symmetric rule is the mean of -1 and +1.
  if (n == 1 && ideg > 3) ideg = 3;
  SphericalRule r{n, ideg, order, 0, 0, 0, 0, 0, 0, 0, 0};
  const double dn = n;
  r.rm = std::sqrt(2 * (dn - 1) / dn);
  r.rt = std::sqrt(3 * (dn - 2) / dn);
  r.r3 = std::sqrt((10 * dn - 6) / dn);
  double w0 = 0;
  switch (ideg) {
    case 0: w0 = 1; break;
    case 1: w0 = 0.5; break;
    case 2: w0 = 1 / (dn + 1); break;
    case 3: w0 = 1 / (2 * (dn + 1)); break;
    case 4: {
      r.w1 = 4 * (dn - 1) * (dn - 1) / ((dn + 1) * (dn + 1) * dn * (dn + 2));
      const double rm3 = r.rm * r.rm * r.rm;
      r.w0m = 1 / (2 * (dn + 1)) - ((2 * dn - 6) / rm3 + dn) * r.w1 / 4;
      r.w0p = n == 2 ? 1 / (2 * (dn + 1)) : r.w0m + (dn - 3) * r.w1 / rm3;
      return r;
    }
    case 5:
      w0 = (7 - dn) * dn / (2 * (dn + 1) * (dn + 1) * (dn + 2));
      r.w1 = 2 * (dn - 1) * (dn - 1) / ((dn + 1) * (dn + 1) * dn * (dn + 2));
      if (n == 2) w0 += r.w1;
      if (n == 3) r.w1 *= 2;
      break;
    default: {
      const double c = 1 / ((dn + 1) * (dn + 1) * (dn + 1) * dn * (dn + 2) * (dn + 4));
      w0 = dn * dn * dn * (9 * dn * dn - 793 * dn + 1800) * c / 36;
      r.w1 = 4 * (dn - 1) * (dn - 1) * (dn - 1) * (4 - dn) * c;
      r.w2 = 27 * (dn - 2) * (dn - 2) * (dn - 2) * c / 2;
      r.w3 = (10 * dn - 6) * (10 * dn - 6) * (10 * dn - 6) * c / 36;
      if (n == 2) {
        w0 += r.w1;
        // Both signs of the (3, 1) combinations in the stochastic order, one here.
        if (order == RuleOrder::kShell) r.w3 *= 2;
      }
      if (n == 3) {
        w0 += r.w2;
        r.w1 *= 2;
      }
      if (n == 4) r.w1 = r.w2;
      if (n == 5) r.w2 *= 2;
      break;
    }
  }
  r.w0m = r.w0p = w0;
  return r;
}

int direction_count(int n, int ideg) {
  switch (ideg) {
    case 0: return 1;
    case 1: return 2;
    case 2: return n + 1;
    case 3: return 2 * (n + 1);
    case 4: return n == 2 ? 6 : (n + 4) * (n + 1) / 2;
    case 5: return n == 2 ? 6 : n == 3 ? 14 : (n + 2) * (n + 1);
    default:
      switch (n) {
        case 2: return 12;
        case 3: return 38;
        case 4: return 70;
        case 5: return 122;
        default: return ((n + 8) * n + 6) * (n + 1) / 3;
      }
  }
}

}  // namespace velquad::spherical
