// By-reference C entry points of the fully symmetric basic rules.
#include "common/types.hpp"
#include "cube/basic_rules.hpp"
#include "velquad.h"

namespace vc = velquad::cube;

namespace {

// Copies a built rule out in the by-reference layout: generators of n doubles one after
// another, five weights per generator.
void copy_out(const vc::BasicRule& rule, int* wtleng, double* g, double* w) {
  *wtleng = rule.wtleng;
  for (int k = 0; k < rule.n * rule.wtleng; ++k) g[k] = rule.g[k];
  for (int k = 0; k < vc::kRuleRows * rule.wtleng; ++k) w[k] = rule.w[k];
}

bool rule_dimension(int n) { return n >= 2 && n <= velquad::kMaxDim; }

// The rule build(n, rule) makes, in the caller's arrays.
template <class Build>
void export_rule(const int* n, int* wtleng, double* g, double* w, Build build) {
  *wtleng = 0;
  if (!rule_dimension(*n)) return;
  vc::BasicRule rule;
  build(*n, rule);
  copy_out(rule, wtleng, g, w);
}

}  // namespace

extern "C" {

// Outside 2 <= N <= 20 there is no rule: WTLENG = 0 and G and W are left alone.
void bsinit_(const int* n, const int* key, int* wtleng, double* g, double* w) {
  export_rule(n, wtleng, g, w,
              [key](int d, vc::BasicRule& rule) { vc::build_rule(d, *key, rule); });
}

void bsrl05_(const int* n, int* wtleng, double* w, double* g) {
  export_rule(n, wtleng, g, w, vc::build_degree5);
}

void bsrl07_(const int* n, int* wtleng, double* w, double* g) {
  export_rule(n, wtleng, g, w, vc::build_degree7);
}

void bsrl09_(const int* n, int* wtleng, double* w, double* g) {
  export_rule(n, wtleng, g, w, vc::build_degree9);
}

// RULPTS holds the orbit sizes as doubles.
void rulnrm_(const int* lenrul, const int* numnul, const double* rulpts, double* w) {
  vc::normalise_null_rules(*lenrul, *numnul, rulpts, w);
}

double twonrm_(const double* a, const double* b) { return vc::two_norm(*a, *b); }

void fulsum_(const int* n, const double* center, const double* hwidth, double* /*x*/,
             double* gen, const int* numfun, velquad::Integrand functn, double* fulsms,
             double* /*funvls*/) {
  // The points go through the block store; gen is read, never changed.
  vc::orbit_sum(*n, center, hwidth, gen, velquad::one_point(functn, *n, *numfun), fulsms);
}

void basrul_(const int* n, const double* center, const double* hwidth, const int* wtleng,
             const double* g, const double* w, const int* numfun, velquad::Integrand functn,
             double* /*x*/, double* rulwrk, double* basval, double* rgnerr, double* greate) {
  const vc::RuleView rule{*n, *wtleng, g, w};
  vc::apply_rule(rule, center, hwidth, velquad::one_point(functn, *n, *numfun), rulwrk, basval,
                 rgnerr, *greate);
}

}  // extern "C"
