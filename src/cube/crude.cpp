// Antithetic crude Monte Carlo sampling and the restart merge.
#include "cube/crude.hpp"

#include <cmath>

#include "common/host_services.hpp"
#include "common/ratio.hpp"

namespace velquad::cube {

namespace {

double box_volume(int n, const double* lower, const double* upper) {
  double volume = 1.0;
  for (int i = 0; i < n; ++i) volume *= upper[i] - lower[i];
  return volume;
}

// Inverse-variance combination of the new (finest, se) with the previous (fo, eo).
void merge(double fo, double eo, double& finest, double& se) {
  double w, s;
  if (eo > 0) {
    double ratio = se / eo;
    w = 1 / (ratio * ratio + 1);
    s = std::sqrt(w);
  } else if (se > 0) {
    w = 0;  // an exact previous estimate (or a NaN error) stands unchanged
    s = 0;
  } else {
    w = 1;
    s = 1;
  }
  finest = fo + w * (finest - fo);
  se = se * s;
}

}  // namespace

void vcrudr(int n, int numfun, const double* lower, const double* upper, int maxvls,
            const BlockIntegrand& f, double* finest, double* varest, int& neval) {
  const double volume = box_volume(n, lower, upper);
  for (int k = 0; k < numfun; ++k) {
    finest[k] = 0;
    varest[k] = 0;
  }
  ConstantCovariance& cov = constant_covariance();
  const bool tracked = numfun <= kMaxComponents;
  if (tracked)
    for (int k = 0; k < numfun; ++k) cov.with_constant[k] = 0;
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
      const int j = first + p;
      // Running mean and variance of the mean; after one pair varest is the value squared.
      // The covariance of each mean with the constant's mean runs alongside.
      const double shrink = static_cast<double>(j - 2) / j;
      const double diff0 = (volume * (funvls[0] + funvl2[0]) * 0.5 - finest[0]) / j;
      for (int k = 0; k < numfun; ++k) {
        double value = volume * (funvls[k] + funvl2[k]) * 0.5;
        double diff = (value - finest[k]) / j;
        varest[k] = shrink * varest[k] + diff * diff;
        finest[k] = finest[k] + diff;
        if (tracked) cov.with_constant[k] = shrink * cov.with_constant[k] + diff * diff0;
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
  if (restar != 0) {
    for (int k = 0; k < numfun; ++k) {
      old_est[k] = finest[k];
      old_err[k] = abserr[k];
    }
  }
  vcrudr(n, numfun, lower, upper, maxvls, f, finest, abserr, neval);
  // A merged continuation weighs each component differently: its covariances are not known.
  ConstantCovariance& cov = constant_covariance();
  cov.known = restar == 0 && neval > 0 && numfun <= kMaxComponents;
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
      merge(old_est[k], old_err[k], finest[k], abserr[k]);
    }
    if (misses_tolerance(abserr[k], absreq, relreq, judged_estimate(f, finest, k))) inform = 1;
  }
}

}  // namespace velquad::cube
