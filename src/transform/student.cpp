// Student t distribution function (closed-form series), its inverse (Hill) and 1/density.
#include "transform/student.hpp"

#include <cmath>

#include "common/types.hpp"
#include "transform/normal.hpp"

namespace velquad::transform {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kHugeT = 1e150;       // t * t is still finite below this
constexpr double kNewtonTail = 2e-15;  // two-sided tail below which Newton steps do harm

// Single-precision constants of the quantile approximation, kept as stored.
constexpr double kHillC0 = static_cast<double>(96.36f);
constexpr double kHillSplit = static_cast<double>(0.05f);
constexpr double kHillD = static_cast<double>(0.089f);
constexpr double kHillE = static_cast<double>(0.822f);
constexpr double kHillSmall = static_cast<double>(0.002f);

// The finite series of F_k, k >= 3, innermost term first; c = k / (k + t^2).
double series(int k, double c) {
  if (k < 4) return 1.0;
  double p = 1 + c * (k - 3) / (k - 2);
  for (int j = k - 4; j >= 2; j -= 2) p = 1 + p * c * (j - 1) / j;
  return p;
}

// sqrt(pi) Gamma(k/2) / Gamma((k+1)/2) for k >= 3; the last one is retained.
struct DensityConstant {
  int k = 0;  // 0: nothing cached yet
  double value = 0.0;
};
DensityConstant cached_constant;

double density_constant(int k) {
  if (cached_constant.k != k) {
    double c = (k % 2) ? kPi : 2.0;
    c = c * (k - 2) / (k - 1);
    for (int m = 0, j = k - 4; m < (k - 3) / 2; ++m, j -= 2) c = c * j / (j + 1);
    cached_constant.k = k;
    cached_constant.value = c;
  }
  return cached_constant.value;
}

// Hill's approximation of |t| at the two-sided probability pp, k >= 3.
double hill_estimate(int k, double pp) {
  double a = 1 / (k - 0.5);
  double b = 48 / (a * a);
  double c = ((20700 * a / b - 98) * a - 16) * a + kHillC0;
  double d = ((94.5 / (b + c) - 3) / b + 1) * std::sqrt(kPi * a / 2) * k;
  double y = std::pow(d * pp, 2.0 / k);
  if (y > a + kHillSplit) {
    double x = phinv(pp / 2);
    y = x * x;
    if (k <= 4) c = c + 3 * (k - 4.5) * (10 * x + 6) / 100;
    c = (((d * x - 100) * x / 20 - 7) * x - 2) * x + b + c;
    y = (((((4 * y + 63) * y / 10 + 36) * y + 94.5) / c - y - 3) / b + 1) * x;
    y = a * (y * y);
    y = (y > kHillSmall) ? std::exp(y) - 1 : y * (1 + y / 2);
  } else {
    y = ((1 / (((k + 6) / (k * y) - kHillD * d - kHillE) * 3 * (k + 2)) + 0.5 / (k + 4)) * y -
         1) * (k + 1) / (k + 2) +
        1 / y;
  }
  return std::sqrt(k * y);
}

}  // namespace

double studnt(int k, double t) {
  if (k == 1) return (1 + 2 * std::atan(t) / kPi) / 2;
  // Where t * t overflows (and at infinity) the forms below give 1/2 or NaN; they reach
  // their limits 0 and 1 long before, so those are the values there.
  if (std::fabs(t) > kHugeT) return t > 0 ? 1.0 : 0.0;
  if (k == 2) return (1 + t / std::sqrt(2 + t * t)) / 2;
  double c = 1 / (1 + t * t / k);
  double p = series(k, c);
  if (k % 2 == 0) return (1 + p * t / std::sqrt(k + t * t)) / 2;
  double r = t / std::sqrt(static_cast<double>(k));
  return (1 + 2 * (std::atan(r) + r * c * p) / kPi) / 2;
}

double stdjac(int k, double t) {
  if (k == 1) return (1 + t * t) * kPi;
  if (k == 2) return std::pow(2 + t * t, 1.5);
  double c = density_constant(k);
  return c * std::sqrt(k * int_power(1 + t * t / k, k + 1));
}

double stdinv(int k, double p) {
  bool lower = 2 * p < 1;
  if (!(p > 0 && p < 1)) {
    // A far but finite quantile, so that a sample on the boundary stays usable.
    double t = std::sqrt(k / std::pow(2e-16 * std::sqrt(2 * kPi * k), 2.0 / k));
    return lower ? -t : t;
  }
  if (k == 1) return std::tan((2 * p - 1) * kPi / 2);
  if (k == 2) return (2 * p - 1) / std::sqrt(2 * p * (1 - p));
  double pp = lower ? 2 * p : 2 * (1 - p);
  double t = hill_estimate(k, pp);
  if (lower) t = -t;
  // studnt resolves a tail only to about 1e-16 absolutely; in a thinner tail a Newton step
  // multiplies that rounding by 1/f(t) and can return a wrong sign, infinity or NaN, while
  // the estimate alone is good to about 8 digits there.
  if (pp < kNewtonTail) return t;
  for (int step = 0; step < 2; ++step) t = t + (p - studnt(k, t)) * stdjac(k, t);
  return t;
}

}  // namespace velquad::transform
