// Antithetic crude Monte Carlo through the radial transformation.
#include "radialcube/crude.hpp"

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
