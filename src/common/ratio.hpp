// Errors of ratios of two estimated integrals: a posterior mean is the integral of the
// density times the parameter over the integral of the density, and both come from the same
// points, so their errors are correlated.
#pragma once

#include <cmath>

#include "common/types.hpp"

namespace velquad {

constexpr double kEpsilon = 2.220446049250313e-16;  // the spacing of doubles at 1

// What a sample-average method knows of how its estimate of each component varies with its
// estimate of the constant (component 0): the covariance of the two estimates, in the units
// of its squared error estimates. Methods that cannot tell leave known false, and the ratio
// errors fall back to a bound that holds whatever the correlation.
struct ConstantCovariance {
  bool known = false;
  int numfun = 0;
  double with_constant[kMaxFun] = {};
};

// The library's one record, written by the method of the running computation.
ConstantCovariance& constant_covariance();

// The error of numerator / constant, with the estimates' errors and, where known (cov not
// NaN), their covariance; otherwise the sum of the two parts, which no correlation exceeds.
// An error is never below the rounding of the ratio itself: where the two estimates move
// together exactly (a symmetric posterior under symmetric points), rounding is all there is.
inline double ratio_error(double numerator, double numerator_error, double constant,
                          double constant_error, double cov) {
  const double r = numerator / constant;
  const double rounding = 8 * kEpsilon * std::fabs(r);
  double e;
  if (!std::isnan(cov)) {
    const double v = numerator_error * numerator_error - 2 * r * cov +
                     r * r * constant_error * constant_error;
    e = std::sqrt(v > 0 ? v : 0) / constant;
  } else {
    e = (numerator_error + std::fabs(r) * constant_error) / constant;
  }
  return e > rounding ? e : rounding + (e - e);  // a NaN error stays NaN
}

}  // namespace velquad
