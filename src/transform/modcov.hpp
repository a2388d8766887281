// Log posterior maximum and modal covariance (inverse negated Hessian) at a given mode.
#pragma once

#include "common/types.hpp"

namespace velquad::transform {

// fmin = -f(x); cov = inverse of the finite-difference negated Hessian at x. x is perturbed
// during the estimate and restored exactly. A point of zero density among the differences
// (the mode on the boundary of the support) is an R error naming the variable; with the
// mode check on, so is a Newton step from x of more than a twentieth of a modal standard
// deviation in any variable (x is not the maximum).
void modcov(int n, double* cov, double* x, double& fmin, LogDensity f, int& status);
void covclc(int n, double* x, LogDensity f, double* h);

// The mode check of modcov: off unless the host asks for it, since a direct caller may
// integrate around any point it likes.
void set_mode_check(bool on);

// What the last negated Hessian of covclc showed. variable: the first variable (1-based)
// whose pivot failed, 0 when it was positive definite; alone: whether that variable's own
// second difference already fails (else only its combination with the variables before it
// does). rough[i]: whether variable i's second difference changed beyond rounding, and by
// more than a tenth, when its step was halved (the log posterior is not smooth at the mode
// on the scale of the step); change[i]: the ratio of the half-step value to the full-step
// one there, 1 elsewhere.
struct HessianCheck {
  int variable = 0;
  bool alone = false;
  bool rough[kMaxDim] = {};
  double change[kMaxDim] = {};
};
HessianCheck last_hessian_check();

}  // namespace velquad::transform
