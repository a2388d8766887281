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

// The point of z with z_i = zi only along column i of l, mapped with identity codes, unit
// deltas and no sequential scaling.
struct Ray {
  int n;
  const double* l;
  const double* mu;
  int i;
  void point(double zi, double* y) const {
    for (int k = 1; k <= n; ++k)
      y[k - 1] = k < i ? mu[k - 1] : mu[k - 1] + l[packed_at(k, i)] * zi;
  }
};

// Stops with what happened along one tail of variable i, and why it matters.
[[noreturn]] void tail_fails(const char* what, int i, double sigma, const char* why) {
  char message[320];
  std::snprintf(message, sizeof message, "%s along the %s tail of variable %d (.par[%d]): %s",
                what, sigma < 0 ? "lower" : "upper", i, i, why);
  host::fail(message);
}

// The t code (1..9) or normal code whose log density falls like the posterior at one
// and two scales out (v1, v2); ties keep the heavier tail.
int tail_shape(double v1, double v2, double f0) {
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

// The search along one tail as a sequence of probes, so that every tail can take its next
// probe in the same block: wanted() gives the probes' z_i values (none once done), take()
// their values. The scale T* is the root of H(T) = logpst(mu + sigma S T col) - f0 + C, or
// where the support ends if the density stops before it has fallen by C; for the
// unit-cube methods the shape at T* and 2 T* then chooses the code.
struct Tail {
  enum class Phase { bracket, halve, refine, shape, done };
  enum class Failure { none, improper, support_at_mode };
  Ray ray{};
  double sigma = 0;
  bool shape_wanted = false;
  double f0 = 0;
  Phase phase = Phase::bracket;
  Failure failure = Failure::none;
  int steps = 0;  // doublings, halvings or refinements so far in the phase
  double tp = 0, hp = kLevel, t = 1, ht = 0, tn = 0, tm = 0;
  bool zero = false;  // whether the latest point has zero density
  double scale = 1;
  int code = 0;

  Tail() = default;
  Tail(const Ray& r, double s, bool shape) : ray(r), sigma(s), shape_wanted(shape) {}

  int wanted(double* z) const {
    switch (phase) {
      case Phase::bracket: z[0] = sigma * kStep * t; return 1;
      case Phase::halve: z[0] = sigma * kStep * tm; return 1;
      case Phase::refine: z[0] = sigma * kStep * tn; return 1;
      case Phase::shape:
        z[0] = sigma * scale;
        z[1] = 2 * sigma * scale;
        return 2;
      case Phase::done: return 0;
    }
    return 0;
  }

  double fall(double v) {
    zero = is_zero_density(v);
    return v - f0 + kLevel;
  }

  void take(const double* v) {
    switch (phase) {
      case Phase::bracket: {
        ht = fall(v[0]);
        if (ht > 0) {  // a NaN ends the bracket too
          if (steps == kMaxDoublings) return fail(Failure::improper);
          tp = t;
          hp = ht;
          t = 2 * t;
          ++steps;
          return;
        }
        steps = 0;
        return halve(zero);
      }
      case Phase::halve: {
        const double hm = fall(v[0]);
        bool outer_zero = true;
        if (hm > 0) {
          tp = tm;
          hp = hm;
        } else {
          t = tm;
          ht = hm;
          outer_zero = zero;
        }
        ++steps;
        return halve(outer_zero);
      }
      case Phase::refine: {
        const double hn = fall(v[0]);
        if (hn * ht < 0) {
          tp = t;
          hp = ht;
        } else {
          hp = hp * ht / (ht + hn);
        }
        t = tn;
        ht = hn;
        ++steps;
        return refine();
      }
      case Phase::shape:
        code = tail_shape(v[0], v[1], f0);
        phase = Phase::done;
        return;
      case Phase::done: return;
    }
  }

  // Beyond the support H is about -1e300, which would pull the secant onto the inner end:
  // bisect instead until a point inside has fallen by C (the regula falsi takes over) or
  // the bracket is within the tolerance of where the support ends (the inner end is T*).
  void halve(bool outer_zero) {
    if (!outer_zero) {
      phase = Phase::refine;
      steps = 0;
      tn = t;
      return refine();
    }
    if (t - tp <= tp / kTolDivisor) return finish(tp);
    if (steps == kMaxHalvings) return fail(Failure::support_at_mode);
    phase = Phase::halve;
    tm = (tp + t) / 2;
  }

  // Pegasus regula falsi; after kMaxRefinements steps the latest estimate is taken.
  void refine() {
    if (steps == kMaxRefinements) return finish(tn);
    tn = t - (t - tp) * ht / (ht - hp);
    if (!(std::fabs(t - tn) > tn / kTolDivisor)) return finish(tn);  // also stops on a NaN
  }

  void finish(double tail_scale) {
    scale = tail_scale;
    phase = shape_wanted ? Phase::shape : Phase::done;
  }

  void fail(Failure f) {
    failure = f;
    phase = Phase::done;
  }

  [[noreturn]] void raise() const {
    if (failure == Failure::improper)
      tail_fails("log posterior does not fall", ray.i, sigma, "is the posterior improper?");
    tail_fails("the support of the posterior ends at the mode", ray.i, sigma,
               "the mode must lie inside the support, not on its boundary");
  }
};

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

// Probes of every tail, library-wide so that the set-up allocates nothing: at most two per
// tail and the mode.
double probe_points[(4 * kMaxDim + 1) * kMaxDim];
double probe_values[4 * kMaxDim + 1];
Tail tails[2 * kMaxDim];

// One point at a time (a direct caller's routine) every tail runs to its end in turn, lower
// before upper, variable after variable; with a block routine all tails advance together,
// one block per step, the mode in the first. Each tail sees the same probes either way. A
// failing tail stops the search when it is the first, in that order, to fail.
void search_deltas(int n, const double* l, const double* mu, double* delta, int* types,
                   const BlockDensity& logpst, int method) {
  require_definite(n, l);
  const int count = 2 * n;
  for (int i = 1; i <= n; ++i)
    for (int side = 0; side < 2; ++side)
      tails[2 * (i - 1) + side] = Tail(Ray{n, l, mu, i}, side == 0 ? -1.0 : 1.0, method <= 19);
  double z[2];
  if (!logpst.batched()) {
    const double f0 = logpst(mu);
    for (int k = 0; k < count; ++k) {
      Tail& tail = tails[k];
      tail.f0 = f0;
      for (int m; (m = tail.wanted(z)) > 0;) {
        double v[2];
        for (int p = 0; p < m; ++p) {
          tail.ray.point(z[p], probe_points);
          v[p] = logpst(probe_points);
        }
        tail.take(v);
      }
      if (tail.failure != Tail::Failure::none) tail.raise();
    }
  } else {
    bool first = true;
    for (;;) {
      int points = 0;
      if (first) {
        for (int k = 0; k < n; ++k) probe_points[k] = mu[k];
        points = 1;
      }
      for (int k = 0; k < count; ++k) {
        const int m = tails[k].wanted(z);
        for (int p = 0; p < m; ++p) tails[k].ray.point(z[p], probe_points + (points++) * n);
      }
      if (points == (first ? 1 : 0)) break;
      logpst(n, points, probe_points, probe_values);
      int at = 0;
      if (first) {
        for (int k = 0; k < count; ++k) tails[k].f0 = probe_values[0];
        at = 1;
        first = false;
      }
      for (int k = 0; k < count; ++k) {
        const int m = tails[k].wanted(z);
        if (m == 0) continue;
        tails[k].take(probe_values + at);
        at += m;
      }
    }
    for (int k = 0; k < count; ++k)
      if (tails[k].failure != Tail::Failure::none) tails[k].raise();
  }
  for (int k = 0; k < count; ++k) {
    delta[k] = tails[k].scale;
    if (method <= 19) types[k] = tails[k].code;
  }
}

}  // namespace

void transf(int n, double* l, const double* mu, double* delta, int* types,
            const BlockDensity& logpst, int method, int numtrn) {
  for (int i = 1; i <= n; ++i) {
    int code = initial_code(i, method, numtrn);
    types[2 * (i - 1)] = types[2 * (i - 1) + 1] = code;
    delta[2 * (i - 1)] = delta[2 * (i - 1) + 1] = 1.0;
  }
  if (method <= 19 && numtrn >= 1 && numtrn <= 9) scale_for_student(n, l, numtrn);
  if (numtrn == kProbeControl) search_deltas(n, l, mu, delta, types, logpst, method);
}

}  // namespace velquad::transform
