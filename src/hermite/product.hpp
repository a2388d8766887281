// Product Gauss-Hermite rules of rising order against the standard normal density.
#pragma once

#include "common/block.hpp"

namespace velquad::hermite {

// Stopping controls shared by both Gauss-Hermite methods.
struct Controls {
  int minvls;
  int maxvls;
  double absreq;
  double relreq;
  int restar;  // nonzero: continue the previous integration
  // False: a level of the modified rules, once begun, is completed whatever it costs.
  // True: no rule or level is begun that would take the call past maxvls.
  bool hard_budget = false;
};

// What a run hands back besides the estimates.
struct Outcome {
  int neval;
  int inform;
};

// The sequence of product rules. work holds 2 numfun + 2 n doubles: the previous rule's
// estimates from position numfun + 2n on survive for a restart. inform 2 (nothing evaluated)
// when one point and its values do not fit the block store.
void hermit(int n, int numfun, const Controls& controls, const BlockIntegrand& f, double* finest,
            double* abserr, Outcome& outcome, double* work);

// One product rule of the one-dimensional rule nodes/wghts (order points) in every
// variable; ind (n doubles) holds the odometer. Overwrites finest (zeros, with nothing
// evaluated, when one point does not fit the block store).
void mltrul(int n, int numfun, const BlockIntegrand& f, int order, const double* nodes,
            const double* wghts, double* finest, double* ind);

// order^n when it is at most limit, otherwise limit + 1: never overflows.
long long capped_power(int order, int n, long long limit);

// The order of the next product rule (a continuation's first); kMaxOrder + 1 when the
// largest rule has been applied. A new integration starts at order 1.
int next_product_order();

}  // namespace velquad::hermite
