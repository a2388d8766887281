// Log posterior maximum and modal covariance (inverse negated Hessian) at a given mode.
#pragma once

#include "common/block.hpp"
#include "common/types.hpp"

namespace velquad::transform {

// fmin = -f(x); cov = inverse of the finite-difference negated Hessian at x. x is left as it
// is. A point of zero density among the differences (the mode on the boundary of the
// support) is an R error naming the variable; with the mode check on, so is a Newton step
// from x of more than a twentieth of a modal standard deviation in any variable (x is not
// the maximum). The points of the differences go to f as blocks when f takes blocks.
void modcov(int n, double* cov, double* x, double& fmin, const BlockDensity& f, int& status);
void covclc(int n, double* x, const BlockDensity& f, double* h);

// The mode check of modcov: off unless the host asks for it, since a direct caller may
// integrate around any point it likes.
void set_mode_check(bool on);

// A negated Hessian at the mode that the caller already has (packed, n variables, in the
// coordinates modcov works in; nullptr for none): modcov takes it instead of estimating
// its own, after checking its diagonal against the library's own short-step second
// differences (4n points). Where they disagree by more than the short steps' rounding
// explains, the posterior bends within the caller's steps, and modcov estimates its own.
void offer_hessian(int n, const double* hessian);
// Whether the last modcov took the offered Hessian.
bool offered_hessian_taken();

// The differences with given steps h, for a caller that evaluates the points itself:
// hessian_points writes the 4n^2 points (n coordinates each, rows in increasing order,
// within a row the pairs before the diagonal) and, for each, the variables it moves (0-based;
// -1 for none) into moved[2k], moved[2k + 1]; hessian_from_values forms the negated Hessian
// (packed, not inverted), the gradient and the smoothness findings from their values and
// the value f0 at x. Both return the number of points.
int hessian_points(int n, const double* x, const double* h, double* points, int* moved);
void hessian_from_values(int n, const double* h, double f0, const double* values,
                         double* hessian, double* gradient_out);

// What the last negated Hessian showed. variable: the first variable (1-based) whose pivot
// failed, 0 when it was positive definite; alone: whether that variable's own second
// difference already fails (else only its combination with the variables before it does).
// rough[i]: whether variable i's second difference changed beyond rounding, and by more
// than a tenth, when its step was halved (the log posterior is not smooth at the mode on the
// scale of the step); change[i]: the ratio of the half-step value to the full-step one
// there, 1 elsewhere.
struct HessianCheck {
  int variable = 0;
  bool alone = false;
  bool rough[kMaxDim] = {};
  double change[kMaxDim] = {};
};
HessianCheck last_hessian_check();

}  // namespace velquad::transform
