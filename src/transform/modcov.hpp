// Log posterior maximum and modal covariance (inverse negated Hessian) at a given mode.
#pragma once

#include "common/types.hpp"

namespace velquad::transform {

// fmin = -f(x); cov = inverse of the finite-difference negated Hessian at x. x is perturbed
// during the estimate and restored exactly.
void modcov(int n, double* cov, double* x, double& fmin, LogDensity f, int& status);
void covclc(int n, double* x, LogDensity f, double* h);

}  // namespace velquad::transform
