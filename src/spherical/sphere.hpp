// Spherical rules on randomly turned simplices: weights, directions and their order.
#pragma once

#include <cmath>

#include "common/types.hpp"

namespace velquad::spherical {

using NormalSource = double (*)();

// The surface area of the unit sphere in R^n, by recurrence; kept for the last n.
double surface_area(int n);

// Regular simplex of n + 1 unit vertices (columns of the n x (n+1) dirmat), turned by
// Householder reflections drawn from normal(); zwork holds n doubles.
void random_simplex(int n, double* dirmat, double* zwork, NormalSource normal);

// Direction orders: the shell rules, and the rules of the stochastic method, which take the
// (3, 1) combinations with the outer vertex last and before the triples, and use both signs
// of them in the plane.
enum class RuleOrder { kShell, kStochastic };

struct SphericalRule {
  int n;
  int ideg;  // 0..6
  RuleOrder order;
  double w0m, w0p, w1, w2, w3;  // vertex weights of the - and + passes, pairs, triples, (3,1)
  double rm, rt, r3;            // lengths of v_k + v_l, v_k + v_l + v_m, 3 v_k + v_l
};

SphericalRule make_rule(int n, int ideg, RuleOrder order = RuleOrder::kShell);

// Number of directions of rule ideg in R^n (n >= 2).
int direction_count(int n, int ideg);

// Calls sink(direction, weight) for every direction of the rule in its order, the direction
// formed in d (n doubles). For ideg 0 and 1 the first column of dirmat holds the one random
// unit vector, otherwise the simplex.
template <class Sink>
void for_each_direction(const SphericalRule& rule, const double* dirmat, double* d,
                        Sink&& sink) {
  const int n = rule.n, ideg = rule.ideg, nv = n + 1;
  const double* v = dirmat;
  auto col = [&](int k) { return v + k * n; };
  for (int pass = 0; pass < 2; ++pass) {
    const double s = pass == 0 ? -1.0 : 1.0;
    const bool plus = pass == 1;
    // Vertices (or the random vector).
    {
      bool use = true;
      double w = rule.w0p;
      if (ideg == 0 || ideg == 2) use = plus;
      if (ideg == 4) w = plus ? rule.w0p : rule.w0m;
      const int count = ideg <= 1 ? 1 : nv;
      if (use)
        for (int k = 0; k < count; ++k) {
          const double* a = col(k);
          for (int i = 0; i < n; ++i) d[i] = s * a[i];
          sink(static_cast<const double*>(d), w);
        }
    }
    // Pairs (v_k + v_l) / RM, k < l.
    bool pairs = false;
    if (ideg == 4) pairs = plus && n >= 3;
    if (ideg == 5 || ideg == 6) pairs = n >= 4 || (n == 3 && plus);
    if (pairs)
      for (int k = 0; k < nv; ++k)
        for (int l = k + 1; l < nv; ++l) {
          const double *a = col(k), *b = col(l);
          for (int i = 0; i < n; ++i) d[i] = s * (a[i] + b[i]) / rule.rm;
          sink(static_cast<const double*>(d), rule.w1);
        }
    if (ideg != 6) continue;
    const bool triples = n >= 6 || (n == 5 && plus);
    auto emit_triples = [&] {
      if (!triples) return;
      for (int k = 0; k < nv; ++k)
        for (int l = k + 1; l < nv; ++l)
          for (int m = l + 1; m < nv; ++m) {
            const double *a = col(k), *b = col(l), *c = col(m);
            for (int i = 0; i < n; ++i) d[i] = s * (a[i] + b[i] + c[i]) / rule.rt;
            sink(static_cast<const double*>(d), rule.w2);
          }
    };
    auto emit_combination = [&](const double* three, const double* one) {
      for (int i = 0; i < n; ++i) d[i] = s * (3 * three[i] + one[i]) / rule.r3;
      sink(static_cast<const double*>(d), rule.w3);
    };
    if (rule.order == RuleOrder::kShell) {
      emit_triples();
      if (n >= 3 || plus)
        for (int k = 0; k < nv; ++k)
          for (int l = k + 1; l < nv; ++l) {
            emit_combination(col(k), col(l));
            emit_combination(col(l), col(k));
          }
    } else {
      for (int k = 0; k < nv; ++k)
        for (int l = 0; l < nv; ++l)
          if (l != k) emit_combination(col(l), col(k));
      emit_triples();
    }
  }
}

}  // namespace velquad::spherical
