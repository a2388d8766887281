// The posterior integrand evaluated a block of points at a time.
#include <cmath>

#include "common/block.hpp"
#include "common/host_block.hpp"
#include "driver/integrand.hpp"
#include "driver/marginals.hpp"
#include "transform/lanes.hpp"
#include "transform/transform.hpp"

namespace velquad::driver {
namespace {

// Parameter points and partial log densities of one block, the points again as the map's
// lanes left them, and the points whose density counts, gathered for the mean functions.
struct BlockScratch {
  double y[kMaxBlock * kMaxDim];
  double lanes[kMaxBlock * kMaxDim];
  double logf[kMaxBlock];
  double lp[kMaxBlock];
  double kept_y[kMaxBlock * kMaxDim];
  double* kept_out[kMaxBlock];
};
BlockScratch scratch;

void evaluate_chunk(int n, int numfun, int count, const double* z, double* values) {
  using transform::kLanes;
  const IntegrandSetup& s = integrand_setup();
  transform::map_block(map_plan(n), count, z, scratch.y, scratch.logf, scratch.lanes);
  for (int k = 0; k < count; ++k) scratch.logf[k] = s.fminr + scratch.logf[k];
  host::log_posterior_block(n, count, scratch.y, scratch.lp, scratch.lanes);
  const int first_extra = packed_size(n) + n + 1;
  const int moments = marginal::moment_part(numfun);
  const int quantities = marginal::layout().quantities;
  int nkept = 0;
  for (int first = 0; first < count; first += kLanes) {
    const int m = count - first < kLanes ? count - first : kLanes;
    // The densities of the group (0 where one does not count, and in unused lanes), the
    // moment products of all its lanes at once, then each point's remaining values.
    double d[kLanes];
    bool counts[kLanes];
    for (int k = 0; k < kLanes; ++k) {
      const double logf = k < m ? scratch.logf[first + k] + scratch.lp[first + k] : 0;
      counts[k] = k < m && logf > -100;  // postsb's order of addition; NaN does not count
      d[k] = counts[k] ? std::exp(logf) : 0;
    }
    moment_lanes(n, scratch.lanes + first * n, d, numfun, m, values + first * numfun);
    for (int k = 0; k < m; ++k) {
      double* v = values + (first + k) * numfun;
      if (!counts[k]) {
        for (int j = 0; j < numfun; ++j) v[j] = 0;
        continue;
      }
      const double* y = scratch.y + (first + k) * n;
      if (first_extra < moments) {
        for (int i = 0; i < n; ++i) scratch.kept_y[nkept * n + i] = y[i];
        scratch.kept_out[nkept++] = v + first_extra;
      } else if (moments < numfun) {
        marginal::contributions(y, nullptr, d[k], v + moments);
      }
    }
  }
  if (nkept == 0) return;
  // Only the points with a density that counts see the mean functions, as one by one.
  host::mean_functions_block(n, nkept, scratch.kept_y, scratch.kept_out);
  for (int c = 0; c < nkept; ++c) {
    double* extra = scratch.kept_out[c];
    double* v = extra - first_extra;
    const double d = v[0];
    if (moments < numfun)
      marginal::contributions(scratch.kept_y + c * n, v + moments - quantities, d, v + moments);
    for (int j = 0; j < moments - first_extra; ++j) extra[j] *= d;
  }
}

void evaluate(const BlockIntegrand& self, int count, const double* z, double* values) {
  for (int first = 0; first < count; first += kMaxBlock) {
    const int m = count - first < kMaxBlock ? count - first : kMaxBlock;
    evaluate_chunk(self.n, self.numfun, m, z + first * self.n, values + first * self.numfun);
  }
}

}  // namespace

BlockIntegrand posterior_block(int n, int numfun) {
  // The marginals ride along: they choose nothing, and are judged against the constant.
  const int moments = marginal::moment_part(numfun);
  const int passengers = numfun - moments;
  return BlockIntegrand{evaluate, n, numfun, nullptr, nullptr, passengers};
}

}  // namespace velquad::driver
