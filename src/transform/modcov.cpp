// Log posterior maximum and modal covariance by extrapolated central differences, with what
// the differences show about the mode: the support, the smoothness and the gradient.
//
// Every point of the differences is known before any value is, so the points are laid out
// first (the stencil) and go to the log posterior as blocks, which a vectorised closure
// evaluates in one call each; the entries are then formed from the values in the order and
// with the arithmetic of one point at a time, so the results are the same bit for bit.
#include "transform/modcov.hpp"

#include <cmath>
#include <cstdio>
#include <initializer_list>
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
// An offered Hessian is taken unless a diagonal entry differs from the short-step one by
// more than ten times the short steps' rounding (64 eps max(|f0|, 1) / h^2).
constexpr double kOfferRounding = 64;
constexpr double kOfferBeyond = 10;
// A Newton step longer than this, in modal standard deviations, leaves the mode elsewhere.
constexpr double kModeTolerance = 0.05;

constexpr double kEps = std::numeric_limits<double>::epsilon();

// A NaN coordinate also gets the minimum step, since the comparison fails.
double step(double xi) {
  double h = kRelStep * std::fabs(xi);
  return (h >= kMinStep) ? h : kMinStep;
}

HessianCheck hessian_check;
double gradient[kMaxDim];  // of the log posterior at the mode, from the same differences
bool mode_check = false;

struct Offer {
  int n = 0;
  const double* hessian = nullptr;
  bool taken = false;
};
Offer offer;

// One point of the differences: x with coordinate i set to xi and j to xj (-1: none).
struct Move {
  int i, j;
  double xi, xj;
};

// The points of one estimate in evaluation order, and their values. Library-wide, so that
// the set-up allocates nothing: at_mode points at x itself, then for each row i the pairs
// (i, j < i) at full steps (-,-), (-,+), (+,+), (+,-) and half steps likewise, then the
// diagonal at -h, +h, -h/2, +h/2.
constexpr int kMaxMoves = 2 + 4 * kMaxDim * kMaxDim;
struct Stencil {
  Move moves[kMaxMoves];
  double values[kMaxMoves];
  int count = 0;
};
Stencil stencil;
double block_points[kMaxBlock * kMaxDim];

void add(Stencil& s, int i, double xi, int j, double xj) {
  s.moves[s.count++] = Move{i, j, xi, xj};
}

void add_pure(Stencil& s, const double* x, int i, double hi) {
  const double xi = x[i];
  add(s, i, xi - hi, -1, 0);
  add(s, i, xi + hi, -1, 0);
  add(s, i, xi - hi / 2, -1, 0);
  add(s, i, xi + hi / 2, -1, 0);
}

void add_mixed(Stencil& s, const double* x, int i, double hi, int j, double hj) {
  const double xi = x[i], xj = x[j];
  for (double part : {1.0, 2.0}) {
    const double a = hi / part, b = hj / part;  // hi / 1 is hi exactly
    add(s, i, xi - a, j, xj - b);
    add(s, i, xi - a, j, xj + b);
    add(s, i, xi + a, j, xj + b);
    add(s, i, xi + a, j, xj - b);
  }
}

// The stencil of the steps h: at_mode points at x, then the pairs (when mixed) and the
// diagonal of every row.
void lay_out(Stencil& s, int n, const double* x, const double* h, int at_mode, bool mixed) {
  s.count = 0;
  for (int k = 0; k < at_mode; ++k) add(s, -1, 0, -1, 0);
  for (int i = 0; i < n; ++i) {
    if (mixed)
      for (int j = 0; j < i; ++j) add_mixed(s, x, i, h[i], j, h[j]);
    add_pure(s, x, i, h[i]);
  }
}

void point_of(const Move& m, int n, const double* x, double* y) {
  for (int k = 0; k < n; ++k) y[k] = x[k];
  if (m.i >= 0) y[m.i] = m.xi;
  if (m.j >= 0) y[m.j] = m.xj;
}

