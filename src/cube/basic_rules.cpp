// The degree 5, 7 and 9 fully symmetric rules: generators, weights as functions of the
// dimension, null-rule orthonormalisation, and one application with its error estimate.
//
// The constants are those of the fully symmetric rules with embedded null rules of Genz and
// Malik (degree 7) and Genz (degrees 5 and 9), in double precision; a few of them (F1, F2,
// F3, D) were fixed in single precision when the rules were derived and are kept so.
#include "cube/basic_rules.hpp"

#include <cmath>

#include "cube/point_block.hpp"

namespace velquad::cube {

namespace {

// Single-precision roundings of 0.4707, 0.0918 and 0.4082 used by the derivations.
constexpr double kF1 = 0.4706999957561493;
constexpr double kF2 = 0.09180000424385071;
constexpr double kF3 = 0.4081999957561493;

constexpr double kA = 0.9559073262613459;
constexpr double kB = 0.4060572379347543;
constexpr double kC = 0.8952548499377667;
constexpr double kD = 0.6860757944689124;  // sqrt(0.4707) rounded to single precision

double& weight(BasicRule& rule, int row, int gen) { return rule.w[(gen - 1) * kRuleRows + row - 1]; }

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

}  // namespace

void build_degree5(int n, BasicRule& rule) {
  start(n, 6, rule);
  const double dn = n;
  const double m = 2 * (dn - 1);
  const double axis = 2 * dn;
  const double counts[6] = {1, axis, axis, axis, axis, 2 * dn * (dn - 1)};
  for (int k = 0; k < 6; ++k) rule.rulpts[k] = counts[k];
  set_generator(rule, 2, 1, 0.5773502691896257);  // sqrt(1/3)
  set_generator(rule, 3, 1, 0.8660254037844386);  // sqrt(3/4)
  set_generator(rule, 4, 1, 0.8944271909999159);  // sqrt(4/5)
  set_generator(rule, 5, 1, 0.7745966692414834);  // sqrt(3/5)
  set_generator(rule, 6, 2, 0.7745966692414834);
  const double u = 0.0771604938271605;
  const double v = m * u;
  weight(rule, 1, 5) = 0.2777777777777778 - v;
  weight(rule, 1, 6) = u;
  weight(rule, 2, 3) = 0.2222222222222222 - v * 0.6 / 0.75;
  weight(rule, 2, 6) = u;
  weight(rule, 3, 2) = 0.21428571428571425;
  weight(rule, 3, 4) = 0.11904761904761904;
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
  set_generator(rule, 2, 1, kB);
  set_generator(rule, 3, 1, kA);
  set_generator(rule, 4, 1, 0.75);
  set_generator(rule, 5, 2, kA);
  set_generator(rule, 6, n, kD);

  double c = 0.3551433219313008;
  double p = 5 * c * kF1;
  weight(rule, 1, 6) = c / t;
  weight(rule, 1, 5) = 0.00970893270012975;
  weight(rule, 1, 3) = (0.7251958658679973 - 0.30581751527694767 * p) / 6.842923543411492 -
                       m * weight(rule, 1, 5);
  weight(rule, 1, 2) = (-0.5229313606668589 + 0.44305882064396596 * p) / (-1.234765878388161);

  c = 0.2663574914484756;
  p = 5 * c * kF1;
  weight(rule, 2, 6) = c / t;
  weight(rule, 2, 5) = (1 - 9 * c * 0.22155848600483896) / 30.058386283761823;
  weight(rule, 2, 3) = (0.7251958658679973 - 0.30581751527694767 * p) / 6.842923543411492 -
                       m * weight(rule, 2, 5);
  weight(rule, 2, 2) = (-0.5229313606668589 + 0.44305882064396596 * p) / (-1.234765878388161);

  c = 0.44392915241412606;
  p = 5 * c * kF1;
  weight(rule, 3, 6) = c / t;
  weight(rule, 3, 5) = (1 - 9 * c * 0.22155848600483896) / 30.058386283761823;
  weight(rule, 3, 3) = (0.0625 + kF2 * p) / 3.2096584032387474 - m * weight(rule, 3, 5);
  weight(rule, 3, 4) = (-0.5229313606668589 + 0.44305882064396596 * p) / (-1.9758308422506483);

  c = 0.1775716609656504;
  p = 10 * c * kF1;
  weight(rule, 4, 6) = c / t;
  weight(rule, 4, 5) = (1 - 18 * c * 0.22155848600483896) / 60.11677256752365;
  weight(rule, 4, 3) = (0.45039173173599456 - 0.30581751527694767 * p) / 13.685847086822983 -
                       m * weight(rule, 4, 5);
  weight(rule, 4, 2) = (-2.0458627213337177 + 0.44305882064396596 * p) / (-2.469531756776322);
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
  set_generator(rule, 2, 1, kA);
  set_generator(rule, 3, 1, kB);
  set_generator(rule, 4, 1, kC);
  set_generator(rule, 5, 1, 0.25);
  set_generator(rule, 6, 2, kA);
  set_generator(rule, 7, 2, kA);
  rule.g[6 * n + 1] = kB;
  if (n >= 3) set_generator(rule, 8, 3, kA);
  set_generator(rule, all, n, kD);

  // The weight on the three-component generator enters the others only times q, which is 0
  // in two dimensions, where that generator does not exist.
  const bool three = n >= 3;
  double s = three ? 0.0017708780708640193 : 0;
  weight(rule, 1, all) = 0.25150012402329 / t;
  if (three) weight(rule, 1, 8) = s;
  weight(rule, 1, 7) = 0.022543139023301975;
  weight(rule, 1, 6) = 0.008448903021958606 - 2 * q * s;
  weight(rule, 1, 4) = 0.05769345979633446;
  weight(rule, 1, 3) = 0.1690725287668964 - m * 0.022543139023301975;
  weight(rule, 1, 2) =
      0.036507214404595346 - (q * s + weight(rule, 1, 6) + 0.022543139023301975) * m;

  double c = 0.18862509301746747;
  s = three ? (1 - 27 * c * 0.10428757842221656) / 164.796692841286 : 0;
  weight(rule, 2, all) = c / t;
  if (three) weight(rule, 2, 8) = s;
  weight(rule, 2, 7) = (-0.5229313606668589 + 15 * c * 0.22155848600483896 * 0.44305882064396596) /
                       (-6.769669245403288);
  weight(rule, 2, 6) =
      (1 - 9 * (1.2053025616623232 * weight(rule, 2, 7) + 0.22155848600483896 * c)) /
          30.058386283761827 -
      2 * q * s;
  weight(rule, 2, 4) =
      (1 - 7 * (0.1655073193065999 - 0.44305882064396596 * 0.30581751527694767 * kF1 * c)) /
      (-0.8020107653594556);
  weight(rule, 2, 3) =
      (1 - 7 * (0.09892782754081786 + 0.44305882064396596 * 0.3307812505809439 * kF1 * c)) /
          1.100470608027474 -
      m * weight(rule, 2, 7);
  weight(rule, 2, 2) =
      (1 - 7 * (0.14922267337871828 - 0.30581751527694767 * 0.3307812505809439 * kF1 * c)) /
          1.0756295586138018 -
      (q * s + weight(rule, 2, 6) + weight(rule, 2, 7)) * m;

  c = 0.31437515502911245;
  s = three ? (1 - 27 * c * 0.10428757842221656) / 164.796692841286 : 0;
  weight(rule, 3, all) = c / t;
  if (three) weight(rule, 3, 8) = s;
  weight(rule, 3, 7) = (-0.5229313606668589 + 15 * c * 0.22155848600483896 * 0.44305882064396596) /
                       (-6.769669245403288);
  weight(rule, 3, 6) =
      (1 - 9 * (0.22155848600483896 * c + 1.2053025616623232 * weight(rule, 3, 7))) /
          30.058386283761827 -
      2 * q * s;
  weight(rule, 3, 5) =
      (1 - 7 * (0.1655073193065999 - 0.44305882064396596 * 0.30581751527694767 * kF1 * c)) /
      0.07625974050872897;
  weight(rule, 3, 3) = (1 - 7 * (0.1762151212716873 - 0.44305882064396596 * kF3 * kF1 * c)) /
                           (-0.17698575081664422) -
                       m * weight(rule, 3, 7);
  weight(rule, 3, 2) = (1 - 7 * (0.04204144441919029 + 0.30581751527694767 * kF3 * kF1 * c)) /
                           8.155138594793328 -
                       (q * s + weight(rule, 3, 6) + weight(rule, 3, 7)) * m;

  c = 0.5030002480465798;
  s = three ? (2 - 27 * c * 0.10428757842221656) / 164.796692841286 : 0;
  weight(rule, 4, all) = c / t;
  if (three) weight(rule, 4, 8) = s;
  weight(rule, 4, 7) =
      (0.47706863933314114 + 15 * c * kF1 * 0.44305882064396596) / (-6.769669245403288);
  weight(rule, 4, 6) =
      (1 - 9 * (0.22155848600483896 * c + 1.2053025616623232 * weight(rule, 4, 7))) /
          30.058386283761827 -
      2 * q * s;
  weight(rule, 4, 4) =
      (2 - 7 * (0.1655073193065999 - 0.44305882064396596 * 0.30581751527694767 * kF1 * c)) /
      (-0.8020107653594556);
  weight(rule, 4, 3) =
      (2 - 7 * (0.09892782754081786 + 0.44305882064396596 * 0.3307812505809439 * kF1 * c)) /
          1.100470608027474 -
      m * weight(rule, 4, 7);
  weight(rule, 4, 2) =
      (2 - 7 * (0.14922267337871828 - 0.30581751527694767 * 0.3307812505809439 * kF1 * c)) /
          1.0756295586138018 -
      (q * s + weight(rule, 4, 6) + weight(rule, 4, 7)) * m;

  weight(rule, 5, 2) = 0.18239678093971673;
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
    for (int j = 0; j < numfun; ++j) {
      const double s = fulsms[j];
      basic[j] += w[0] * s;
      for (int r = 1; r < kRuleRows; ++r) nulls[(r - 1) * numfun + j] += w[r] * s;
    }
  }

  void operator()(const double* values, int count) {
    for (int p = 0; p < count; ++p) {
      if (tags[p] != current) {
        fold();
        current = tags[p];
        for (int j = 0; j < numfun; ++j) fulsms[j] = 0;
      }
      const double* v = values + static_cast<long>(p) * numfun;
      for (int j = 0; j < numfun; ++j) fulsms[j] += v[j];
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
    for (int p = 0; p < count; ++p)
      for (int j = 0; j < numfun; ++j) fulsms[j] += values[static_cast<long>(p) * numfun + j];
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
