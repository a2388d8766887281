// Choice of the transformation codes and delta scale factors of every variable and tail.
#pragma once

#include "common/types.hpp"

namespace velquad::transform {

// May rescale the rows of l (1 <= numtrn <= 9 with a unit-cube method). Raises an R error
// naming the variable and tail when a probe finds a tail along which the log posterior
// does not fall (an improper posterior).
void transf(int n, double* l, const double* mu, double* delta, int* types, LogDensity logpst,
            int method, int numtrn);

}  // namespace velquad::transform