// A point of zero density means the mode sits on (or next to) the boundary of the support,
// where no second difference exists.
[[noreturn]] void outside(const Move& m) {
  if (m.i < 0)
    host::fail("the log posterior is -Inf (zero density) at the mode: the mode must lie "
               "inside the support");
  char along[96];
  if (m.j < 0)
    std::snprintf(along, sizeof along, "variable %d (.par[%d])", m.i + 1, m.i + 1);
  else
    std::snprintf(along, sizeof along, "variables %d (.par[%d]) and %d (.par[%d])", m.i + 1,
                  m.i + 1, m.j + 1, m.j + 1);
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

// The values of the stencil. One point at a time stops at the first point of zero density,
// the last point evaluated; a block is evaluated whole, and its first point of zero density
// once more alone, so that it is the last point evaluated there too (R names it).
void evaluate(Stencil& s, int n, const double* x, const BlockDensity& f) {
  for (int first = 0; first < s.count; first += kMaxBlock) {
    const int m = s.count - first < kMaxBlock ? s.count - first : kMaxBlock;
    for (int k = 0; k < m; ++k) point_of(s.moves[first + k], n, x, block_points + k * n);
    double* v = s.values + first;
    if (!f.batched()) {
      for (int k = 0; k < m; ++k) {
        v[k] = f(block_points + k * n);
        if (is_zero_density(v[k])) outside(s.moves[first + k]);
      }
      continue;
    }
    f(n, m, block_points, v);
    for (int k = 0; k < m; ++k)
      if (is_zero_density(v[k])) {
        f(block_points + k * n);
        outside(s.moves[first + k]);
      }
  }
}

// Negated mixed second derivative in coordinates i > j, Richardson-extrapolated, from the
// next eight values.
double mixed(const double*& v, double hi, double hj) {
  const double f1 = v[0], f2 = v[1], f3 = v[2], f4 = v[3];
  const double e1 = -(f3 - f2 - f4 + f1) / (4 * hi * hj);
  const double g1 = v[4], g2 = v[5], g3 = v[6], g4 = v[7];
  const double e2 = -4 * (g3 - g2 - g4 + g1) / (hi * hj);
  v += 8;
  return (e2 - e1) / 3;
}

// Negated pure second derivative in coordinate i from the next four values; two_f0 is twice
// f at the mode. The same values give the first derivative, and the two estimates tell
// whether f is smooth.
double pure(const double*& v, int i, double hi, double two_f0) {
  const double d1 = v[0], d2 = v[1];
  const double e1 = -(d1 + d2 - two_f0) / (hi * hi);
  const double c1 = v[2], c2 = v[3];
  const double e2 = -16 * (c1 + c2 - two_f0) / (hi * hi);
  v += 4;
  gradient[i] = (4 * (c2 - c1) / hi - (d2 - d1) / (2 * hi)) / 3;
  // e2 is four times the half-step estimate of what e1 estimates with the full step.
  const double half = e2 / 4;
  const double change = std::fabs(half - e1);
  const double rounding = kRounding * kEps * std::fmax(std::fabs(two_f0 / 2), 1.0) / (hi * hi);
  const bool rough =
      change > rounding && change > kRoughChange * std::fmax(std::fabs(e1), std::fabs(half));
  hessian_check.rough[i] = rough;
  hessian_check.change[i] = rough ? half / e1 : 1.0;
  return (e2 - e1) / 3;
}

// The packed negated Hessian from the values of a stencil laid out without points at x.
void form(int n, const double* h, double f0, const double* v, double* hessian) {
  const double two_f0 = 2 * f0;
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j < i; ++j) hessian[packed_at(i, j)] = mixed(v, h[i - 1], h[j - 1]);
    hessian[packed_diag(i)] = pure(v, i - 1, h[i - 1], two_f0);
  }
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

