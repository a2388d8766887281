// The posterior integrand: set-up state retained between evaluations, and the moment vector.
#pragma once

#include "common/types.hpp"

namespace velquad::driver {

// Everything the evaluations need, fixed by the set-up.
struct IntegrandSetup {
  int numtrn = 0;
  double mode[kMaxDim] = {};
  double factor[kMaxPacked] = {};
  double deltas[2 * kMaxDim] = {};
  int types[2 * kMaxDim] = {};
  double fminr = 0;
};

// The library-wide set-up shared by postnt and postsb.
IntegrandSetup& integrand_setup();

// Fills values[0..numfun-1] from the parameter point y and the log density logf.
void moments(int n, const double* y, double logf, int numfun, double* values);

}  // namespace velquad::driver
