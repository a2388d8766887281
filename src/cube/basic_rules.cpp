// The degree 5, 7 and 9 fully symmetric rules: generators, weights as functions of the
// dimension, null-rule orthonormalisation, and one application with its error estimate.
//
// The rules are the fully symmetric rules with embedded null rules of Genz and Malik
// (degree 7) and Genz (degrees 5 and 9). The weights that do not depend on the dimension
// come from the moment equations in cube/rule_constants.hpp; the builders here add the
// parts that grow with n (orbits of multi-component generators add to the single-axis
// moments) and let the centre weight make every row integrate constants exactly.
#include "cube/basic_rules.hpp"

#include <cmath>

#include "common/kernels.hpp"
#include "cube/point_block.hpp"
#include "cube/rule_constants.hpp"

namespace velquad::cube {

namespace {

using namespace rule_constants;

double& weight(BasicRule& rule, int row, int gen) {
  return rule.w[(gen - 1) * kRuleRows + row - 1];
}

// Sets generator gen (1-based) to `count` leading components equal to value.
void set_generator(BasicRule& rule, int gen, int count, double value) {
  for (int i = 0; i < count; ++i) rule.g[(gen - 1) * rule.n + i] = value;
}

void start(int n, int wtleng, BasicRule& rule) {
  rule.n = n;
  rule.wtleng = wtleng;
  for (double& v : rule.g) v = 0;
  for (double& v : rule.w) v = 0;
  for (double& v : rule.rulpts) v = 0;
}

// Raw weights are per unit volume; scale them to [-1, 1]^n and let the centre weight make
// every row integrate constants exactly.
void complete_rows(BasicRule& rule) {
  const double t = std::ldexp(1.0, rule.n);
  for (int r = 1; r <= kRuleRows; ++r) {
    for (int k = 2; k <= rule.wtleng; ++k) weight(rule, r, k) *= t;
    double centre = t;
    for (int k = 2; k <= rule.wtleng; ++k) centre -= rule.rulpts[k - 1] * weight(rule, r, k);
    weight(rule, r, 1) = centre;
  }
  normalise_null_rules(rule.wtleng, kRuleRows, rule.rulpts, rule.w);
}

// One row of the degree-7 rule, its parts that do not depend on n. Generators: 2 (l2), 3
// (l1), 4 (3/4), 5 (l1, l1), 6 all lambda0.
struct Row7 {
  int row;
  double all;   // all-lambda0 weight times 2^n
  double twin;  // (l1, l1)
  double axis;  // (l1), before the share of (l1, l1)
  int node_generator;
  double node;  // the other one-component generator: (l2), or (3/4) in row 3
};

// The rows solve x1^2, x1^4 and x1^2 x2^2 with the all-lambda0 weight c given and nodes
// lambda1 and nu in x1 (Lagrange's form, 5 times the x1^4 equation). Row 4 need only be of
// degree 3: with half = 2 it takes x1^4 and x1^2 x2^2 at half their moments, so that it
// differs from the others.
constexpr Row7 row_7(int row, double c, int half, int node_generator, double nu) {
  const double h = 5.0 * half;
  const double p = h * c * kLambda0;
  const double twin =
      (1 - 9.0 * half * c * kLambda0Squared) / (36.0 * half * (kLambda1 * kLambda1));
  return Row7{row,
              c,
              twin,
              ((1 - h * nu / 3) - (kLambda0 - nu) * p) / (2 * h * kLambda1 * (kLambda1 - nu)),
              node_generator,
              ((1 - h * kLambda1 / 3) + kLambda1Less0 * p) / (2 * h * nu * (nu - kLambda1))};
}

constexpr Row7 with_twin(Row7 r, double twin) {
  r.twin = twin;
  return r;
}

constexpr Row7 kRows7[] = {
    with_twin(row_7(1, kAllWeight7, 1, 2, kLambda2), kTwinWeight7Published),
    row_7(2, kNullAllWeight7Row2, 1, 2, kLambda2),
    row_7(3, kNullAllWeight7Row3, 1, 4, kLambdaNull7),
    row_7(4, kNullAllWeight7Row4, 2, 2, kLambda2),
};

// One row of the degree-9 rule, its parts that do not depend on n. Generators: 2 (l1), 3
// (l2), 4 (l3), 5 (1/4), 6 (l1, l1), 7 (l1, l2), 8 (l1, l1, l1), the last all lambda0.
struct Row9 {
  int row;
  double all;     // all-lambda0 weight times 2^n
  double triple;  // (l1, l1, l1), n >= 3
  double pair;    // (l1, l2)
  double twin;    // (l1, l1), before the triple's share
  int node_generator;
  double node;   // (l3), or (1/4) in row 3
  double axis2;  // (l2), before the pair's share
  double axis1;  // (l1), before the shares of the multi-component generators
};

constexpr Row9 kBasicRow9{
    1, kAllWeight9,         kTripleWeight9,      kPairWeight9,       kTwinWeight9,
    4, kAxisWeight9Lambda3, kAxisWeight9Lambda2, kAxisWeight9Lambda1};

// Lagrange's weight on the one-component node x of a null row whose other nodes are a and
// b: 7 times the x1^6 equation (at e times its moment), the all-lambda0 weight c given.
constexpr double null_axis_weight(double e, double c, double x, double a, double b) {
  return (e - 7 * (node_sums(a, b) + (kLambda0 - a) * (kLambda0 - b) * kLambda0 * c)) /
         node_denominator(x, a, b);
}

// A null row of degree 7 (rows 2 and 3) or 5 (row 4): the all-lambda0 weight c given, the
// degree-6 equations x1^6, x1^4 x2^2 and x1^2 x2^2 x3^2 at e times their moments (row 4
// takes e = 2, which a row of degree 5 may), and the one-component nodes lambda1, lambda2
// and nu. The pair weight eliminates the twin from x1^2 x2^2 and x1^4 x2^2; there the
// all-lambda0 generator's term c lambda0^2 (lambda1 - lambda0) has `share` for lambda0^2,
// which row 4 takes as lambda0: its x1^4 x2^2 moment is free too.
constexpr Row9 null_row_9(int row, double c, double e, double share, int node_generator,
                          double nu) {
  const double pair =
      ((e - kFiveThirdsLambda1) + 15 * c * share * kLambda1Less0) / kPairDenominator9;
  return Row9{row,
              c,
              (e - 27 * c * kLambda0Cubed) / kSixLambda1Cubed,
              pair,
              (1 - 9 * (kEightLambda1Lambda2 * pair + kLambda0Squared * c)) / kTwinDenominator9,
              node_generator,
              null_axis_weight(e, c, nu, kLambda1, kLambda2),
              null_axis_weight(e, c, kLambda2, kLambda1, nu),
              null_axis_weight(e, c, kLambda1, kLambda2, nu)};
}

constexpr Row9 kRows9[] = {
    kBasicRow9,
    null_row_9(2, kNullAllWeight9Row2, 1, kLambda0Squared, 4, kLambda3),
    null_row_9(3, kNullAllWeight9Row3, 1, kLambda0Squared, 5, kLambdaNull9),
    null_row_9(4, kNullAllWeight9Row4, 2, kLambda0, 4, kLambda3),
};

}  // namespace

void build_degree5(int n, BasicRule& rule) {
  start(n, 6, rule);
  const double dn = n;
  const double m = 2 * (dn - 1);
  const double axis = 2 * dn;
  const double counts[6] = {1, axis, axis, axis, axis, 2 * dn * (dn - 1)};
  for (int k = 0; k < 6; ++k) rule.rulpts[k] = counts[k];
  set_generator(rule, 2, 1, std::sqrt(1.0 / 3));
  set_generator(rule, 3, 1, std::sqrt(3.0 / 4));
  set_generator(rule, 4, 1, std::sqrt(4.0 / 5));
  set_generator(rule, 5, 1, std::sqrt(3.0 / 5));
  set_generator(rule, 6, 2, std::sqrt(3.0 / 5));
  // 25/324 and 3/14 stand as published, to 15 digits (the first) and one bit below.
  const double u = 0.0771604938271605;
  const double v = m * u;
  weight(rule, 1, 5) = 5.0 / 18 - v;
  weight(rule, 1, 6) = u;
  weight(rule, 2, 3) = 2.0 / 9 - v * 0.6 / 0.75;
  weight(rule, 2, 6) = u;
  weight(rule, 3, 2) = 0.21428571428571425;
  weight(rule, 3, 4) = 5.0 / 42;
  weight(rule, 4, 6) = 1 / (2 * dn * (dn - 1));
  weight(rule, 5, 2) = 1 / (4 * dn);
  weight(rule, 5, 4) = 1 / (4 * dn);
  complete_rows(rule);
}

void build_degree7(int n, BasicRule& rule) {
  start(n, 6, rule);
  const double dn = n;
  const double t = std::ldexp(1.0, n);
  const double m = 2 * (dn - 1);
  const double axis = 2 * dn;
  const double counts[6] = {1, axis, axis, axis, 2 * dn * (dn - 1), t};
  for (int k = 0; k < 6; ++k) rule.rulpts[k] = counts[k];
  const double a = std::sqrt(kLambda1);
  set_generator(rule, 2, 1, std::sqrt(kLambda2));
  set_generator(rule, 3, 1, a);
  set_generator(rule, 4, 1, kRootLambdaNull7);
  set_generator(rule, 5, 2, a);
  set_generator(rule, 6, n, std::sqrt(kLambda0));
  // The (l1, l1) orbit adds 2 (n - 1) points to each axis: its weight leaves (l1).
  for (const Row7& r : kRows7) {
    weight(rule, r.row, 6) = r.all / t;
    weight(rule, r.row, 5) = r.twin;
    weight(rule, r.row, 3) = r.axis - m * r.twin;
    weight(rule, r.row, r.node_generator) = r.node;
  }
  complete_rows(rule);
}

void build_degree9(int n, BasicRule& rule) {
  const int wtleng = n == 2 ? 8 : 9;
  start(n, wtleng, rule);
  const int all = wtleng;  // the generator with every component equal
  const double dn = n;
  const double t = std::ldexp(1.0, n);
  const double m = 2 * (dn - 1);
  const double q = dn - 2;
  const double axis = 2 * dn;
  rule.rulpts[0] = 1;
  for (int k = 1; k < 5; ++k) rule.rulpts[k] = axis;
  rule.rulpts[5] = 2 * dn * (dn - 1);
  rule.rulpts[6] = 4 * dn * (dn - 1);
  if (n >= 3) rule.rulpts[7] = 4 * dn * (dn - 1) * (dn - 2) / 3;
  rule.rulpts[all - 1] = t;
  const double a = std::sqrt(kLambda1);
  set_generator(rule, 2, 1, a);
  set_generator(rule, 3, 1, std::sqrt(kLambda2));
  set_generator(rule, 4, 1, std::sqrt(kLambda3));
  set_generator(rule, 5, 1, kRootLambdaNull9);
  set_generator(rule, 6, 2, a);
  set_generator(rule, 7, 2, a);
  rule.g[6 * n + 1] = std::sqrt(kLambda2);
  if (n >= 3) set_generator(rule, 8, 3, a);
  set_generator(rule, all, n, std::sqrt(kLambda0));

  // The triple generator exists from three dimensions; its weight enters the others only
  // times q = n - 2, which is 0 in two. Each point of a multi-component orbit lies on
  // several axes' lines: the twin takes the triple's share 2 (n - 2) times, the
  // one-component weights those of every generator through their node, 2 (n - 1) times.
  const bool three = n >= 3;
  for (const Row9& r : kRows9) {
    const double s = three ? r.triple : 0;
    weight(rule, r.row, all) = r.all / t;
    if (three) weight(rule, r.row, 8) = s;
    weight(rule, r.row, 7) = r.pair;
    weight(rule, r.row, 6) = r.twin - 2 * q * s;
    weight(rule, r.row, r.node_generator) = r.node;
    weight(rule, r.row, 3) = r.axis2 - m * r.pair;
    weight(rule, r.row, 2) = r.axis1 - (q * s + weight(rule, r.row, 6) + r.pair) * m;
  }
  weight(rule, 5, 2) = kAxisWeight9Row5;
  complete_rows(rule);
}

void build_rule(int n, int key, BasicRule& rule) {
  if (key == 2)
    build_degree9(n, rule);
  else if (key == 1 || (key == 0 && n <= 11))
    build_degree7(n, rule);
  else
    build_degree5(n, rule);
}

void normalise_null_rules(int lenrul, int numnul, const double* rulpts, double* w) {
  auto at = [w](int row, int k) -> double& { return w[k * kRuleRows + row]; };
  auto inner = [&](int a, int b) {
    double sum = 0;
    for (int k = 0; k < lenrul; ++k) sum += rulpts[k] * at(a, k) * at(b, k);
    return sum;
  };
  const double normcf = inner(0, 0);
  for (int r = 1; r < numnul; ++r) {
    for (int k = 0; k < lenrul; ++k) at(r, k) -= at(0, k);
    for (int s = 1; s < r; ++s) {
      const double alpha = inner(s, r);
      for (int k = 0; k < lenrul; ++k) at(r, k) -= alpha / normcf * at(s, k);
    }
    const double scale = std::sqrt(normcf / inner(r, r));
    for (int k = 0; k < lenrul; ++k) at(r, k) *= scale;
  }
}

double two_norm(double a, double b) {
  a = std::fabs(a);
  b = std::fabs(b);
  if (a > b) {
    const double r = b / a;
    return a * std::sqrt(r * r + 1);
  }
  if (b > a) {
    const double r = a / b;
    return b * std::sqrt(r * r + 1);
  }
  return b * 1.4142135623730951;
}

namespace {

// Adds the values of each orbit to its generator's sum, and every finished sum, weighted by
// the five rows, to the rows' sums.
struct RuleAccumulator {
  const RuleView& rule;
  int numfun;
  double* basic;
  double* nulls;
  double* fulsms;
  int current = -1;  // generator whose orbit is being summed
  int tags[kMaxBlock];

