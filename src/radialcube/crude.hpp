// Antithetic crude Monte Carlo through the radial transformation: the cube method over the
// unit cube on the radially transformed integrand.
#pragma once

#include "common/block.hpp"

namespace velquad::radialcube {

// As cube::vcrude over [0,1]^n with every evaluation through the radial transformation.
// A dimension outside 1..20 evaluates nothing: neval = 0, inform = 3.
void vcrdsr(int n, int numfun, int maxvls, const BlockIntegrand& f, double absreq,
            double relreq, int restar, double* finest, double* abserr, int& neval, int& inform,
            double* work);

// As cube::vcrudr over [0,1]^n through the radial transformation; a dimension outside
// 1..20 samples nothing (zero estimates, neval = 0).
void vcrdrs(int n, int numfun, int maxvls, const BlockIntegrand& f, double* finest,
            double* varest, int& neval);

}  // namespace velquad::radialcube
