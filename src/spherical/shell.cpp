// The shell rules: radial Kronrod sums along directions, evaluated a block of directions at
// a time, and the repetitions with independent rotations.
#include "spherical/shell.hpp"

#include <cmath>

#include "common/estimators.hpp"
#include "common/host_services.hpp"
#include "common/kernels.hpp"
#include "common/student_widening.hpp"
#include "common/types.hpp"
#include "spherical/batch.hpp"
#include "spherical/kronrod_table.hpp"
#include "spherical/sphere.hpp"

namespace velquad::spherical {
namespace {

// The radial nodes of a shell in evaluation order: the centre, then the pairs
// c - hl x_i, c + hl x_i for i = 1..m.
struct RadialNodes {
  double c, hl;
  int m;
  explicit RadialNodes(const Shell& s)
      : c((s.rlo + s.rhi) / 2), hl((s.rhi - s.rlo) / 2), m(s.order) {}
  int count() const { return 2 * m + 1; }
  double radius(int p) const {
    if (p == 0) return c;
    const int i = (p + 1) / 2;
    const double x = kRadialNodes[m - 1][i];
    return p % 2 == 1 ? c - hl * x : c + hl * x;
  }
};

void add_radial_points(const RadialNodes& nodes, int n, const double* direct,
                       PointBatch& batch) {
  for (int p = 0; p < nodes.count(); ++p) {
    const double r = nodes.radius(p);
    double* x = batch.add();
    for (int i = 0; i < n; ++i) x[i] = r * direct[i];
  }
}

// |radius|^(n-1) by repeated squaring: exact to a few ulps, and while it is a normal number
// the products with it are the values the logarithms would give, more accurately.
double radial_power(int n, double radius) {
  return n == 1 ? 1.0 : int_power(std::fabs(radius), n - 1);  // r^0 is 1, also at r = 0
}

// Kronrod and Gauss sums of one direction's values weighted by r^(n-1) (the values as
// rscale leaves them), in one pass over each node's values; radval, per-component errors in
// errs, gauss as scratch. Returns the largest error of the first tested components.
double radial_sums(const RadialNodes& nodes, int n, int numfun, int tested, double* values,
                   double* radval, double* errs, double* gauss) {
  const int m = nodes.m;
  const auto& wk = kKronrodWeights[m - 1];
  const auto& wg = kGaussWeights[m - 1];
  for (int j = 0; j < numfun; ++j) radval[j] = gauss[j] = 0;
  for (int p = 0; p < nodes.count(); ++p) {
    const double* v = values + p * numfun;
    double power = radial_power(n, nodes.radius(p));
    if (!std::isnormal(power)) {
      rscale(n, nodes.radius(p), numfun, values + p * numfun);
      power = 1;
    }
    const int i = (p + 1) / 2;
    const double k = wk[i];
    update(numfun, v, radval, [k, power](double s, double x) { return s + k * (x * power); });
    if (i % 2 == 0 && (i > 0 || m % 2 == 1)) {
      const double g = wg[i];
      update(numfun, v, gauss, [g, power](double s, double x) { return s + g * (x * power); });
    }
  }
  double direrr = 0;
  for (int j = 0; j < numfun; ++j) {
    radval[j] *= nodes.hl;
    errs[j] = std::fabs(radval[j] - nodes.hl * gauss[j]) / m;
    if (j < tested && errs[j] > direrr) direrr = errs[j];
  }
  return direrr;
}

double norran() { return norran_(); }

// Weights of the directions gathered in the open block.
struct PendingDirections {
  double weight[kMaxBlock];
  int count = 0;
};

}  // namespace

void rscale(int n, double radius, int numfun, double* values) {
  const double power = radial_power(n, radius);
  if (std::isnormal(power)) {
    if (n > 1) scale(numfun, power, values);
    return;
  }
  // A power that overflows or underflows on its own meets each value in logarithms.
  const double lr = (n - 1) * std::log(std::fabs(radius));
  for (int j = 0; j < numfun; ++j) {
    if (values[j] == 0) continue;
    const double scaled = std::exp(std::log(std::fabs(values[j])) + lr);
    values[j] = values[j] < 0 ? -scaled : scaled;
  }
}

void krnrdr(const Shell& shell, const double* direct, const BlockIntegrand& f, double* radval,
            double& direrr, double* radwrk) {
  const RadialNodes nodes(shell);
  PointBatch batch(f);
  add_radial_points(nodes, f.n, direct, batch);
  double* values = batch.evaluate();
  direrr = radial_sums(nodes, f.n, f.numfun, tested_count(f), values, radval, radwrk,
                       radwrk + f.numfun);
}

void rnsprl(const Shell& shell, int ideg, const BlockIntegrand& f, double& direrr,
            const ShellWork& w) {
  const int n = f.n, numfun = f.numfun;
  const SphericalRule rule = make_rule(n, ideg);
  direrr = 0;
  for (int j = 0; j < numfun; ++j) w.sphsum[j] = 0;
  if (rule.ideg <= 1) {
    double ss = 0;
    for (int i = 0; i < n; ++i) {
      w.dirmat[i] = norran_();
      ss += w.dirmat[i] * w.dirmat[i];
    }
    const double norm = std::sqrt(ss);
    for (int i = 0; i < n; ++i) w.dirmat[i] /= norm;
  } else {
    random_simplex(n, w.dirmat, w.direct, norran);
  }
  const RadialNodes nodes(shell);
  const int per_direction = nodes.count();
  PointBatch batch(f);
  PendingDirections pending;
  int done = 0;
  // Evaluates the open block and adds its directions in order, as one-point evaluation would.
  auto flush = [&] {
    double* values = batch.evaluate();
    for (int d = 0; d < pending.count; ++d) {
      const double e = radial_sums(nodes, n, numfun, tested_count(f),
                                   values + d * per_direction * numfun,
                                   w.radval, w.radwrk, w.radwrk + numfun);
      add_scaled(numfun, pending.weight[d], w.radval, w.sphsum);
      ++done;
      direrr += (e - direrr) / done;
    }
    batch.clear();
    pending.count = 0;
  };
  for_each_direction(rule, w.dirmat, w.direct, [&](const double* direction, double weight) {
    if (!batch.fits(per_direction)) flush();
    add_radial_points(nodes, n, direction, batch);
    pending.weight[pending.count++] = weight;
  });
  flush();
}

void rnspmx(const ShellRequest& req, const BlockIntegrand& f, double* shlval, double* shlerr,
            double& raderr, double& spherr, const ShellWork& w) {
  const int n = f.n, numfun = f.numfun;
  if (n == 1) {
    // The sphere is the two points -1 and +1: no randomness, no spherical error.
    const RadialNodes nodes(req.shell);
    PointBatch batch(f);
    const double directions[2] = {-1.0, 1.0};
    for (double d : directions) add_radial_points(nodes, 1, &d, batch);
    double* values = batch.evaluate();
    for (int j = 0; j < numfun; ++j) shlval[j] = shlerr[j] = 0;
    raderr = 0;
    for (int d = 0; d < 2; ++d) {
      const double e = radial_sums(nodes, 1, numfun, tested_count(f),
                                   values + d * nodes.count() * numfun,
                                   w.radval, w.radwrk, w.radwrk + numfun);
      for (int j = 0; j < numfun; ++j) {
        shlval[j] += w.radval[j];
        shlerr[j] += w.radwrk[j];
      }
      raderr += e;
    }
    spherr = 0;
    return;
  }
  const double surf = surface_area(n);
  double* old_val = w.radwrk + 2 * numfun + n;
  double* old_err = old_val + numfun;
  if (req.accum != 0)
    for (int j = 0; j < numfun; ++j) {
      old_val[j] = shlval[j];
      old_err[j] = shlerr[j];
    }
  RunningMean repetitions(shlval, shlerr, numfun);
  repetitions.clear();
  raderr = 0;
  for (int l = 1; l <= req.nsampl; ++l) {
    double direrr = 0;
    rnsprl(req.shell, req.ideg, f, direrr, w);
    raderr += (surf * direrr - raderr) / l;
    repetitions.next();
    for (int j = 0; j < numfun; ++j) repetitions.take(j, surf * w.sphsum[j]);
  }
  // The standard error of so few repetitions, widened for their degrees of freedom so that
  // three of them cover what three normal ones do (common/student_widening.hpp); a single
  // repetition's error is its magnitude, which has no spread to widen.
  const double widening = req.nsampl >= 2 ? student_widening(req.nsampl - 1) : 1.0;
  spherr = 0;
  for (int j = 0; j < numfun; ++j) {
    shlerr[j] = widening * std::sqrt(shlerr[j]);
    if (req.accum != 0) merge_estimate(old_val[j], old_err[j], shlval[j], shlerr[j]);
    if (j < tested_count(f) && shlerr[j] > spherr) spherr = shlerr[j];
  }
}

}  // namespace velquad::spherical
