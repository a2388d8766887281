// Radial tail integrals: tail probabilities, exact truncated radius samplers and the
// importance-sampling estimate over simplex vertices.
#include "spherical/tail.hpp"

#include <cmath>
#include "common/weight_tail.hpp"

#include "common/estimators.hpp"
#include "common/host_services.hpp"
#include "common/ratio.hpp"
#include "common/student_widening.hpp"
#include "spherical/batch.hpp"
#include "spherical/shell.hpp"
#include "spherical/sphere.hpp"
#include "spherical/state.hpp"
#include "transform/normal.hpp"

namespace velquad::spherical {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kLogSqrt2Pi = 0.9189385332046728;
constexpr double kLogSqrt2OverPi = -0.22579135264472744;
constexpr int kMaxDimT = 20;  // above this the reference is the normal

// Phi(-r) / phi(r), the Mills ratio: directly while Phi(-r) has full relative accuracy, by
// its continued fraction further out, where Phi(-r) itself underflows.
double mills_ratio(double r) {
  if (r < 5) return transform::phi(-r) * 2.506628274631001 * std::exp(r * r / 2);
  double t = r;
  for (int k = 200; k >= 1; --k) t = r + k / t;
  return 1 / t;
}

double norran() { return norran_(); }

}  // namespace

int& tail_nu() { return spherical_state().tail.nu; }

double sttail(int nu, double t) {
  if (nu == 1) return (1 - 2 * std::atan(t) / kPi) / 2;
  if (nu == 2) return (1 - t / std::sqrt(t * t + 2)) / 2;
  const double theta = 1 / (1 + t * t / nu);
  double f = 1;
  if (nu >= 4) {
    f = 1 + theta * (nu - 3) / (nu - 2);
    for (int k = nu - 4; k >= 2; k -= 2) f = 1 + f * theta * (k - 1) / k;
  }
  if (nu % 2 == 0) return (1 - f * t / std::sqrt(t * t + nu)) / 2;
  const double rt = t / std::sqrt(static_cast<double>(nu));
  return (1 - 2 * (std::atan(rt) + theta * rt * f) / kPi) / 2;
}

double fdtail(int n, int nu, double r) {
  if (r <= 0) return 1;
  if (n == 1) return 2 * sttail(nu, r);
  const double a = r * r / nu;
  const double d = a / (1 + a);
  if (n == 2) return 1 / int_power(std::sqrt(1 + a), nu);
  double e = 1;
  if (n > 3) {
    e = 1 + d * (nu + n - 4) / (n - 2);
    int f = n + nu - 6;
    for (int k = n - 4; k >= 2; k -= 2, f -= 2) e = 1 + d * e * f / k;
  }
  const double q = int_power(std::sqrt(d / a), nu) * e;
  if (n % 2 == 0) return q;
  double g = nu % 2 == 1 ? 1 / kPi : 0.5;
  if (nu >= 3) {
    g *= static_cast<double>(nu - 1) / (nu - 2);
    for (int c = 0, k = nu - 3; c < (nu - 3) / 2; ++c, k -= 2)
      g *= static_cast<double>(k) / (k - 1);
  }
  return 2 * (sttail(nu, r) + std::sqrt(d) * g * q);
}

double lctail(int n, double r) {
  if (r <= 0) return 0;
  const double r2 = r * r;
  double e = 1;
  if (n > 3) {
    e = 1 + r2 / (n - 2);
    for (int i = 0; i < (n - 4) / 2; ++i) e = 1 + r2 * e / (n - 2 * i - 4);
  }
  if (n % 2 == 0) return std::log(e) - r2 / 2;
  // Odd n: P = 2 Phi(-r) + sqrt(2/pi) r exp(-r^2/2) e, the second term absent for n = 1;
  // with 2 Phi(-r) = sqrt(2/pi) exp(-r^2/2) M(r) the exponential comes out of the log.
  const double polynomial = n == 1 ? 0.0 : r * e;
  return kLogSqrt2OverPi - r2 / 2 + std::log(polynomial + mills_ratio(r));
}

