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
// errors fall back to a bound that holds whatever the correlation. A method whose error is
// partly sampled and partly a bound (a rule's error plus a sampled tail) says so with
// whole = false and gives in sampled[k] the standard error of the sampled part, to which the
// covariance belongs; the rest of its error is bounded.
struct ConstantCovariance {
  bool known = false;
  int numfun = 0;
  double with_constant[kMaxComponents] = {};
  bool whole = true;
  double sampled[kMaxComponents] = {};
  // Whether the record held the previous call's covariances when a continuation began: a
  // method that merges its new estimates with the previous ones merges these too.
  bool previous_known = false;

  // Before a method runs: a continuation may merge with what the record holds, a new
  // integration starts with nothing known.
  void begin(bool continuing) {
    previous_known = continuing && known && whole;
    known = false;
    whole = true;
  }
};

// The library's one record, written by the method of the running computation.
ConstantCovariance& constant_covariance();

// The covariance of two inverse-variance merges, each the earlier estimate plus w (the new
// one minus it), of estimates independent between the two runs: from the earlier covariance
// and the new one.
inline double merged_covariance(double w_k, double w_0, double old_cov, double new_cov) {
  return (1 - w_k) * (1 - w_0) * old_cov + w_k * w_0 * new_cov;
}

// The error of numerator / constant, with the estimates' errors and, where known (cov not
// NaN), their covariance; otherwise the sum of the two parts, which no correlation exceeds.
// Where only parts of the errors are sampled (sampled_n and sampled_c, to which cov belongs)
// the rest of each is added as a bound. An error is never below the rounding of the ratio
// itself: where the two estimates move together exactly (a symmetric posterior under
// symmetric points), rounding is all there is.
inline double ratio_error(double numerator, double numerator_error, double constant,
                          double constant_error, double cov, double sampled_n,
                          double sampled_c) {
  const double r = numerator / constant;
  const double rounding = 8 * kEpsilon * std::fabs(r);
  double e;
  if (!std::isnan(cov)) {
    const double v = sampled_n * sampled_n - 2 * r * cov + r * r * sampled_c * sampled_c;
    const double bounded_n = numerator_error - sampled_n, bounded_c = constant_error - sampled_c;
    e = (std::sqrt(v > 0 ? v : 0) + (bounded_n > 0 ? bounded_n : 0) +
         std::fabs(r) * (bounded_c > 0 ? bounded_c : 0)) /
        constant;
  } else {
    e = (numerator_error + std::fabs(r) * constant_error) / constant;
  }
  return e > rounding ? e : rounding + (e - e);  // a NaN error stays NaN
}

inline double ratio_error(double numerator, double numerator_error, double constant,
                          double constant_error, double cov) {
  return ratio_error(numerator, numerator_error, constant, constant_error, cov,
                     numerator_error, constant_error);
}

}  // namespace velquad
