// Fully symmetric basic rules: exactness of the rules and null rules on monomials over a box,
// orbit enumeration, point counts, null-rule orthonormality, the error estimate, blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "common/block.hpp"
#include "common/types.hpp"
#include "cube/basic_rules.hpp"
#include "velquad.h"

namespace {

namespace vc = velquad::cube;
using Vec = std::vector<double>;
using Exponents = std::vector<int>;

// Every partition of each total degree 0..d into at most `parts` parts (non-increasing).
void partitions(int left, int largest, int parts, Exponents& prefix, std::vector<Exponents>& out) {
  out.push_back(prefix);
  if (static_cast<int>(prefix.size()) == parts) return;
  for (int a = 1; a <= left && a <= largest; ++a) {
    prefix.push_back(a);
    partitions(left - a, a, parts, prefix, out);
    prefix.pop_back();
  }
}

// A monomial: exponent per axis, and the axes with a non-zero exponent.
struct Monomial {
  std::vector<int> power;
  int degree;
  std::vector<int> axes = {};
};

// The partitions placed on axes spread over the dimension (first, last, second, ...), and
// once more on other axes; the shifted box makes every one exercise all its lower terms.
// Above 12 dimensions the orbits of the 2^n generator are long, so fewer placements.
std::vector<Monomial> monomials(int n, int degree) {
  std::vector<Exponents> parts;
  Exponents prefix;
  const int most = n > 12 ? 4 : 5;
  partitions(degree, degree, n < most ? n : most, prefix, parts);
  std::vector<Monomial> out;
  for (const Exponents& p : parts) {
    int total = 0;
    for (int a : p) total += a;
    for (int variant = 0; variant < (n > 12 ? 1 : 2); ++variant) {
      Monomial m{std::vector<int>(n, 0), total};
      for (size_t k = 0; k < p.size(); ++k) {
        const int slot = static_cast<int>(k);
        int axis = slot % 2 == 0 ? slot / 2 : n - 1 - slot / 2;
        if (variant == 1) axis = (axis + 1 + n / 3) % n;
        m.power[axis] += p[k];
      }
      for (int i = 0; i < n; ++i)
        if (m.power[i] > 0) m.axes.push_back(i);
      out.push_back(m);
    }
  }
  return out;
}

struct Box {
  Vec center, hwidth;
};

// An off-centre box inside [-1.3, 1.3]^n with unequal half-widths.
Box test_box(int n) {
  Box b{Vec(n), Vec(n)};
  for (int i = 0; i < n; ++i) {
    b.center[i] = 0.3 * std::sin(1.0 + i) - 0.1;
    b.hwidth[i] = 0.45 + 0.15 * ((i * 7) % 5) / 4.0;
  }
  return b;
}

double exact_integral(const Monomial& m, const Box& b) {
  double v = 1;
  for (size_t i = 0; i < m.power.size(); ++i) {
    const int a = m.power[i];
    const double hi = b.center[i] + b.hwidth[i], lo = b.center[i] - b.hwidth[i];
    v *= (std::pow(hi, a + 1) - std::pow(lo, a + 1)) / (a + 1);
  }
  return v;
}

// Bound of |monomial| on the box.
double magnitude(const Monomial& m, const Box& b) {
  double v = 1;
  for (size_t i = 0; i < m.power.size(); ++i)
    v *= std::pow(std::fabs(b.center[i]) + b.hwidth[i], m.power[i]);
  return v;
}

// The block integrand of a list of monomials.
const std::vector<Monomial>* active = nullptr;
void monomial_block(const velquad::BlockIntegrand& self, int count, const double* points,
                    double* values) {
  for (int p = 0; p < count; ++p) {
    const double* x = points + p * self.n;
    for (int j = 0; j < self.numfun; ++j) {
      double v = 1;
      const Monomial& m = (*active)[j];
      for (int i : m.axes)
        for (int e = 0; e < m.power[i]; ++e) v *= x[i];
      values[p * self.numfun + j] = v;
    }
  }
}

struct Degrees {
  int key, basic;
  int null[4];  // the degree each null rule is exact to
};
constexpr Degrees kDegrees[] = {
    {3, 5, {3, 3, 1, 1}},
    {1, 7, {5, 5, 3, 1}},
    {2, 9, {7, 7, 5, 3}},
};

// Rounding bound of a row on values of magnitude 1: each orbit is summed point by point,
// so a long orbit contributes about sqrt(its length) roundings of its sum; the weights'
// own constants carry a few roundings each, amplified by the cancellation in the centre
// weight, which grows with the dimension.
double rounding_scale(const vc::BasicRule& rule, int row) {
  double s = 0;
  for (int k = 0; k < rule.wtleng; ++k)
    s += rule.rulpts[k] * std::fabs(rule.w[k * 5 + row]) * (64 + 8 * std::sqrt(rule.rulpts[k]));
  return 2.2e-16 * s;
}

class RuleExactness : public ::testing::TestWithParam<int> {};

TEST_P(RuleExactness, RulesAndNullRulesAreExactOnMonomialsUpToTheirDegrees) {
  const int n = GetParam();
  const Box box = test_box(n);
  double rgnvol = 1;
  for (double h : box.hwidth) rgnvol *= h;
  for (const Degrees& d : kDegrees) {
    vc::BasicRule rule;
    vc::build_rule(n, d.key, rule);
    const std::vector<Monomial> list = monomials(n, d.basic);
    active = &list;
    const int numfun = static_cast<int>(list.size());
    const velquad::BlockIntegrand f{monomial_block, n, numfun};
    Vec basic(numfun), nulls(4 * numfun), fulsms(numfun);
    vc::rule_sums(rule.view(), box.center.data(), box.hwidth.data(), f, basic.data(),
                  nulls.data(), fulsms.data());
    for (int j = 0; j < numfun; ++j) {
      const Monomial& m = list[j];
      const double mag = magnitude(m, box);
      const std::string where = "n=" + std::to_string(n) + " degree " +
                                std::to_string(d.basic) + " monomial " + std::to_string(j) +
                                " of degree " + std::to_string(m.degree);
      EXPECT_NEAR(rgnvol * basic[j], exact_integral(m, box),
                  rgnvol * rounding_scale(rule, 0) * mag)
          << where;
      for (int r = 0; r < 4; ++r)
        if (m.degree <= d.null[r])
          EXPECT_NEAR(nulls[r * numfun + j], 0.0, rounding_scale(rule, r + 1) * mag)
              << where << " null rule " << r + 1;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Dimensions2To20, RuleExactness, ::testing::Range(2, 21));

TEST(RuleExactness, ExactnessEndsAtTheDegree) {
  // x1^(d+1) is not integrated exactly: the degree is not higher than claimed either, so the
  // property above checks the intended rules.
  const int n = 3;
  const Box box{{0, 0, 0}, {1, 1, 1}};
  for (const Degrees& d : kDegrees) {
    vc::BasicRule rule;
    vc::build_rule(n, d.key, rule);
    const std::vector<Monomial> list = {{{d.basic + 1, 0, 0}, d.basic + 1}};
    active = &list;
    const velquad::BlockIntegrand f{monomial_block, n, 1};
    double basic, nulls[4], fulsms;
    vc::rule_sums(rule.view(), box.center.data(), box.hwidth.data(), f, &basic, nulls, &fulsms);
    EXPECT_GT(std::fabs(basic - exact_integral(list[0], box)), 1e-6) << d.basic;
  }
}

long long orbit_points_expected(int n, int key) {
  const long long t = 1LL << n;
  if (key == 2) return t + 4LL * n * (n - 1) * (n - 2) / 3 + 6LL * n * n + 2LL * n + 1;
  if (key == 1) return t + 2LL * n * n + 4LL * n + 1;
  return 2LL * n * n + 6LL * n + 1;
}

// Counts orbit points, checking each is a signed permutation of the generator, seen once.
struct Collector {
  int n;
  std::vector<Vec> seen;
  Vec point;
  double* slot() {
    if (!point.empty()) seen.push_back(point);
    point.assign(n, 0);
    return point.data();
  }
  void finish() {
    if (!point.empty()) seen.push_back(point);
    point.clear();
  }
};

TEST(RuleOrbits, EveryPointOnceAndCountsMatchTheTables) {
  for (int n = 2; n <= 12; ++n)
    for (int key : {1, 2, 3}) {
      vc::BasicRule rule;
      vc::build_rule(n, key, rule);
      const Vec zero(n, 0.0), one(n, 1.0);
      long long total = 0;
      for (int k = 0; k < rule.wtleng; ++k) {
        const double* gen = rule.g + k * n;
        Collector c{n};
        vc::orbit_points(n, zero.data(), one.data(), gen, c);
        c.finish();
        std::set<Vec> distinct;
        Vec sorted_gen(gen, gen + n);
        std::sort(sorted_gen.begin(), sorted_gen.end());
        for (Vec p : c.seen) {
          distinct.insert(p);
          for (double& v : p) v = std::fabs(v);
          std::sort(p.begin(), p.end());
          EXPECT_EQ(p, sorted_gen) << n << " " << key << " " << k;
        }
        EXPECT_EQ(distinct.size(), c.seen.size()) << n << " " << key << " " << k;
        EXPECT_EQ(static_cast<double>(c.seen.size()), rule.rulpts[k])
            << n << " " << key << " " << k;
        total += static_cast<long long>(c.seen.size());
      }
      EXPECT_EQ(total, orbit_points_expected(n, key)) << n << " " << key;
    }
}

TEST(RuleOrbits, PointCountsOfTheSmallRules) {
  struct Case {
    int n, key;
    long long points;
    int wtleng;
  };
  for (const Case& c : {Case{2, 2, 33, 8}, Case{3, 2, 77, 9}, Case{4, 2, 153, 9},
                        Case{2, 1, 21, 6}, Case{3, 1, 39, 6}, Case{2, 3, 21, 6},
                        Case{3, 3, 37, 6}}) {
    vc::BasicRule rule;
    vc::build_rule(c.n, c.key, rule);
    double sum = 0;
    for (int k = 0; k < rule.wtleng; ++k) sum += rule.rulpts[k];
    EXPECT_EQ(sum, static_cast<double>(c.points)) << c.n << " " << c.key;
    EXPECT_EQ(rule.wtleng, c.wtleng) << c.n << " " << c.key;
  }
}

TEST(RuleOrbits, FirstPointsFollowTheSignCounterThenThePermutation) {
  const Vec zero(3, 0.0), one(3, 1.0), gen{2, 1, 0};
  Collector c{3};
  vc::orbit_points(3, zero.data(), one.data(), gen.data(), c);
  c.finish();
  ASSERT_EQ(c.seen.size(), 24u);
  const std::vector<Vec> first = {{2, 1, 0}, {-2, 1, 0}, {2, -1, 0}, {-2, -1, 0}};
  for (size_t p = 0; p < first.size(); ++p) EXPECT_EQ(c.seen[p], first[p]) << p;
  EXPECT_EQ(c.seen[4], (Vec{1, 2, 0}));  // the next permutation swaps the leading pair
}

TEST(RuleAutomaticKey, DegreeSevenUpToElevenDimensionsThenDegreeFive) {
  for (int n = 2; n <= 20; ++n) {
    vc::BasicRule automatic, expected;
    vc::build_rule(n, 0, automatic);
    if (n <= 11)
      vc::build_degree7(n, expected);
    else
      vc::build_degree5(n, expected);
    double a = 0, e = 0;
    for (int k = 0; k < automatic.wtleng; ++k) a += automatic.rulpts[k];
    for (int k = 0; k < expected.wtleng; ++k) e += expected.rulpts[k];
    EXPECT_EQ(a, e) << n;
    EXPECT_EQ(automatic.w[0], expected.w[0]) << n;
  }
}

TEST(RuleNullRules, OrthogonalWithTheNormOfTheBasicRule) {
  for (int n : {2, 3, 7, 20})
    for (int key : {1, 2, 3}) {
      vc::BasicRule rule;
      vc::build_rule(n, key, rule);
      auto inner = [&](int a, int b) {
        double s = 0;
        for (int k = 0; k < rule.wtleng; ++k)
          s += rule.rulpts[k] * rule.w[k * 5 + a] * rule.w[k * 5 + b];
        return s;
      };
      const double norm = inner(0, 0);
      for (int r = 1; r < 5; ++r) {
        EXPECT_NEAR(inner(r, r), norm, 1e-12 * norm) << n << " " << key << " " << r;
        for (int s = 1; s < r; ++s)
          EXPECT_NEAR(inner(r, s), 0.0, 1e-11 * norm) << n << " " << key << " " << r << s;
      }
    }
}

TEST(RuleExports, BsinitCopiesTheRuleAndRefusesOtherDimensions) {
  double g[20 * 9], w[5 * 9];
  int wtleng = -1;
  for (int n : {0, 1, 21}) {
    const int key = 2;
    g[0] = 7;
    bsinit_(&n, &key, &wtleng, g, w);
    EXPECT_EQ(wtleng, 0) << n;
    EXPECT_EQ(g[0], 7) << n;
  }
  const int n = 4, key = 2;
  bsinit_(&n, &key, &wtleng, g, w);
  vc::BasicRule rule;
  vc::build_degree9(n, rule);
  ASSERT_EQ(wtleng, 9);
  for (int k = 0; k < 9 * n; ++k) EXPECT_EQ(g[k], rule.g[k]) << k;
  for (int k = 0; k < 9 * 5; ++k) EXPECT_EQ(w[k], rule.w[k]) << k;
  EXPECT_EQ(g[8 * n + n - 1], 0.6860757944689124);  // all-components generator last
}

TEST(RuleExports, EachBuilderIsTheRuleOfItsKey) {
  using Builder = void (*)(const int*, int*, double*, double*);
  struct Case {
    Builder build;
    int key;
  };
  for (const Case& c : {Case{bsrl05_, 3}, Case{bsrl07_, 1}, Case{bsrl09_, 2}})
    for (int n : {2, 3, 6}) {
      double g[20 * 9], w[5 * 9], g2[20 * 9], w2[5 * 9];
      int wtleng = -1, wtleng2 = -2;
      c.build(&n, &wtleng, w, g);
      bsinit_(&n, &c.key, &wtleng2, g2, w2);
      ASSERT_EQ(wtleng, wtleng2) << c.key << " " << n;
      for (int k = 0; k < wtleng * n; ++k) EXPECT_EQ(g[k], g2[k]) << c.key << " " << n;
      for (int k = 0; k < wtleng * 5; ++k) EXPECT_EQ(w[k], w2[k]) << c.key << " " << n;
    }
}

TEST(RuleTwoNorm, LengthsAndTies) {
  struct Case {
    double a, b, length;
  };
  for (const Case& c : {Case{3, 4, 5}, Case{-4, 3, 5}, Case{-2, 2, 2 * 1.4142135623730951},
                        Case{0, 0, 0}, Case{1e300, 1e300, 1e300 * 1.4142135623730951},
                        Case{0, -7, 7}})
    EXPECT_EQ(twonrm_(&c.a, &c.b), c.length) << c.a << " " << c.b;
}

// A one-generator rule (the centre) whose five weights are the null values themselves, so
// the error logic sees chosen null-rule values.
struct NullCase {
  const char* name;
  double n1, n2, n3, n4, e;
};

class RuleErrorEstimate : public ::testing::TestWithParam<NullCase> {};

void unit_values(const int*, const double*, const int*, double* v) { v[0] = 1; }

TEST_P(RuleErrorEstimate, ChoosesBetweenTheNullPairs) {
  const NullCase& c = GetParam();
  const int n = 2, wtleng = 1, numfun = 1;
  const double center[2] = {0.25, -1}, hwidth[2] = {0.5, 2};  // volume factor 1
  const double g[2] = {0, 0};
  const double w[5] = {-3, c.n1, c.n2, c.n3, c.n4};
  double x[2], rulwrk[5], basval, rgnerr, greate;
  basrul_(&n, center, hwidth, &wtleng, g, w, &numfun, unit_values, x, rulwrk, &basval, &rgnerr,
          &greate);
  EXPECT_EQ(basval, -3);
  EXPECT_DOUBLE_EQ(rgnerr, c.e * 4);  // times |BASVAL| + 1
  EXPECT_EQ(greate, rgnerr);
}

const double r2 = 1.4142135623730951;
INSTANTIATE_TEST_SUITE_P(
    NullPairs, RuleErrorEstimate,
    ::testing::Values(
        // e1 = |(3,4)| = 5, e2 = |(4,0)| = 4 < 2 e1: the larger, 5
        NullCase{"comparable_take_larger", 3, 4, 0, 0, 5},
        // e1 = r2, e2 = |(1,2)| = sqrt 5 < 2 e1: the larger, e2
        NullCase{"comparable_second_larger", 1, 1, 2, 0, std::sqrt(5.0)},
        // e1 = r2, e2 = sqrt 10 >= 2 e1, not > 4 e1: e1
        NullCase{"second_much_larger", 1, 1, 3, 0, r2},
        // e1 = 0.1 r2, e2 = |(0.1,10)| > 4 e1, e3 = |(10,40)| > 2 e2: converged, e1 / 2
        NullCase{"falling_fast_halves", 0.1, 0.1, 10, 40, 0.1 * r2 / 2},
        // e2 > 4 e1 but e3 not > 2 e2, and 2 e1 <= e2: e1
        NullCase{"falling_then_flat", 0.1, 0.1, 10, 0, 0.1 * r2}),
    [](const auto& info) { return std::string(info.param.name); });

// Chunked blocks: with many components the store holds only a few points, so orbits span
// several blocks; each component's result must be the same bits as with one component.
const std::vector<Monomial>* wide_list = nullptr;
void wide_block(const velquad::BlockIntegrand& self, int count, const double* points,
                double* values) {
  for (int p = 0; p < count; ++p) {
    const double* x = points + p * self.n;
    for (int j = 0; j < self.numfun; ++j)
      values[p * self.numfun + j] = std::exp(0.3 * x[0] - x[1] * x[2] + 0.01 * (j % 7));
  }
}

TEST(RuleBlocks, ChunkedEvaluationGivesTheSameBitsAsOneBlock) {
  const int n = 3, wide = 60000;
  ASSERT_LT(velquad::block_view(n, wide).capacity, 20);
  const Box box = test_box(n);
  for (int key : {1, 2, 3}) {
    vc::BasicRule rule;
    vc::build_rule(n, key, rule);
    std::vector<double> scratch(5 * wide), basval(wide), rgnerr(wide);
    double greate;
    vc::apply_rule(rule.view(), box.center.data(), box.hwidth.data(),
                   velquad::BlockIntegrand{wide_block, n, wide}, scratch.data(), basval.data(),
                   rgnerr.data(), greate);
    const int narrow = 7;
    double s7[35], b7[7], e7[7], g7;
    vc::apply_rule(rule.view(), box.center.data(), box.hwidth.data(),
                   velquad::BlockIntegrand{wide_block, n, narrow}, s7, b7, e7, g7);
    for (int j = 0; j < narrow; ++j) {
      EXPECT_EQ(basval[j], b7[j]) << key << " " << j;
      EXPECT_EQ(rgnerr[j], e7[j]) << key << " " << j;
    }
  }
}

// fulsum through the by-reference interface: sums over the orbit, generator untouched.
void coordinate_values(const int*, const double* x, const int*, double* v) {
  v[0] = x[0];
  v[1] = x[0] * x[0] + 2 * x[1];
  v[2] = 1;
}

TEST(RuleFulsum, OrbitSumsAndGeneratorLeftAsFound) {
  const int n = 3, numfun = 3;
  const double center[3] = {1, 2, 3}, hwidth[3] = {0.5, 0.25, 1};
  double gen[3] = {0.75, 0.75, 0}, x[3], fulsms[3], funvls[3];
  fulsum_(&n, center, hwidth, x, gen, &numfun, coordinate_values, fulsms, funvls);
  EXPECT_EQ(gen[0], 0.75);
  EXPECT_EQ(gen[1], 0.75);
  EXPECT_EQ(gen[2], 0);
  EXPECT_FALSE(std::signbit(gen[2]));
  // 12 points: signed placements of two 0.75's on three axes.
  EXPECT_EQ(fulsms[2], 12);
  EXPECT_NEAR(fulsms[0], 12 * 1.0, 1e-14);
  // Sum of x1^2: axis 1 is offset by +-0.375 in 8 points and 0 in 4.
  EXPECT_NEAR(fulsms[1], 12 * 1 + 8 * 0.375 * 0.375 + 2 * 12 * 2, 1e-13);
}

}  // namespace