namespace {

// Ratio of uniforms on the truncated tail: u uniform under the bound of sqrt(h), x = v / u,
// draws below the radius rejected (which keeps the truncated density exact), and accepted
// when u^2 <= h(x), as the caller's test of (u, x^2) says in logarithms.
template <class Accepts>
double ratio_of_uniforms(const RouBounds& b, double radius, Accepts accepts) {
  for (;;) {
    const double u1 = uniran_();
    const double u2 = uniran_();
    const double u = u1 * b.umax;
    const double x = u2 * b.vmax / u;
    if (x < radius) continue;
    if (accepts(u, x * x)) return x;
  }
}

}  // namespace

double ctfdrn(int n, int nu, double radius) {
  RouBounds& b = spherical_state().tail.t_bounds;
  if (b.n != n || b.nu != nu || b.radius != radius) {
    const double c0 = static_cast<double>(nu) * (n + 1) / (nu - 1);
    const double c = c0 > radius * radius ? c0 : radius * radius;
    b.vmax = std::exp((n + 1) * std::log(c) / 4 - (n + nu) * std::log(1 + c / nu) / 4);
    if (n == 1 && radius <= 0) {
      b.umax = 1;
    } else {
      const double t0 = static_cast<double>(nu) * (n - 1) / (nu + 1);
      const double t = t0 > radius * radius ? t0 : radius * radius;
      b.umax = std::exp((n - 1) * std::log(t) / 4 - (n + nu) * std::log(1 + t / nu) / 4);
    }
    b.n = n;
    b.nu = nu;
    b.radius = radius;
  }
  return ratio_of_uniforms(b, radius, [n, nu](double u, double x2) {
    const double lhs = 4 * std::log(u) + (nu + 1) * std::log(1 + x2 / nu);
    const double rhs = n == 1 ? 0.0 : (n - 1) * std::log(x2 / (1 + x2 / nu));
    return lhs <= rhs;
  });
}

double ctchrn(int n, double radius) {
  const double r2 = radius * radius;
  if (r2 > 2.0 * (n + 1)) {
    // Far out the rectangle's acceptance falls like 1/R^2. There y = (x^2 - R^2)/2 has a
    // density (R^2 + 2y)^((n-2)/2) exp(-y), bounded by an exponential: draw y from it and
    // keep it with the ratio (at most 1), which is exact and accepts most draws.
    const double rate = n >= 2 ? 1 - (n - 2) / r2 : 1.0;
    for (;;) {
      const double u1 = uniran_();
      const double u2 = uniran_();
      const double y = -std::log(u1) / rate;
      const double t = 2 * y / r2;
      const double log_keep = n >= 2 ? ((n - 2) / 2.0) * std::log1p(t) - (n - 2) * y / r2
                                     : -0.5 * std::log1p(t);
      if (std::log(u2) <= log_keep) return std::sqrt(r2 + 2 * y);
    }
  }
  RouBounds& b = spherical_state().tail.normal_bounds;
  if (b.n != n || b.radius != radius) {
    const double c = radius * radius > n + 1 ? radius * radius : n + 1;
    b.vmax = std::exp((n + 1) * std::log(c) / 4 - c / 4);
    if (n == 1 && radius <= 0) {
      b.umax = 1;
    } else {
      const double f = radius * radius > n - 1 ? radius * radius : n - 1;
      b.umax = std::exp((n - 1) * std::log(f) / 4 - f / 4);
    }
    b.n = n;
    b.radius = radius;
  }
  return ratio_of_uniforms(b, radius, [n](double u, double x2) {
    const double rhs = n == 1 ? 0.0 : (n - 1) * std::log(x2);
    return 4 * std::log(u) + x2 <= rhs;
  });
}

