// Log posterior maximum and modal covariance (inverse negated Hessian) at a given mode.
#pragma once

#include "common/types.hpp"

namespace velquad::transform {

// fmin = -f(x); cov = inverse of the finite-difference negated Hessian at x. x is perturbed
// during the estimate and restored exactly.
void modcov(int n, double* cov, double* x, double& fmin, LogDensity f, int& status);
void covclc(int n, double* x, LogDensity f, double* h);

// Where the last negated Hessian of covclc stopped being positive definite: the first
// variable (1-based) whose pivot failed, 0 when it was positive definite; alone tells
// whether that variable's own second difference already fails (else only its combination
// with the variables before it does).
struct HessianCheck {
  int variable = 0;
  bool alone = false;
};
HessianCheck last_hessian_check();

}  // namespace velquad::transform
