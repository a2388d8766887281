// Antithetic crude Monte Carlo over a box, with inverse-variance merging on a restart.
#pragma once

#include "common/types.hpp"

namespace velquad::cube {

// Spends maxvls rounded down to an even count; inform = 1 when some error misses its
// tolerance. On a restart finest/abserr hold the previous results on entry. work needs
// 4 * numfun + n doubles.
void vcrude(int n, int numfun, const double* lower, const double* upper, int maxvls,
            Integrand functn, double absreq, double relreq, int restar, double* finest,
            double* abserr, int& neval, int& inform, double* work);

// Means of maxvls / 2 antithetic pair values in finest, variances of those means in varest;
// funvls, funvl2 (numfun each) and x (n) are scratch.
void vcrudr(int n, int numfun, const double* lower, const double* upper, int maxvls,
            Integrand functn, double* finest, double* varest, int& neval, double* funvls,
            double* funvl2, double* x);

}  // namespace velquad::cube