void tailnt(const TailRequest& req, const BlockIntegrand& f, double* tlval, double* tlerr,
            double& tailer, int& neval, double* dirmat, double* twork) {
  const int n = f.n, numfun = f.numfun, nu = tail_nu();
  const bool t_reference = n <= kMaxDimT;
  double tailc;
  if (t_reference) {
    const double p = fdtail(n, nu, req.radius);
    const double log_d = (n / 2.0) * std::log(nu / 2.0) + std::lgamma(nu / 2.0) -
                         std::lgamma((nu + n) / 2.0);
    tailc = std::log(p / (n + 1)) + log_d + n * kLogSqrt2Pi;
  } else {
    tailc = lctail(n, req.radius) - std::log(static_cast<double>(n + 1)) + n * kLogSqrt2Pi;
  }
  double* sum = twork + n;
  double* old_val = twork + n + 2 * numfun;
  double* old_err = old_val + numfun;
  if (req.accum != 0)
    for (int j = 0; j < numfun; ++j) {
      old_val[j] = tlval[j];
      old_err[j] = tlerr[j];
    }
  double old_cov[kMaxComponents];
  double* cov = numfun <= kMaxComponents ? req.cov : nullptr;
  if (req.accum != 0 && cov != nullptr)
    for (int j = 0; j < numfun; ++j) old_cov[j] = cov[j];
  // The sums of the constant's weights and of their squares, for the effective sample size.
  double weight_sum = 0, weight_squares = 0;
  RunningMean samples(tlval, tlerr, numfun);
  samples.track_constant(cov);
  samples.clear();
  const int its = req.nsampl > 3 ? req.nsampl : 3;
  const int vertices = n + 1;
  PointBatch batch(f);
  double log_weight[kMaxBlock];
  int pending = 0;
  auto flush = [&] {
    const double* values = batch.evaluate();
    for (int s = 0; s < pending; ++s) {
      for (int j = 0; j < numfun; ++j) sum[j] = 0;
      for (int k = 0; k < vertices; ++k) {
        const double* v = values + (s * vertices + k) * numfun;
        for (int j = 0; j < numfun; ++j) sum[j] += v[j];
      }
      samples.next();
      for (int j = 0; j < numfun; ++j) {
        double sj = sum[j];
        if (sj != 0) {
          const double w = std::exp(log_weight[s] + std::log(std::fabs(sj)));
          sj = sj < 0 ? -w : w;
        }
        if (j == 0) {
          weight_tail_add(sample_weights(), sj);
          weight_sum += std::fabs(sj);
          weight_squares += sj * sj;
        }
        samples.take(j, sj);
      }
    }
    batch.clear();
    pending = 0;
  };
  for (int l = 1; l <= its; ++l) {
    if (!batch.fits(vertices)) flush();
    double r;
    if (t_reference) {
      r = ctfdrn(n, nu, req.radius);
      log_weight[pending] = tailc + ((nu + n) / 2.0) * std::log(1 + r * r / nu);
    } else {
      r = ctchrn(n, req.radius);
      log_weight[pending] = tailc + r * r / 2;
    }
    random_simplex(n, dirmat, twork, norran);
    for (int k = 0; k < vertices; ++k) {
      double* x = batch.add();
      for (int i = 0; i < n; ++i) x[i] = r * dirmat[k * n + i];
    }
    ++pending;
  }
  flush();
  neval = vertices * its;
  // A standard error from so few samples, of which the few largest weights carry the most,
  // is itself uncertain: widened like one of as many degrees of freedom as the samples are
  // effectively (ESS - 1, at least 1), so that three of them cover what three normal ones
  // do. On a curved posterior whose mass reaches far into the tail, 40 samples counted as 3.
  const double ess = weight_squares > 0 ? weight_sum * weight_sum / weight_squares : its;
  const int df = ess >= 2 ? static_cast<int>(ess) - 1 : 1;
  const double widening = student_widening(df);
  tailer = 0;
  double w0 = 1;
  for (int j = 0; j < numfun; ++j) {
    tlerr[j] = widening * std::sqrt(tlerr[j]);
    if (cov != nullptr) cov[j] *= widening * widening;
    if (req.accum != 0) {
      const double w = merge_weight(old_err[j], tlerr[j]);
      if (j == 0) w0 = w;
      if (cov != nullptr) cov[j] = merged_covariance(w, w0, old_cov[j], cov[j]);
      merge_estimate(old_val[j], old_err[j], tlval[j], tlerr[j]);
    }
    if (j < tested_count(f) && tlerr[j] > tailer) tailer = tlerr[j];
  }
}

}  // namespace velquad::spherical
