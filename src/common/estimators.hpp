// The estimators every method shares: the accuracy test, the running mean of repeated
// estimates with the variance of that mean, and the inverse-variance merge of two estimates.
// Each exists once, here, so that the methods agree on their arithmetic and on what a NaN
// means; the order of operations is the one the methods' results were built with.
#pragma once

#include <cmath>

#include "common/kernels.hpp"

namespace velquad {

// A component meets its target when its error is at most the larger of absreq and
// relreq |estimate|; an error equal to its tolerance passes. A NaN absreq, or a NaN relative
// part (a NaN relreq), gives way to the other. A NaN error, a NaN or infinite estimate, or a
// tolerance that is NaN on both sides never passes: accuracy that cannot be shown is not
// reached.
inline bool accuracy_met(double abserr, double absreq, double relreq, double estimate) {
  if (!std::isfinite(estimate)) return false;
  const double rel = relreq * std::fabs(estimate);
  double tol = absreq > rel ? absreq : rel;  // a NaN absreq falls through to rel
  if (std::isnan(tol)) tol = absreq;         // a NaN rel gives way to absreq
  return abserr <= tol;                      // false for a NaN error or tolerance
}

inline bool misses_tolerance(double abserr, double absreq, double relreq, double estimate) {
  return !accuracy_met(abserr, absreq, relreq, estimate);
}

// The relative test alone (error at most relreq |estimate|), as the driver and the front end
// make it on the posterior summaries.
inline bool relative_accuracy_met(double abserr, double relreq, double estimate) {
  return accuracy_met(abserr, -HUGE_VAL, relreq, estimate);
}

// The running mean of repeated estimates of numfun components and the variance of that mean.
// After the l-th value x of a component, d = (x - mean) / l, mean = mean + d and
// var = var (l - 2) / l + d^2; the standard error is sqrt(var). mean and var are the
// caller's arrays (often its result arrays), so the struct holds no data of its own and may
// live on any frame. With track_constant() it also keeps, in the same way, the covariance of
// each component's mean with the mean of component 0 (the constant), which the errors of
// ratios of two components need.
class RunningMean {
 public:
  RunningMean(double* mean, double* var, int numfun) : mean_(mean), var_(var), numfun_(numfun) {}

  // Also keeps cov[k], the covariance of the mean of component k with that of component 0;
  // nullptr keeps none.
  void track_constant(double* cov) { cov_ = cov; }

  // Zero means, variances (and covariances) and no values taken.
  void clear() {
    for (int k = 0; k < numfun_; ++k) mean_[k] = var_[k] = 0;
    if (cov_ != nullptr)
      for (int k = 0; k < numfun_; ++k) cov_[k] = 0;
    count_ = 0;
  }
  // Starts the count at `taken` values (the arrays already hold their mean and variance).
  void resume(int taken) { count_ = taken; }
  int count() const { return count_; }

  // Takes the next value of every component: take() of each in turn, the components after
  // the first in groups that the compiler vectorises (the same operations on each).
  void add(const double* x) {
    next();
    if (numfun_ < 1) return;
    take(0, x[0]);
    if (cov_ == nullptr)
      take_rest<false>(x);
    else
      take_rest<true>(x);
  }
  // The same one component at a time, for values formed on the way: next() opens the value,
  // then take() once per component.
  // The division by l is made here, once for all components: take() multiplies by 1 / l.
  void next() {
    ++count_;
    shrink_ = static_cast<double>(count_ - 2) / count_;
    reciprocal_ = 1.0 / count_;
  }
  // Component 0 is taken first in every value, so its step is known to the others.
  void take(int k, double x) {
    const double d = (x - mean_[k]) * reciprocal_;
    mean_[k] = mean_[k] + d;
    var_[k] = shrink_ * var_[k] + d * d;
    if (cov_ != nullptr) {
      if (k == 0) d0_ = d;
      cov_[k] = shrink_ * cov_[k] + d * d0_;
    }
  }

  double standard_error(int k) const { return std::sqrt(var_[k]); }
  // Replaces each variance by its standard error.
  void to_standard_errors() {
    for (int k = 0; k < numfun_; ++k) var_[k] = std::sqrt(var_[k]);
  }

 private:
  // take() of components 1 onwards, d0_ already set by component 0.
  template <bool kCovariance>
  void take_rest(const double* x) {
    const double rcp = reciprocal_, shrink = shrink_, d0 = d0_;
    int k = 1;
    for (; k + kGroup <= numfun_; k += kGroup) {
      const double* xk = x + k;
      double *mk = mean_ + k, *vk = var_ + k, *ck = kCovariance ? cov_ + k : nullptr;
      double d[kGroup], m[kGroup], v[kGroup], c[kGroup];
      for_lanes<kGroup>([&](int i) {
        const double mean = mk[i];
        d[i] = (xk[i] - mean) * rcp;
        m[i] = mean + d[i];
        v[i] = shrink * vk[i] + d[i] * d[i];
        if (kCovariance) c[i] = shrink * ck[i] + d[i] * d0;
      });
      // Array by array, so that each group of stores is one vector store.
      for_lanes<kGroup>([&](int i) { mk[i] = m[i]; });
      for_lanes<kGroup>([&](int i) { vk[i] = v[i]; });
      if (kCovariance) for_lanes<kGroup>([&](int i) { ck[i] = c[i]; });
    }
    for (; k < numfun_; ++k) take(k, x[k]);
  }

  double* mean_;
  double* var_;
  int numfun_;
  double* cov_ = nullptr;
  int count_ = 0;
  double shrink_ = 0;
  double reciprocal_ = 0;
  double d0_ = 0;
};

// Inverse-variance merge of a new estimate (val, err) with an earlier one (ov, oe), errors
// being standard errors: w = 1 / (1 + (err/oe)^2), val = ov + w (val - ov), err = err sqrt(w).
// An exact earlier value (oe <= 0) wins over an inexact new one and keeps error 0. An
// earlier NaN error cannot vouch for anything: the new value stands with a NaN error.
inline void merge_estimate(double ov, double oe, double& val, double& err) {
  if (oe > 0) {
    const double ratio = err / oe;
    const double w = 1 / (1 + ratio * ratio);
    val = ov + w * (val - ov);
    err = err * std::sqrt(w);
  } else if (std::isnan(oe)) {
    err = oe;
  } else if (err > 0) {
    val = ov;
    err = 0;
  }
}

// The weight w that merge_estimate gives the new estimate (val = ov + w (val - ov)): 0 where
// an exact earlier value wins, 1 where the new one stands unmerged, NaN where an earlier NaN
// error leaves the merge unknown.
inline double merge_weight(double oe, double err) {
  if (oe > 0) {
    const double ratio = err / oe;
    return 1 / (1 + ratio * ratio);
  }
  if (std::isnan(oe)) return oe;
  return err > 0 ? 0.0 : 1.0;
}

}  // namespace velquad
