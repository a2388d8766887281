// Product Gauss-Hermite rules: an odometer over the one-dimensional nodes, rules of order
// 1, 2, 3, ... until two successive rules agree.
#include "hermite/product.hpp"

#include <cmath>

#include "common/convergence.hpp"
#include "common/estimators.hpp"
#include "common/kernels.hpp"
#include "common/status.hpp"
#include "common/types.hpp"
#include "hermite/state.hpp"
#include "hermite/table.hpp"

namespace velquad::hermite {
namespace {

// Product weights of the points of the open block.
double block_weights[kMaxBlock];

void add_block(const BlockIntegrand& f, const BlockView& block, int count, int numfun,
               double* finest) {
  f(count, block.points, block.values);
  add_rows(count, numfun, block.values, [](int p) { return block_weights[p]; }, finest);
}

}  // namespace

long long capped_power(int order, int n, long long limit) {
  long long power = 1;
  for (int i = 0; i < n; ++i) {
    if (order != 0 && power > limit / order) return limit + 1;
    power *= order;
  }
  return power > limit ? limit + 1 : power;
}

int next_product_order() { return hermite_state().product.order; }

void mltrul(int n, int numfun, const BlockIntegrand& f, int order, const double* nodes,
            const double* wghts, double* finest, double* ind) {
  for (int k = 0; k < numfun; ++k) finest[k] = 0;
  const BlockView block = block_view(n, numfun);
  if (block.capacity < 1) return;  // not even one point fits: nothing is evaluated
  if (n <= 0) {                    // one evaluation with weight 1
    block_weights[0] = 1;
    add_block(f, block, 1, numfun, finest);
    return;
  }
  for (int i = 0; i < n; ++i) ind[i] = 1;
  int count = 0;
  for (;;) {
    double* x = block.points + count * n;
    double wt = 1;
    for (int i = 0; i < n; ++i) {
      const int j = static_cast<int>(ind[i]) - 1;
      x[i] = nodes[j];
      wt *= wghts[j];
    }
    block_weights[count] = wt;
    if (++count == block.capacity) {
      add_block(f, block, count, numfun, finest);
      count = 0;
    }
    // The odometer, first variable turning fastest.
    int i = 0;
    while (i < n) {
      ind[i] += 1;
      if (ind[i] <= order) break;
      ind[i] = 1;
      ++i;
    }
    if (i == n) break;
  }
  if (count > 0) add_block(f, block, count, numfun, finest);
}

void hermit(int n, int numfun, const Controls& controls, const BlockIntegrand& f, double* finest,
            double* abserr, Outcome& outcome, double* work) {
  ProductState& state = hermite_state().product;
  if (controls.restar == 0) state.order = 1;
  outcome.neval = 0;
  const int dim = n > 0 ? n : 0;
  if (block_view(n, numfun).capacity < 1) {
    outcome.inform = status::hermite::kNoRoom;
    return;
  }
  double* ind = work + numfun + dim;
  double* prvest = work + numfun + 2 * dim;
  double nodes[kMaxOrder], wghts[kMaxOrder];
  for (;;) {
    // Counted against what is left of the budget, so neither side can wrap.
    const long long left = static_cast<long long>(controls.maxvls) - outcome.neval;
    if (left < 0) return;
    const long long npts = capped_power(state.order, dim, left);
    if (npts > left) return;
    if (state.order >= kMaxOrder + 1) return;
    one_dimensional_rule(state.order, nodes, wghts);
    mltrul(n, numfun, f, state.order, nodes, wghts, finest, ind);
    outcome.neval += static_cast<int>(npts);
    outcome.inform = 0;
    // Differences kept before this order's; a direct caller's numfun beyond the table keeps
    // the plain difference of the last two rules.
    const int kept = state.order - 2 < kTailHistory ? state.order - 2 : kTailHistory;
    for (int k = 0; k < numfun; ++k) {
      if (state.order == 1) {
        abserr[k] = std::fabs(finest[k]);
      } else if (k < kMaxComponents) {
        const int count =
            push_difference(state.differences[k], kept, std::fabs(finest[k] - prvest[k]));
        abserr[k] = tail_error(state.differences[k], count);
      } else {
        abserr[k] = std::fabs(finest[k] - prvest[k]);
      }
      prvest[k] = finest[k];
      if (misses_tolerance(abserr[k], controls.absreq, controls.relreq,
                           judged_estimate(f, finest, k)))
        outcome.inform = 1;
    }
    ++state.order;
    if (outcome.inform == 1 || outcome.neval < controls.minvls) continue;
    return;
  }
}

}  // namespace velquad::hermite