  void fold() {
    if (current < 0) return;
    const double* w = rule.w + current * kRuleRows;
    add_scaled(numfun, w[0], fulsms, basic);
    for (int r = 1; r < kRuleRows; ++r) add_scaled(numfun, w[r], fulsms, nulls + (r - 1) * numfun);
  }

  void operator()(const double* values, int count) {
    // Runs of points of one generator go into its sums together.
    for (int p = 0; p < count;) {
      if (tags[p] != current) {
        fold();
        current = tags[p];
        for (int j = 0; j < numfun; ++j) fulsms[j] = 0;
      }
      int end = p + 1;
      while (end < count && tags[end] == current) ++end;
      add_rows(end - p, numfun, values + static_cast<long>(p) * numfun, [](int) { return 1.0; },
               fulsms);
      p = end;
    }
  }
};

// The orbit visitor: each point goes to the next block slot, tagged with its generator.
struct TaggedSlots {
  PointBlock<RuleAccumulator>& block;
  RuleAccumulator& acc;
  int generator;
  double* slot() {
    double* x = block.slot();
    acc.tags[block.last_index()] = generator;
    return x;
  }
};

}  // namespace

void rule_sums(const RuleView& rule, const double* center, const double* hwidth,
               const BlockIntegrand& f, double* basic, double* nulls, double* fulsms) {
  const int numfun = f.numfun;
  for (int j = 0; j < numfun; ++j) basic[j] = 0;
  for (int j = 0; j < 4 * numfun; ++j) nulls[j] = 0;
  RuleAccumulator acc{rule, numfun, basic, nulls, fulsms, -1, {}};
  PointBlock<RuleAccumulator> block(f, acc);
  for (int k = 0; k < rule.wtleng; ++k) {
    TaggedSlots slots{block, acc, k};
    orbit_points(rule.n, center, hwidth, rule.g + k * rule.n, slots);
  }
  block.flush();
  acc.fold();
}

namespace {

struct OrbitSum {
  int numfun;
  double* fulsms;
  void operator()(const double* values, int count) {
    add_rows(count, numfun, values, [](int) { return 1.0; }, fulsms);
  }
};

}  // namespace

void orbit_sum(int n, const double* center, const double* hwidth, const double* gen,
               const BlockIntegrand& f, double* fulsms) {
  OrbitSum sum{f.numfun, fulsms};
  for (int j = 0; j < f.numfun; ++j) fulsms[j] = 0;
  PointBlock<OrbitSum> block(f, sum);
  orbit_points(n, center, hwidth, gen, block);
  block.flush();
}

void apply_rule(const RuleView& rule, const double* center, const double* hwidth,
                const BlockIntegrand& f, double* scratch, double* basval, double* rgnerr,
                double& greate) {
  const int numfun = f.numfun;
  const int tested = tested_count(f);
  double rgnvol = 1;
  for (int i = 0; i < rule.n; ++i) rgnvol *= hwidth[i];
  double* nulls = scratch;
  rule_sums(rule, center, hwidth, f, basval, nulls, rgnerr);
  greate = 0;
  for (int j = 0; j < numfun; ++j) {
    basval[j] *= rgnvol;
    const double e1 = two_norm(nulls[j], nulls[numfun + j]);
    const double e2 = two_norm(nulls[numfun + j], nulls[2 * numfun + j]);
    const double e3 = two_norm(nulls[2 * numfun + j], nulls[3 * numfun + j]);
    double e;
    // Null values falling fast from the low-degree to the high-degree pairs: the basic rule
    // has converged and the highest-degree pair overstates its error.
    if (e2 > 4 * e1 && e3 > 2 * e2)
      e = e1 / 2;
    else if (2 * e1 > e2)
      e = e1 > e2 ? e1 : e2;  // a NaN e1 gives e2
    else
      e = e1;
    rgnerr[j] = rgnvol * e * (std::fabs(basval[j]) + 1);
    if (j < tested) greate += rgnerr[j];
  }
}

}  // namespace velquad::cube
