// Subregion-adaptive integration through the radial transformation: the cube method over the
// unit cube on the radially transformed integrand, with its own retained partition counters.
#pragma once

#include "common/block.hpp"
#include "cube/adaptive.hpp"

namespace velquad::radialcube {

// The twin's variant: the regional errors add up plainly, the axis is chosen by eighth
// differences, and the unit cube needs no orientation.
constexpr cube::AdaptiveVariant kRadialVariant{cube::ErrorSum::kPlain,
                                               cube::AxisTest::kEighthDifference, false};

// The method's retained SBRGNS, TOTAL and FIRSTB, apart from the plain method's.
cube::AdaptiveState& radial_adaptive_state();

// The passes of cube::adbays over [0,1]^n, every evaluation through the radial
// transformation; the box of c is ignored (the method sets the unit cube). n = 1 takes the
// one-dimensional Gauss-Kronrod branch through the normal quantile. The argument check
// refuses n outside 1..20 with inform = 3 before it reads the limits.
void adptrs(const cube::AdaptiveControls& c, const BlockIntegrand& f, double* finest,
            double* abserr, int& neval, int& inform, double* work);

}  // namespace velquad::radialcube
