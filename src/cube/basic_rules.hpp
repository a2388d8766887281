// Fully symmetric basic rules of degree 5, 7 and 9 on [-1, 1]^n with four null rules each,
// and their application to a box.
#pragma once

#include "common/block.hpp"
#include "common/types.hpp"

namespace velquad::cube {

constexpr int kMaxGenerators = 9;
constexpr int kRuleRows = 5;  // the basic rule, then four null rules

// A rule as generators and weights: generator k holds n non-increasing, non-negative
// components at g[k * n ..]; row r of its weights is w[k * 5 + r] (row 0 is the basic rule).
struct RuleView {
  int n;
  int wtleng;
  const double* g;
  const double* w;
};

// A rule built for one dimension, held in fixed arrays.
struct BasicRule {
  int n = 0;
  int wtleng = 0;
  double g[kMaxDim * kMaxGenerators];
  double w[kRuleRows * kMaxGenerators];
  double rulpts[kMaxGenerators];  // points of each generator's orbit
  RuleView view() const { return RuleView{n, wtleng, g, w}; }
};

// Builders for 2 <= n <= 20. rule_for picks one by key: 1 degree 7, 2 degree 9, 0 degree 7
// up to n = 11 and degree 5 above, anything else degree 5.
void build_degree5(int n, BasicRule& rule);
void build_degree7(int n, BasicRule& rule);
void build_degree9(int n, BasicRule& rule);
void build_rule(int n, int key, BasicRule& rule);

// Rows 1..numnul-1 of w (five per generator) become mutually orthogonal null rules with the
// norm of row 0.
void normalise_null_rules(int lenrul, int numnul, const double* rulpts, double* w);

// sqrt(a^2 + b^2) without overflow.
double two_norm(double a, double b);

// The five rows applied to the box with this centre and these half-widths, before scaling
// by the box volume: basic[j] and nulls[(r - 1) * numfun + j] (r = 1..4) for component j.
// The orbit points are evaluated a block at a time, generator by generator, in the order of
// orbit_points; fulsms (numfun doubles) holds each generator's sum meanwhile.
void rule_sums(const RuleView& rule, const double* center, const double* hwidth,
               const BlockIntegrand& f, double* basic, double* nulls, double* fulsms);

// fulsms[j]: component j summed over the orbit of gen mapped into the box.
void orbit_sum(int n, const double* center, const double* hwidth, const double* gen,
               const BlockIntegrand& f, double* fulsms);

// One rule application: estimates, error estimates and their sum as the priority.
// scratch holds 5 * numfun doubles.
void apply_rule(const RuleView& rule, const double* center, const double* hwidth,
                const BlockIntegrand& f, double* scratch, double* basval, double* rgnerr,
                double& greate);

// Calls visit(x) for every point of the orbit of gen mapped into the box, permutation by
// permutation with the signs counted in binary (component 1 fastest). gen is not changed.
template <class Visit>
void orbit_points(int n, const double* center, const double* hwidth, const double* gen,
                  Visit&& visit) {
  double g[kMaxDim];
  for (int i = 0; i < n; ++i) g[i] = gen[i];
  for (;;) {
    for (;;) {
      double* x = visit.slot();
      for (int i = 0; i < n; ++i) x[i] = center[i] + g[i] * hwidth[i];
      int i = 0;
      // A zero component flips to -0, which is not negative: it never gives a second point.
      for (; i < n; ++i) {
        g[i] = -g[i];
        if (g[i] < 0) break;
      }
      if (i == n) break;
    }
    if (n == 1) return;
    int at = 1;
    while (at < n && !(g[at] < g[at - 1])) ++at;
    if (at == n) return;  // the last permutation: the local copy is discarded
    for (int lo = 0, hi = at - 1; lo < hi; ++lo, --hi) {
      const double t = g[lo];
      g[lo] = g[hi];
      g[hi] = t;
    }
    int j = at - 1;
    while (!(g[j] > g[at])) --j;
    const double t = g[at];
    g[at] = g[j];
    g[j] = t;
  }
}

}  // namespace velquad::cube
