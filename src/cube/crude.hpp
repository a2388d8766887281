// Antithetic crude Monte Carlo over a box, with inverse-variance merging on a restart.
#pragma once

#include "common/block.hpp"

namespace velquad::cube {

// Spends maxvls rounded down to an even count; inform = 1 when some error misses its
// tolerance. On a restart finest/abserr hold the previous results on entry. work holds the
// previous results during a restart (2 * numfun doubles).
void vcrude(int n, int numfun, const double* lower, const double* upper, int maxvls,
            const BlockIntegrand& f, double absreq, double relreq, int restar, double* finest,
            double* abserr, int& neval, int& inform, double* work);

// Means of maxvls / 2 antithetic pair values in finest, variances of those means in varest.
// The pairs are drawn and evaluated a batch at a time in the block store.
void vcrudr(int n, int numfun, const double* lower, const double* upper, int maxvls,
            const BlockIntegrand& f, double* finest, double* varest, int& neval);

}  // namespace velquad::cube
