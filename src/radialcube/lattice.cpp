// Randomised Korobov lattice rules through the radial transformation.
#include "radialcube/lattice.hpp"

#include "cube/lattice.hpp"
#include "radialcube/limits.hpp"
#include "radialcube/state.hpp"
#include "radialcube/transform.hpp"

namespace velquad::radialcube {
// Read-only for callers; vkrbvr itself passes the state on for change through radial_state().
const cube::LatticeState& radial_lattice_state() { return radial_state().lattice; }

void vkrbvr(int n, int numfun, int minvls, int maxvls, const BlockIntegrand& f, double absreq,
            double relreq, int restar, double* finest, double* abserr, int& neval, int& inform,
            double* work) {
  // Checked before the state is touched, so a refused call leaves the lattice index and shift
  // count as they were for a later continuation.
  if (refused_dimension(n, neval, inform)) return;
  const cube::LatticeControls controls{n, numfun, minvls, maxvls, absreq, relreq, restar};
  const BlockIntegrand g = radial(f);
  cube::lattice_stages(controls, cube::unit_cube(), radial_state().lattice, g, finest, abserr,
                       neval, inform, work);
}

void vkrsmr(int n, int p, const double* vk, int numfun, const BlockIntegrand& f,
            double* rulval, double* shift) {
  // With no status to set, zeros stand for a refused dimension; the return comes before the rule
  // runs, so shift keeps its contents.
  if (!dimension_fits(n)) {
    for (int k = 0; k < numfun; ++k) rulval[k] = 0;
    return;
  }
  const BlockIntegrand g = radial(f);
  cube::lattice_rule(n, cube::unit_cube(), p, vk, numfun, g, rulval, shift);
}

}  // namespace velquad::radialcube
