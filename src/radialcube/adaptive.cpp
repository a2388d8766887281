// Subregion-adaptive integration through the radial transformation.
#include "radialcube/adaptive.hpp"

#include "radialcube/limits.hpp"
#include "radialcube/state.hpp"
#include "radialcube/transform.hpp"

namespace velquad::radialcube {

cube::AdaptiveState& radial_adaptive_state() { return radial_state().adaptive; }

void adptrs(const cube::AdaptiveControls& c, const BlockIntegrand& f, double* finest,
            double* abserr, int& neval, int& inform, double* work) {
  // The limits hold kMaxDim entries; the check refuses a larger n without reading them.
  cube::AdaptiveControls box = c;
  box.lower = kCubeLower.data();
  box.upper = kCubeUpper.data();
  const BlockIntegrand g = radial(f);
  cube::adaptive_integrate(kRadialVariant, radial_adaptive_state(), box, g, finest, abserr,
                           neval, inform, work);
}

}  // namespace velquad::radialcube