// Whether the diagonal of the offered Hessian agrees with the short-step one within what
// the short steps' rounding explains.
bool offer_agrees(int n, const double* diagonal, const double* h, double f0) {
  const double level = std::fmax(std::fabs(f0), 1.0);
  for (int i = 0; i < n; ++i) {
    const double rounding = kOfferRounding * kEps * level / (h[i] * h[i]);
    const double gap = std::fabs(diagonal[i] - offer.hessian[packed_diag(i + 1)]);
    if (!(gap <= kOfferBeyond * rounding)) return false;
  }
  return true;
}

// The short-step negated Hessian of x into h, with f0 its value there: the stencil holds the
// values, from position first on.
void estimate(int n, double* x, const BlockDensity& f, const double* steps, double* h,
              int at_mode, double* at_x) {
  hessian_check = HessianCheck{};
  lay_out(stencil, n, x, steps, at_mode, true);
  evaluate(stencil, n, x, f);
  for (int k = 0; k < at_mode; ++k) at_x[k] = stencil.values[k];
  form(n, steps, stencil.values[at_mode - 1], stencil.values + at_mode, h);
}

}  // namespace

HessianCheck last_hessian_check() { return hessian_check; }

void set_mode_check(bool on) { mode_check = on; }

void offer_hessian(int n, const double* hessian) { offer = Offer{n, hessian, false}; }

bool offered_hessian_taken() { return offer.taken; }

int hessian_points(int n, const double* x, const double* h, double* points, int* moved) {
  lay_out(stencil, n, x, h, 0, true);
  for (int k = 0; k < stencil.count; ++k) {
    point_of(stencil.moves[k], n, x, points + k * n);
    moved[2 * k] = stencil.moves[k].i;
    moved[2 * k + 1] = stencil.moves[k].j;
  }
  return stencil.count;
}

void hessian_from_values(int n, const double* h, double f0, const double* values,
                         double* hessian, double* gradient_out) {
  hessian_check = HessianCheck{};
  form(n, h, f0, values, hessian);
  for (int i = 0; i < n; ++i) gradient_out[i] = gradient[i];
}

void modcov(int n, double* cov, double* x, double& fmin, const BlockDensity& f, int& status) {
  status = 0;
  double steps[kMaxDim];
  for (int i = 0; i < n; ++i) steps[i] = step(x[i]);
  offer.taken = false;
  double at_x[2];
  if (offer.hessian != nullptr && offer.n == n) {
    // The mode and the diagonal first: one block of 4n + 1 points.
    hessian_check = HessianCheck{};
    lay_out(stencil, n, x, steps, 1, false);
    evaluate(stencil, n, x, f);
    const double f0 = stencil.values[0];
    fmin = -f0;
    const double* v = stencil.values + 1;
    double diagonal[kMaxDim];
    for (int i = 0; i < n; ++i) diagonal[i] = pure(v, i, steps[i], 2 * f0);
    if (offer_agrees(n, diagonal, steps, f0)) {
      offer.taken = true;
      for (int p = 0; p < packed_size(n); ++p) cov[p] = offer.hessian[p];
    } else {
      lay_out(stencil, n, x, steps, 0, true);
      evaluate(stencil, n, x, f);
      hessian_check = HessianCheck{};
      form(n, steps, f0, stencil.values, cov);
    }
  } else {
    estimate(n, x, f, steps, cov, 2, at_x);
    fmin = -at_x[0];
  }
  check_definite(n, cov);
  syminv(n, cov);
  if (mode_check && hessian_check.variable == 0) require_maximum(n, cov);
}

void covclc(int n, double* x, const BlockDensity& f, double* h) {
  double steps[kMaxDim];
  for (int i = 0; i < n; ++i) steps[i] = step(x[i]);
  double at_x[1];
  estimate(n, x, f, steps, h, 1, at_x);
  check_definite(n, h);
  syminv(n, h);
}

}  // namespace velquad::transform
