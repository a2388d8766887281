// Antithetic crude Monte Carlo sampling and the restart merge.
#include "cube/crude.hpp"

#include <cmath>

#include "common/estimators.hpp"
#include "common/host_services.hpp"
#include "common/kernels.hpp"
#include "common/ratio.hpp"
#include "common/weight_tail.hpp"

namespace velquad::cube {

namespace {

double box_volume(int n, const double* lower, const double* upper) {
  double volume = 1.0;
  for (int i = 0; i < n; ++i) volume *= upper[i] - lower[i];
  return volume;
}

}  // namespace

void vcrudr(int n, int numfun, const double* lower, const double* upper, int maxvls,
            const BlockIntegrand& f, double* finest, double* varest, int& neval) {
  const double half_volume = box_volume(n, lower, upper) * 0.5;  // the mean of a pair
  ConstantCovariance& cov = constant_covariance();
  RunningMean pairs_mean(finest, varest, numfun);
  pairs_mean.track_constant(numfun <= kMaxComponents ? cov.with_constant : nullptr);
  pairs_mean.clear();
  double pair[kMaxComponents];  // the mean of one pair
  const int npts = maxvls / 2;
  const BlockView block = block_view(n, numfun);
  const int batch = block.capacity / 2 > 0 ? block.capacity / 2 : 1;
  for (int first = 1; first <= npts; first += batch) {
    const int pairs = npts - first + 1 < batch ? npts - first + 1 : batch;
    // A pair is a uniform point and its reflection through the centre of the box.
    for (int p = 0; p < pairs; ++p) {
      double* x = block.points + 2 * p * n;
      double* reflected = x + n;
      for (int i = 0; i < n; ++i) {
        x[i] = lower[i] + uniran_() * (upper[i] - lower[i]);
        reflected[i] = lower[i] + upper[i] - x[i];
      }
    }
    f(2 * pairs, block.points, block.values);
    add_samples(n, numfun, 2 * pairs, block.values);
    for (int p = 0; p < pairs; ++p) {
      const double* funvls = block.values + 2 * p * numfun;
      const double* funvl2 = funvls + numfun;
      // After one pair varest is the value squared; the covariance with the constant runs
      // alongside.
      if (numfun <= kMaxComponents) {
        combine_into(numfun, funvls, funvl2, pair,
                     [half_volume](double a, double b) { return half_volume * (a + b); });
        pairs_mean.add(pair);
      } else {  // a direct caller's longer vector, one component at a time
        pairs_mean.next();
        for (int k = 0; k < numfun; ++k)
          pairs_mean.take(k, half_volume * (funvls[k] + funvl2[k]));
      }
    }
  }
  neval = 2 * npts;
}

void vcrude(int n, int numfun, const double* lower, const double* upper, int maxvls,
            const BlockIntegrand& f, double absreq, double relreq, int restar, double* finest,
            double* abserr, int& neval, int& inform, double* work) {
  double* old_est = work;
  double* old_err = work + numfun;
  ConstantCovariance& cov = constant_covariance();
  const bool tracked = numfun <= kMaxComponents;
  // The previous covariances with the constant, which the new run overwrites in the record.
  double old_cov[kMaxComponents];
  const bool old_known = restar != 0 && tracked && cov.previous_known && cov.numfun == numfun;
  if (restar != 0) {
    for (int k = 0; k < numfun; ++k) {
      old_est[k] = finest[k];
      old_err[k] = abserr[k];
      if (old_known) old_cov[k] = cov.with_constant[k];
    }
  }
  vcrudr(n, numfun, lower, upper, maxvls, f, finest, abserr, neval);
  // A continuation that sampled nothing has no estimate to merge; its zeros would count as
  // exact and wipe out the previous results.
  const bool keep_previous = restar != 0 && neval == 0;
  // A merged continuation weighs each component by its own errors, so the covariance of two
  // merged estimates follows from the two runs' covariances and the weights.
  cov.known = tracked && (restar == 0 ? neval > 0 : old_known);
  cov.numfun = numfun;
  double w0 = 1;
  inform = 0;
  for (int k = 0; k < numfun; ++k) {
    abserr[k] = std::sqrt(abserr[k]);
    if (keep_previous) {
      finest[k] = old_est[k];
      abserr[k] = old_err[k];
      if (old_known) cov.with_constant[k] = old_cov[k];
    } else if (restar != 0) {
      const double w = merge_weight(old_err[k], abserr[k]);
      if (k == 0) w0 = w;
      if (old_known)
        cov.with_constant[k] = merged_covariance(w, w0, old_cov[k], cov.with_constant[k]);
      if (std::isnan(w)) cov.known = false;
      merge_estimate(old_est[k], old_err[k], finest[k], abserr[k]);
    }
    if (misses_tolerance(abserr[k], absreq, relreq, judged_estimate(f, finest, k))) inform = 1;
  }
}

}  // namespace velquad::cube
