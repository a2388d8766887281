// Per-coordinate transformations with tail deltas, the map through mode and factor, labels.
#include "transform/transform.hpp"

#include <cmath>

#include "common/types.hpp"
#include "transform/normal.hpp"
#include "transform/student.hpp"

namespace velquad::transform {
namespace {

constexpr double kSqrt2Pi = 2.506628274631001;
constexpr int kNormalCode = 30;  // codes from here on are normal
constexpr double kFarOut = 1e150;

// The tail whose code and delta apply at z: quantile codes split the cube at 0.5,
// identity codes split the line at 0.
int tail_of(double z, const int* codes) {
  bool on_cube = codes[0] > 0 && codes[1] > 0;
  return z < (on_cube ? 0.5 : 0.0) ? 0 : 1;
}

// Stretches the tail by d far out while keeping v ~ w near the mode.
double apply_delta(double w, double d, double& jac) {
  if (d == 1) return w;  // exactly the identity, with no rounding
  double a = std::fabs(w);
  // Far out the stretch is d to working precision, and a * a would overflow.
  if (a > kFarOut) {
    jac = jac * d;
    return w * d;
  }
  jac = jac * (1 + d * a * (a + 2)) / ((1 + a) * (1 + a));
  return w * (1 + d * a) / (1 + a);
}

}  // namespace

namespace {

// tran in its three steps, so that covtrn can take each step for all coordinates at once.
double quantile(double z, int code) {
  if (code >= kNormalCode) return phinv(z);
  if (code > 0) return stdinv(code, z);
  return z;
}

double quantile_factor(double z, double w, int code) {
  if (code >= kNormalCode) return kSqrt2Pi * std::exp(w * w / 2);
  if (code > 0) return stdjac(code, w);
  return code < 0 ? kSqrt2Pi * std::exp(z * z / 2) : 1.0;  // negative: remove the weight
}

}  // namespace

double tran(double z, const int* codes, const double* deltas, double& jac) {
  int tail = tail_of(z, codes);
  int code = codes[tail];
  double w = quantile(z, code);
  jac = quantile_factor(z, w, code);
  return apply_delta(w, deltas[tail], jac);
}

void covtrn(int n, const double* l, const double* mu, int numtrn, const double* delta,
            const int* types, double& logjac, const double* z, double* y) {
  logjac = 0;
  if (n < 1) return;
  for (int k = 0; k < n; ++k) y[k] = mu[k];
  bool sequential = numtrn >= 1 && numtrn <= 9;  // multivariate Student t by scaling
  // tran of every coordinate, one step at a time across the coordinates: the steps of
  // different coordinates are independent, so the processor overlaps their function calls.
  // Each value is computed exactly as tran computes it; the sums below keep their order.
  int tail[kMaxDim];
  double v[kMaxDim], jac[kMaxDim];
  for (int j = 0; j < n; ++j) {
    tail[j] = tail_of(z[j], types + 2 * j);
    v[j] = quantile(z[j], types[2 * j + tail[j]]);
  }
  for (int j = 0; j < n; ++j) jac[j] = quantile_factor(z[j], v[j], types[2 * j + tail[j]]);
  for (int j = 0; j < n; ++j) v[j] = apply_delta(v[j], delta[2 * j + tail[j]], jac[j]);
  double s = 1;
  for (int j = 1; j <= n; ++j) {
    logjac = logjac + std::log(s * jac[j - 1] * l[packed_diag(j)]);
    double u = s * v[j - 1];
    if (sequential) s = s * std::sqrt(1 + (v[j - 1] * v[j - 1] - 1) / (j + numtrn));
    for (int k = j; k <= n; ++k) y[k - 1] = y[k - 1] + l[packed_at(k, j)] * u;
  }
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
