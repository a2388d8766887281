// Antithetic crude Monte Carlo sampling and the restart merge.
#include "cube/crude.hpp"

#include <cmath>

#include "common/estimators.hpp"
#include "common/host_services.hpp"
#include "common/ratio.hpp"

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
  const double volume = box_volume(n, lower, upper);
  ConstantCovariance& cov = constant_covariance();
  RunningMean pairs_mean(finest, varest, numfun);
  pairs_mean.track_constant(numfun <= kMaxFun ? cov.with_constant : nullptr);
  pairs_mean.clear();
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
    for (int p = 0; p < pairs; ++p) {
      const double* funvls = block.values + 2 * p * numfun;
      const double* funvl2 = funvls + numfun;
      // After one pair varest is the value squared; the covariance with the constant runs
      // alongside.
      pairs_mean.next();
      for (int k = 0; k < numfun; ++k)
        pairs_mean.take(k, volume * (funvls[k] + funvl2[k]) * 0.5);
    }
  }
  neval = 2 * npts;
}

void vcrude(int n, int numfun, const double* lower, const double* upper, int maxvls,
            const BlockIntegrand& f, double absreq, double relreq, int restar, double* finest,
            double* abserr, int& neval, int& inform, double* work) {
  double* old_est = work;
  double* old_err = work + numfun;
  if (restar != 0) {
    for (int k = 0; k < numfun; ++k) {
      old_est[k] = finest[k];
      old_err[k] = abserr[k];
    }
  }
  vcrudr(n, numfun, lower, upper, maxvls, f, finest, abserr, neval);
  // A merged continuation weighs each component differently: its covariances are not known.
  ConstantCovariance& cov = constant_covariance();
  cov.known = restar == 0 && neval > 0 && numfun <= kMaxFun;
  cov.numfun = numfun;
  // A continuation that sampled nothing has no estimate to merge; its zeros would count as
  // exact and wipe out the previous results.
  const bool keep_previous = restar != 0 && neval == 0;
  inform = 0;
  for (int k = 0; k < numfun; ++k) {
    abserr[k] = std::sqrt(abserr[k]);
    if (keep_previous) {
      finest[k] = old_est[k];
      abserr[k] = old_err[k];
    } else if (restar != 0) {
      merge_estimate(old_est[k], old_err[k], finest[k], abserr[k]);
    }
    if (misses_tolerance(abserr[k], absreq, relreq, finest[k])) inform = 1;
  }
}

}  // namespace velquad::cube
