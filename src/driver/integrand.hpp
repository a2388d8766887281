// The posterior integrand: set-up state retained between evaluations, and the moment vector.
#pragma once

#include "common/block.hpp"
#include "transform/transform.hpp"

namespace velquad::driver {

// Everything the evaluations need, fixed by the set-up.
struct IntegrandSetup {
  int numtrn = 0;
  double mode[kMaxDim] = {};
  double factor[kMaxPacked] = {};
  double deltas[2 * kMaxDim] = {};
  int types[2 * kMaxDim] = {};
  double fminr = 0;
  transform::MapPlan plan;  // the map of the arrays above, remade by every set-up
};

// The library-wide set-up shared by postnt and postsb.
IntegrandSetup& integrand_setup();

// The set-up's map of points of n coordinates (made afresh when the set-up made none for n).
const transform::MapPlan& map_plan(int n);

// Fills values[0..numfun-1] from the parameter point y and the log density logf.
void moments(int n, const double* y, double logf, int numfun, double* values);

// The density d and its first and second moments at y: the first packed_size(n) + n + 1
// values of the MomentVector.
void moment_products(int n, const double* y, double d, double* values);

// moment_products of up to kLanes points at once from the map's lanes (coordinate i of
// point k at y[i kLanes + k]) and their densities d[0..kLanes-1]: the values of point k < m go
// to values + k numfun, bit for bit those moment_products gives it.
void moment_lanes(int n, const double* y, const double* d, int numfun, int m, double* values);

// The posterior integrand over blocks: the set-up's map of every point, the log posterior of
// the whole block, then the moment vectors, with the mean functions evaluated for the block
// of points whose density is not negligible. Same values as postsb point by point.
BlockIntegrand posterior_block(int n, int numfun);

}  // namespace velquad::driver
