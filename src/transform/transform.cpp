// Per-coordinate transformations with tail deltas, the map through mode and factor of a
// block of points with its log Jacobian, labels.
#include "transform/transform.hpp"

#include <cmath>

#include "common/types.hpp"
#include "transform/normal.hpp"
#include "transform/student.hpp"

namespace velquad::transform {
namespace {

constexpr double kSqrt2Pi = 2.506628274631001;
constexpr double kLogSqrt2Pi = 0.918938533204673;  // log(kSqrt2Pi), rounded
constexpr int kNormalCode = 30;                    // codes from here on are normal
// A product of factors whose logarithms add up to at most this stays far from overflow and
// underflow, so the map takes its logarithm once rather than once per factor.
constexpr double kProductBound = 300;

bool on_cube(const int* codes) { return codes[0] > 0 && codes[1] > 0; }

// Quantile codes split the cube at 0.5, identity codes split the line at 0.
double split_of(const int* codes) { return on_cube(codes) ? 0.5 : 0.0; }

int tail_of(double z, const int* codes) { return z < split_of(codes) ? 0 : 1; }

// The tail stretch by d of w: v = w (1 + d a) / (1 + a) with a = |w|, and the factor dv/dw =
// (1 + d a (a + 2)) / (1 + a)^2, as sums of terms of one sign (accurate for any positive d)
// of quantities below 2 (nothing overflows however far out w lies). A delta of exactly 1
// keeps w and the factor exactly, by the weight keep (1 there, else 0) rather than a branch,
// so that a loop of these vectorises.
struct Stretch {
  double v, factor;
};
inline Stretch stretch(double w, double d, double keep) {
  const double a = std::fabs(w);
  const double r = 1 / (1 + a);
  const double ar = a * r;
  const double v = w * r + d * (w * ar);
  const double factor = r * r + d * (ar * ((a + 2) * r));
  return Stretch{keep * w + (1 - keep) * v, keep + (1 - keep) * factor};
}

double keep_of(double d) { return d == 1 ? 1.0 : 0.0; }

double quantile(double z, int code) {
  if (code >= kNormalCode) return phinv(z);
  if (code > 0) return stdinv(code, z);
  return z;
}

}  // namespace

double tran(double z, const int* codes, const double* deltas, double& jac) {
  const int tail = tail_of(z, codes);
  const int code = codes[tail];
  const double w = quantile(z, code);
  if (code >= kNormalCode)
    jac = kSqrt2Pi * std::exp(w * w / 2);
  else if (code > 0)
    jac = stdjac(code, w);
  else
    jac = code < 0 ? kSqrt2Pi * std::exp(z * z / 2) : 1.0;  // negative: remove the weight
  const Stretch s = stretch(w, deltas[tail], keep_of(deltas[tail]));
  jac = jac * s.factor;
  return s.v;
}

// The plan: how each coordinate is transformed, and where the product of the factors that
// are not taken in logarithms must have its logarithm taken.
void make_map_plan(int n, const double* l, const double* mu, int numtrn, const double* delta,
                   const int* types, MapPlan& plan) {
  plan.n = n;
  plan.l = l;
  plan.mu = mu;
  plan.delta = delta;
  plan.types = types;
  plan.numtrn = numtrn;
  plan.sequential = numtrn >= 1 && numtrn <= 9;  // multivariate Student t by scaling
  plan.log_constant = 0;
  double bound = 0;  // log bound of the product since its last logarithm
  bool pending = false;
  for (int j = 0; j < n; ++j) {
    const int* codes = types + 2 * j;
    const double* d = delta + 2 * j;
    MapPlan::Kind kind = MapPlan::kGeneric;
    if (codes[0] == 0 && codes[1] == 0)
      kind = MapPlan::kIdentity;
    else if (codes[0] < 0 && codes[1] < 0)
      kind = MapPlan::kWeighted;
    else if (codes[0] >= kNormalCode && codes[1] >= kNormalCode)
      kind = MapPlan::kNormal;
    plan.kind[j] = kind;
    plan.split[j] = split_of(codes);
    plan.stretched[j] = !(d[0] == 1 && d[1] == 1);
    plan.keep[2 * j] = keep_of(d[0]);
    plan.keep[2 * j + 1] = keep_of(d[1]);
    plan.flush[j] = false;
    plan.log_constant += std::log(l[packed_diag(j + 1)]);
    if (kind == MapPlan::kNormal || kind == MapPlan::kWeighted) plan.log_constant += kLogSqrt2Pi;
    // A Student t factor or a sequential scale has no bound; a stretch lies between 1 and d.
    const bool student = (codes[0] > 0 && codes[0] < kNormalCode) ||
                         (codes[1] > 0 && codes[1] < kNormalCode);
    bool unbounded = plan.sequential || student;
    double b = 0;
    for (int t = 0; t < 2 && plan.stretched[j]; ++t) {
      const double ld = std::fabs(std::log(d[t]));
      if (!(ld < kProductBound)) unbounded = true;  // also a zero, negative or NaN delta
      if (ld > b) b = ld;
    }
    if (unbounded) {
      if (pending) plan.flush[j - 1] = true;
      plan.flush[j] = true;
      pending = false;
      bound = 0;
    } else if (b > 0) {
      if (bound + b > kProductBound) {
        plan.flush[j - 1] = true;
        bound = 0;
      }
      bound += b;
      pending = true;
    }
  }
  plan.leftover = pending;
}

namespace {

// The coordinates of one group of points, lane by lane.
struct Lanes {
  double z[kMaxDim][kLanes];
  double y[kMaxDim][kLanes];
};

// Per-lane accumulators of the log Jacobian beyond the plan's constant: log factors are
// added to logsum, the others multiplied into product until the plan takes its logarithm.
struct Factors {
  double logsum[kLanes];
  double product[kLanes];
};

// Coordinate j of every lane transformed, from z into w. Each piece works on local arrays
// only, so that the compiler sees that nothing else overlaps them and vectorises the loops.
void quantiles(const MapPlan& plan, int j, const double* z, double* w, Factors& f) {
  switch (plan.kind[j]) {
    case MapPlan::kIdentity:
      for_lanes<kLanes>([&](int k) { w[k] = z[k]; });
      return;
    case MapPlan::kWeighted:  // the factor sqrt(2 pi) exp(z^2 / 2) removes the weight
      for_lanes<kLanes>([&](int k) {
        w[k] = z[k];
        f.logsum[k] += 0.5 * (z[k] * z[k]);
      });
      return;
    case MapPlan::kNormal:  // the factor sqrt(2 pi) exp(w^2 / 2)
      phinv_lanes<kLanes>(z, w);
      for_lanes<kLanes>([&](int k) { f.logsum[k] += 0.5 * (w[k] * w[k]); });
      return;
    case MapPlan::kGeneric:
      break;
  }
  const int* codes = plan.types + 2 * j;
  for (int k = 0; k < kLanes; ++k) {
    const int code = codes[z[k] < plan.split[j] ? 0 : 1];
    w[k] = quantile(z[k], code);
    if (code >= kNormalCode)
      f.logsum[k] += kLogSqrt2Pi + 0.5 * (w[k] * w[k]);
    else if (code > 0)
      f.product[k] *= stdjac(code, w[k]);
    else if (code < 0)
      f.logsum[k] += kLogSqrt2Pi + 0.5 * (z[k] * z[k]);
  }
}

// stretch() of every lane, in place, with the delta of its tail.
void stretch_lanes(const MapPlan& plan, int j, const double* z, double* w, Factors& f) {
  const double d0 = plan.delta[2 * j], d1 = plan.delta[2 * j + 1], split = plan.split[j];
  // Loaded, not constants: a choice between two constants would become a branch.
  const double keep0 = plan.keep[2 * j], keep1 = plan.keep[2 * j + 1];
  for (int k = 0; k < kLanes; ++k) {
    const bool lower = z[k] < split;
    const Stretch s = stretch(w[k], lower ? d0 : d1, lower ? keep0 : keep1);
    w[k] = s.v;
    f.product[k] *= s.factor;
  }
}

void map_lanes(const MapPlan& plan, Lanes& g, double* logsum) {
  const int n = plan.n;
  Factors f;
  double scale[kLanes];  // the sequential scale s
  for_lanes<kLanes>([&](int k) {
    f.logsum[k] = 0;
    f.product[k] = 1;
    scale[k] = 1;
  });
  // Every coordinate transformed first, then y = mu + L w row by row: each row's sum in
  // registers, its terms added in the order of their columns.
  double w[kMaxDim][kLanes];
  for (int j = 0; j < n; ++j) {
    double z[kLanes], wj[kLanes];
    for_lanes<kLanes>([&](int k) { z[k] = g.z[j][k]; });
    quantiles(plan, j, z, wj, f);
    if (plan.stretched[j]) stretch_lanes(plan, j, z, wj, f);
    if (plan.sequential) {
      const int dof = j + 1 + plan.numtrn;
      for (int k = 0; k < kLanes; ++k) {
        f.product[k] *= scale[k];
        const double u = scale[k] * wj[k];
        scale[k] = scale[k] * std::sqrt(1 + (wj[k] * wj[k] - 1) / dof);
        wj[k] = u;
      }
    }
    for_lanes<kLanes>([&](int k) { w[j][k] = wj[k]; });
    if (plan.flush[j])
      for (int k = 0; k < kLanes; ++k) {
        f.logsum[k] += std::log(f.product[k]);
        f.product[k] = 1;
      }
  }
  if (plan.leftover)
    for (int k = 0; k < kLanes; ++k) f.logsum[k] += std::log(f.product[k]);
  for (int i = 0; i < n; ++i) {
    const double* row = plan.l + packed_at(i + 1, 1);
    double sum[kLanes];
    const double mu = plan.mu[i];
    for_lanes<kLanes>([&](int k) { sum[k] = mu; });
    for (int j = 0; j <= i; ++j) {
      const double c = row[j];
      const double* wj = w[j];
      for_lanes<kLanes>([&](int k) { sum[k] = sum[k] + c * wj[k]; });
    }
    for_lanes<kLanes>([&](int k) { g.y[i][k] = sum[k]; });
  }
  for_lanes<kLanes>([&](int k) { logsum[k] = f.logsum[k]; });
}

}  // namespace

void map_block(const MapPlan& plan, int count, const double* z, double* y, double* logjac,
               double* lanes) {
  const int n = plan.n;
  if (n < 1) {
    for (int p = 0; p < count; ++p) logjac[p] = 0;
    return;
  }
  Lanes g;
  for (int first = 0; first < count; first += kLanes) {
    const int m = count - first < kLanes ? count - first : kLanes;
    // Lanes past the last point repeat the first point, so that they compute harmless values.
    for (int k = 0; k < kLanes; ++k) {
      const double* zp = z + (first + (k < m ? k : 0)) * n;
      for (int i = 0; i < n; ++i) g.z[i][k] = zp[i];
    }
    double logsum[kLanes];
    map_lanes(plan, g, logsum);
    if (lanes != nullptr) {
      double* group = lanes + first * n;
      for (int i = 0; i < n; ++i)
        for_lanes<kLanes>([&](int k) { group[i * kLanes + k] = g.y[i][k]; });
    }
    for (int k = 0; k < m; ++k) {
      double* yp = y + (first + k) * n;
      for (int i = 0; i < n; ++i) yp[i] = g.y[i][k];
      logjac[first + k] = plan.log_constant + logsum[k];
    }
  }
}

void covtrn(int n, const double* l, const double* mu, int numtrn, const double* delta,
            const int* types, double& logjac, const double* z, double* y) {
  logjac = 0;
  if (n < 1) return;
  MapPlan plan;
  make_map_plan(n, l, mu, numtrn, delta, types, plan);
  map_block(plan, 1, z, y, &logjac);
}

void dnstyp(int code, double delta, int limit, char* label4) {
  auto put = [label4](char c0, char c1, char c2, char c3) {
    label4[0] = c0;
    label4[1] = c1;
    label4[2] = c2;
    label4[3] = c3;
  };
  if (code <= 0) {
    if (delta == 1)
      put('N', 'o', 'n', 'e');
    else
      put('S', 'c', 'l', 'd');
  } else if (code >= limit) {
    put('N', 'r', 'm', 'l');
  } else if (code <= 9) {
    put(' ', 'T', '-', static_cast<char>('0' + code));
  } else if (code <= 99) {
    put('T', '-', static_cast<char>('0' + code / 10), static_cast<char>('0' + code % 10));
  } else {
    put('T', '-', '*', '*');  // more degrees of freedom than two digits can show
  }
}

}  // namespace velquad::transform
