// Chooses transformation codes and tail deltas, probing the posterior along the factor.
#include "transform/select.hpp"

#include <cmath>
#include <cstdio>

#include "common/host_services.hpp"
#include "transform/modcov.hpp"

namespace velquad::transform {
namespace {

constexpr int kNormalCode = 30;
constexpr int kWeightedNormalCode = -30;  // normal weight already in the method's rule
constexpr int kProbeControl = 20;         // NUMTRN that asks for the delta search

// Probe step S (close to sqrt(2.5)) and level C = 2 ln(1 + S^2/3), the fall of the
// t_3 log density between 0 and S: a t_3 posterior gives a delta of exactly 1.
constexpr double kStep = 1.5811388;
constexpr double kLevel = 1.2122715725462454;
constexpr double kTolDivisor = 1000;
// Without these bounds an improper tail would double T, or refine it, forever.
constexpr int kMaxDoublings = 60;
constexpr int kMaxRefinements = 200;
// A support that still ends inside 2^-60 S of the mode after this many halvings ends at it.
constexpr int kMaxHalvings = 60;
constexpr int kShapes = 10;  // entries 1..9: t codes 1..9; entry 10: normal

int initial_code(int i, int method, int numtrn) {
  if (method >= 30) return kWeightedNormalCode;
  if (method >= 20 || numtrn <= 0) return 0;
  if (numtrn <= 9) return numtrn + i - 1;
  return kNormalCode;
}

// Scales every row of l so that L L^T becomes the scale of a t_numtrn with that covariance.
void scale_for_student(int n, double* l, int numtrn) {
  double f = std::sqrt(static_cast<double>(numtrn + n) / numtrn);
  for (int k = 0; k < packed_size(n); ++k) l[k] = l[k] * f;
}

// Log posterior along column i of l: the point of z with z_i = zi only, mapped with
// identity codes, unit deltas and no sequential scaling.
struct Ray {
  int n;
  const double* l;
  const double* mu;
  LogDensity logpst;
  int i;
  double at(double zi) const {
    double y[kMaxDim];
    for (int k = 1; k <= n; ++k)
      y[k - 1] = k < i ? mu[k - 1] : mu[k - 1] + l[packed_at(k, i)] * zi;
    return logpst(y);
  }
};

// Stops with what happened along one tail of variable i, and why it matters.
[[noreturn]] void tail_fails(const char* what, int i, double sigma, const char* why) {
  char message[320];
  std::snprintf(message, sizeof message, "%s along the %s tail of variable %d (.par[%d]): %s",
                what, sigma < 0 ? "lower" : "upper", i, i, why);
  host::fail(message);
}

[[noreturn]] void improper(int i, double sigma) {
  tail_fails("log posterior does not fall", i, sigma, "is the posterior improper?");
}

[[noreturn]] void support_ends_at_mode(int i, double sigma) {
  tail_fails("the support of the posterior ends at the mode", i, sigma,
             "the mode must lie inside the support, not on its boundary");
}

// Scale T* of one tail: the root of H(T) = logpst(mu + sigma S T col) - f0 + C, or where
// the support ends if the density stops before it has fallen by C.
double tail_scale(const Ray& ray, double sigma, double f0) {
  bool zero = false;  // whether the latest point has zero density
  auto h = [&](double t) {
    const double v = ray.at(sigma * kStep * t);
    zero = is_zero_density(v);
    return v - f0 + kLevel;
  };
  double tp = 0, hp = kLevel, t = 1;
  double ht = h(t);
  for (int doublings = 0; ht > 0; ++doublings) {  // a NaN ends the bracket too
    if (doublings == kMaxDoublings) improper(ray.i, sigma);
    tp = t;
    hp = ht;
    t = 2 * t;
    ht = h(t);
  }
  // Beyond the support H is about -1e300, which would pull the secant onto the inner end:
  // bisect instead until a point inside has fallen by C (the regula falsi takes over) or
  // the bracket is within the tolerance of where the support ends (the inner end is T*).
  bool outer_zero = zero;
  for (int halvings = 0; outer_zero; ++halvings) {
    if (t - tp <= tp / kTolDivisor) return tp;
    if (halvings == kMaxHalvings) support_ends_at_mode(ray.i, sigma);
    const double tm = (tp + t) / 2;
    const double hm = h(tm);
    if (hm > 0) {
      tp = tm;
      hp = hm;
    } else {
      t = tm;
      ht = hm;
      outer_zero = zero;
    }
  }
  // Pegasus regula falsi; after kMaxRefinements steps the latest estimate is taken.
  double tn = t;
  for (int step = 0; step < kMaxRefinements; ++step) {
    tn = t - (t - tp) * ht / (ht - hp);
    if (!(std::fabs(t - tn) > tn / kTolDivisor)) break;  // also stops on a NaN
    double hn = h(tn);
    if (hn * ht < 0) {
      tp = t;
      hp = ht;
    } else {
      hp = hp * ht / (ht + hn);
    }
    t = tn;
    ht = hn;
  }
  return tn;
}

// The t code (1..9) or normal code whose log density falls like the posterior at one
// and two scales out; ties keep the heavier tail.
int tail_shape(const Ray& ray, double sigma, double scale, double f0) {
  const double v1 = ray.at(sigma * scale);
  const double v2 = ray.at(2 * sigma * scale);
  // A tail that ends within two scales is lighter than any t tail; its fall of about 1e300
  // would otherwise tie every shape and pick the heaviest.
  if (is_zero_density(v1) || is_zero_density(v2)) return kNormalCode;
  double g1 = f0 - v1;
  double g2 = f0 - v2;
  int best = 0;
  double best_error = 0;
  for (int k = 1; k <= kShapes; ++k) {
    double a = (k + 1) / 2.0 * std::log(1 + 1.0 / k);  // fall of t_k from 0 to 1
    double b = (k + 1) / 2.0 * std::log(1 + 4.0 / k);  // and from 0 to 2
    double e = std::fmax(std::fabs(a - g1), std::fabs(b - g2));
    if (k == 1 || e < best_error) {
      best = k;
      best_error = e;
    }
  }
  return best == kShapes ? kNormalCode : best;
}

// A factor with a zero pivot comes from a Hessian that is not negative definite; probing
// along its zero column would find no fall and blame the wrong variable as improper.
void require_definite(int n, const double* l) {
  bool degenerate = false;
  for (int i = 1; i <= n; ++i)
    if (!(l[packed_diag(i)] > 0)) degenerate = true;
  if (!degenerate) return;
  const HessianCheck check = last_hessian_check();
  char where[160] = "";
  if (check.variable > 0 && check.alone)
    std::snprintf(where, sizeof where,
                  ": it does not curve downwards along variable %d (.par[%d])", check.variable,
                  check.variable);
  else if (check.variable > 0)
    std::snprintf(where, sizeof where,
                  ": it does not curve downwards in a direction that combines variable %d "
                  "(.par[%d]) with the variables before it",
                  check.variable, check.variable);
  char message[320];
  std::snprintf(message, sizeof message,
                "the Hessian of the log posterior at the mode is not negative definite%s; "
                "is the mode a maximum?",
                where);
  host::fail(message);
}

void search_deltas(int n, const double* l, const double* mu, double* delta, int* types,
                   LogDensity logpst, int method) {
  require_definite(n, l);
  double f0 = logpst(mu);
  for (int i = 1; i <= n; ++i) {
    Ray ray{n, l, mu, logpst, i};
    for (int side = 0; side < 2; ++side) {
      double sigma = side == 0 ? -1.0 : 1.0;
      double scale = tail_scale(ray, sigma, f0);
      delta[2 * (i - 1) + side] = scale;
      if (method <= 19) types[2 * (i - 1) + side] = tail_shape(ray, sigma, scale, f0);
    }
  }
}

}  // namespace

void transf(int n, double* l, const double* mu, double* delta, int* types, LogDensity logpst,
            int method, int numtrn) {
  for (int i = 1; i <= n; ++i) {
    int code = initial_code(i, method, numtrn);
    types[2 * (i - 1)] = types[2 * (i - 1) + 1] = code;
    delta[2 * (i - 1)] = delta[2 * (i - 1) + 1] = 1.0;
  }
  if (method <= 19 && numtrn >= 1 && numtrn <= 9) scale_for_student(n, l, numtrn);
  if (numtrn == kProbeControl) search_deltas(n, l, mu, delta, types, logpst, method);
}

}  // namespace velquad::transform
