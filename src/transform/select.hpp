// Choice of the transformation codes and delta scale factors of every variable and tail.
#pragma once

#include "common/block.hpp"
#include "common/types.hpp"

namespace velquad::transform {

// May rescale the rows of l (1 <= numtrn <= 9 with a unit-cube method). Before probing it
// raises an R error when the factor has a zero pivot (a Hessian that is not negative
// definite); a probe raises one naming the variable and tail when it finds a tail along
// which the log posterior does not fall (an improper posterior). With a block routine the
// probes of all tails go to logpst together, one block per step.
void transf(int n, double* l, const double* mu, double* delta, int* types,
            const BlockDensity& logpst, int method, int numtrn);

}  // namespace velquad::transform
