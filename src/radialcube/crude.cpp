// Antithetic crude Monte Carlo through the radial transformation.
#include "radialcube/crude.hpp"

#include "common/ratio.hpp"
#include "cube/crude.hpp"
#include "radialcube/limits.hpp"
#include "radialcube/transform.hpp"

namespace velquad::radialcube {

void vcrdsr(int n, int numfun, int maxvls, const BlockIntegrand& f, double absreq,
            double relreq, int restar, double* finest, double* abserr, int& neval, int& inform,
            double* work) {
  if (refused_dimension(n, neval, inform)) return;
  const BlockIntegrand g = radial(f);
  cube::vcrude(n, numfun, kCubeLower.data(), kCubeUpper.data(), maxvls, g, absreq, relreq,
               restar, finest, abserr, neval, inform, work);
  // Through the radial map the weights are heavier-tailed, and a merge by estimated errors
  // then favours the run that missed the large weights: with the merged covariances fewer
  // than 80 % of continued means on skewed and t posteriors held within 3 errors
  // (bench/ratio-errors.R), so a continuation keeps the bound that holds whatever the
  // correlation.
  if (restar != 0) constant_covariance().known = false;
}

void vcrdrs(int n, int numfun, int maxvls, const BlockIntegrand& f, double* finest,
            double* varest, int& neval) {
  if (!dimension_fits(n)) {
    for (int k = 0; k < numfun; ++k) finest[k] = varest[k] = 0;
    neval = 0;
    return;
  }
  const BlockIntegrand g = radial(f);
  cube::vcrudr(n, numfun, kCubeLower.data(), kCubeUpper.data(), maxvls, g, finest, varest,
               neval);
}

}  // namespace velquad::radialcube
