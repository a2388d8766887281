// Randomised Korobov lattice rules through the radial transformation: the cube method's
// stages over the plain unit cube (no tent map) on the radially transformed integrand.
#pragma once

#include "common/block.hpp"
#include "cube/lattice.hpp"

namespace velquad::radialcube {

// As cube::vkrobv over [0,1]^n without the tent transformation, every evaluation through the
// radial transformation, with a retained lattice index and shift count of its own. A
// dimension outside 1..20 evaluates nothing: neval = 0, inform = 3. work holds one rule's
// values (numfun doubles).
void vkrbvr(int n, int numfun, int minvls, int maxvls, const BlockIntegrand& f, double absreq,
            double relreq, int restar, double* finest, double* abserr, int& neval, int& inform,
            double* work);

// vkrbvr's retained lattice index and shift count.
const cube::LatticeState& radial_lattice_state();

// One randomised rule of p points with generating vector vk through the transformation:
// the shifted lattice point z itself and its reflection 1 - z. A dimension outside 1..20
// draws and evaluates nothing and gives zero values.
void vkrsmr(int n, int p, const double* vk, int numfun, const BlockIntegrand& f,
            double* rulval, double* shift);

}  // namespace velquad::radialcube
