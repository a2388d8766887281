// Block evaluation of the user's functions: a vectorised R closure sees a whole block of
// points at once; otherwise the registered one-point routines are called point by point.
#pragma once

namespace velquad::host {

// lp[k] = log posterior at point k of y (count points, n coordinates each). lanes, when
// given, holds the same points as the block map leaves them (transform::map_block), from
// which a vectorised closure's matrix is filled column by column.
void log_posterior_block(int n, int count, const double* y, double* lp,
                         const double* lanes = nullptr);

// The same for the set-up, which runs before the integrand registers its routines: the
// user's closure itself (usrlgp_) where it is not vectorised.
void setup_log_posterior_block(int n, int count, const double* y, double* lp);

// For each of the count points of y, the additional mean-function values into out[k].
void mean_functions_block(int n, int count, const double* y, double* const* out);

}  // namespace velquad::host
