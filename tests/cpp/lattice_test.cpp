// Randomised Korobov lattice rules: the tables, one rule's points and value, the stages with
// their retained lattice and shift count, the budget rules and the exported method.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <Rinternals.h>

#include "common/host_services.hpp"
#include "cube/lattice.hpp"
#include "r_embed.hpp"
#include "velquad.h"

namespace {

namespace vc = velquad::cube;
using Vec = std::vector<double>;

constexpr int kP18 = 259151;

// Sums of the lattice sizes' minimum stages (4 shifts, 8 p evaluations) up to index np.
int stages_cost(int np) {
  int total = 0;
  for (int i = 1; i <= np; ++i) total += 8 * vc::kLatticePrimes[i - 1];
  return total;
}

bool is_prime(int p) {
  if (p < 2) return false;
  for (int d = 2; d * d <= p; ++d)
    if (p % d == 0) return false;
  return true;
}

TEST(LatticeTable, PrimesArePrimeAndGrow) {
  for (int np = 1; np <= vc::kLatticeSizes; ++np) {
    const int p = vc::kLatticePrimes[np - 1];
    EXPECT_TRUE(is_prime(p)) << p;
    if (np > 1) EXPECT_GT(p, vc::kLatticePrimes[np - 2]) << np;
  }
  EXPECT_EQ(vc::kLatticePrimes[vc::kLatticeSizes - 1], kP18);
}

TEST(LatticeTable, GeneratorsInRangeAndProductsFitIn32Bits) {
  for (int n = 2; n <= vc::kLatticeMaxDim; ++n)
    for (int np = 1; np <= vc::kLatticeSizes; ++np) {
      const std::int64_t z = vc::lattice_generator(np, n);
      const std::int64_t p = vc::kLatticePrimes[np - 1];
      EXPECT_GE(z, 2) << n << "," << np;
      EXPECT_LT(z, p) << n << "," << np;
      // In dimension 2 the generator is the second entry itself; no product is formed.
      if (n > 2) EXPECT_LT(z * (p - 1), std::int64_t{1} << 31) << n << "," << np;
    }
}

// The error of the unshifted rule of size np in n dimensions on a smooth periodic integrand
// with integral 1: the product of 1 + w_i 2 pi^2 B2(x_i), B2(x) = x^2 - x + 1/6 the periodic
// Bernoulli polynomial, with weights w_i = 1/i^2 so that every dimension counts but the sum
// stays bounded. Its standard deviation comes back in sd.
double periodic_rule_error(int np, int n, double& sd) {
  const int p = vc::kLatticePrimes[np - 1];
  double vk[vc::kLatticeMaxDim];
  vc::lattice_vector(np, n, vk);
  std::int64_t g[vc::kLatticeMaxDim];
  double w[vc::kLatticeMaxDim];
  double second = 1;
  for (int i = 0; i < n; ++i) {
    g[i] = std::llround(vk[i] * p);
    w[i] = 2 * M_PI * M_PI / ((i + 1.0) * (i + 1.0));
    second *= 1 + w[i] * w[i] / 180;  // the mean square of B2 is 1/180
  }
  sd = std::sqrt(second - 1);
  double sum = 0;
  for (std::int64_t k = 0; k < p; ++k) {
    double f = 1;
    for (int i = 0; i < n; ++i) {
      const double x = static_cast<double>(k * g[i] % p) / p;
      f *= 1 + w[i] * (x * x - x + 1.0 / 6);
    }
    sum += f;
  }
  return std::fabs(sum / p - 1);
}

// What the generators are for: a rule far more accurate on a smooth periodic integrand than
// as many independent points (standard error sd/sqrt(p)). So are the rules of every size in
// two dimensions and the two largest, which the method reaches at large budgets, in every
// dimension; a poor generator is not (with 1 every point lies on the diagonal, and the error
// does not fall with p at all). The generators of the middle sizes in ten and more
// dimensions are weaker on this integrand than the bound asks.
TEST(LatticeTable, GeneratorsMakeLatticesFarBetterThanIndependentPoints) {
  for (int n = 2; n <= vc::kLatticeMaxDim; ++n)
    for (int np = 1; np <= vc::kLatticeSizes; ++np) {
      const bool largest = np >= vc::kLatticeSizes - 1;
      if (!(n == 2 || (largest && (n <= 5 || n % 10 == 0)))) continue;
      double sd = 0;
      const double error = periodic_rule_error(np, n, sd);
      EXPECT_LT(error, 0.1 * sd / std::sqrt(double(vc::kLatticePrimes[np - 1])))
          << "size " << np << ", dimension " << n;
    }
}

TEST(LatticeVector, PowersOfTheGeneratorOverP) {
  for (int np : {1, 9, 17, 18})
    for (int n : {1, 2, 5, 40}) {
      const int p = vc::kLatticePrimes[np - 1];
      double vk[vc::kLatticeMaxDim];
      vc::lattice_vector(np, n, vk);
      const double step = 1.0 / p;
      EXPECT_EQ(vk[0], step);
      // z^i mod p by repeated multiplication, independently of the library's order.
      std::int64_t power = 1;
      for (int i = 1; i < n; ++i) {
        power = power * vc::lattice_generator(np, n) % p;
        EXPECT_EQ(vk[i], step * static_cast<double>(power)) << np << "," << n << "," << i;
      }
    }
}

// ---- integrands and the random stream

using ValueFn = void (*)(int n, const double* x, double* values);
ValueFn active = nullptr;
std::vector<Vec> points;
bool recording = false;

void integrand(const int* n, const double* x, const int* /*numfun*/, double* v) {
  if (recording) points.emplace_back(x, x + *n);
  active(*n, x, v);
}

velquad::BlockIntegrand block_of(ValueFn values, int n, int numfun) {
  active = values;
  return velquad::one_point(integrand, n, numfun);
}

void seed(int s) { velquad::test::r_eval("set.seed(" + std::to_string(s) + ")"); }

Vec uniforms(int s, int count) {
  SEXP u = velquad::test::r_eval("set.seed(" + std::to_string(s) + "); runif(" +
                                 std::to_string(count) + ")");
  return Vec(REAL(u), REAL(u) + count);
}

double next_uniform() { return Rf_asReal(velquad::test::r_eval("runif(1)")); }

void constant(int, const double*, double* v) { v[0] = 2.5; }

// A constant plus a linear combination, with the exact integrals over the box below.
void affine(int n, const double* x, double* v) {
  v[0] = 1;
  v[1] = 3;
  v[2] = 0.5;
  for (int i = 0; i < n; ++i) {
    v[1] += (i + 1) * x[i];
    v[2] -= 2 * x[i];
  }
}

// Smooth and not periodic: every rule differs, so no stage meets a tolerance of 0.
void smooth(int n, const double* x, double* v) {
  double s = 0;
  for (int i = 0; i < n; ++i) s += (i + 1) * x[i];
  v[0] = std::exp(s / n);
  v[1] = x[0] * x[0];
}

// A first component that the 173-point lattice sees at one phase per shift (cos(2 pi 346 r)
// after the tent transformation, 346 = 2 173) and the 263-point lattice integrates exactly.
void resonant(int, const double* x, double* v) {
  v[0] = 1 + std::cos(346 * M_PI * x[0]);
  v[1] = x[0] * x[0];
}

// Many values, so that the block store holds an odd number of points for n = 1.
constexpr int kWide = 700;
void wide(int n, const double* x, double* v) {
  for (int k = 0; k < kWide; ++k) v[k] = std::cos((k + 1) * x[0]) + (n > 1 ? x[1] : 0);
}

struct Box {
  Vec lower, upper;
  int n() const { return static_cast<int>(lower.size()); }
};

const Box kOffBox{{1, -2, 0.5}, {3, 0, 0.75}};

// ---- one randomised rule

// The rule by its definition, one point at a time, from the shifts the library drew.
Vec reference_rule(const Box& box, int p, const Vec& vk, const Vec& shift, int numfun,
                   ValueFn values, std::vector<Vec>* expected_points) {
  const int n = box.n();
  Vec rule(numfun, 0.0), x(n), funval(numfun);
  double volume = 1;
  for (int i = 0; i < n; ++i) volume *= box.upper[i] - box.lower[i];
  for (int k = 1; k <= p; ++k) {
    for (int i = 0; i < n; ++i) {
      const double r = std::fmod(k * vk[i] + shift[i], 1.0);
      x[i] = box.lower[i] + (box.upper[i] - box.lower[i]) * std::fabs(2 * r - 1);
    }
    for (int pass = 0; pass < 2; ++pass) {
      if (pass == 1)
        for (int i = 0; i < n; ++i) x[i] = box.upper[i] + box.lower[i] - x[i];
      if (expected_points) expected_points->push_back(x);
      values(n, x.data(), funval.data());
      for (int j = 0; j < numfun; ++j) rule[j] += 0.5 * funval[j];
    }
  }
  for (int j = 0; j < numfun; ++j) rule[j] = volume * rule[j] / p;
  return rule;
}

struct RuleCase {
  Box box;
  int np;
  int numfun;
  ValueFn values;
};

class LatticeRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(LatticeRule, PointsOrderShiftsAndValueAsDefined) {
  const RuleCase& c = GetParam();
  const int n = c.box.n(), p = vc::kLatticePrimes[c.np - 1];
  Vec vk(n), shift(n, -1.0), rulval(c.numfun, -1.0), funval(c.numfun), x(n);
  vc::lattice_vector(c.np, n, vk.data());
  const Vec u = uniforms(11, n + 1);
  active = c.values;
  points.clear();
  recording = true;
  seed(11);
  rndstart_();
  vkrosm_(&n, c.box.lower.data(), c.box.upper.data(), &p, vk.data(), &c.numfun, integrand,
          rulval.data(), funval.data(), shift.data(), x.data());
  rndend_();
  recording = false;
  // n draws, all before the points: the stream continues with the next uniform.
  EXPECT_EQ(next_uniform(), u[n]);
  for (int i = 0; i < n; ++i) EXPECT_EQ(shift[i], u[i]) << i;

  std::vector<Vec> expected;
  const Vec rule = reference_rule(c.box, p, vk, shift, c.numfun, c.values, &expected);
  ASSERT_EQ(points.size(), static_cast<size_t>(2 * p));
  for (int j = 0; j < 2 * p; ++j) ASSERT_EQ(points[j], expected[j]) << "point " << j;
  // Bit for bit, whatever the blocks were.
  for (int k = 0; k < c.numfun; ++k) EXPECT_EQ(rulval[k], rule[k]) << k;
}

INSTANTIATE_TEST_SUITE_P(
    LatticeRules, LatticeRule,
    ::testing::Values(RuleCase{kOffBox, 1, 2, smooth},           // 346 points, one block
                      RuleCase{kOffBox, 6, 2, smooth},           // blocks of 1024
                      RuleCase{Box{{0.25}, {2}}, 1, 2, smooth},  // n = 1: the points k/p
                      RuleCase{Box{{-1}, {1}}, 6, kWide, wide},  // odd blocks split pairs
                      RuleCase{Box{{0, 0}, {1, 1}}, 4, kWide, wide}));

TEST(LatticeRuleUnitCube, ShiftedPointsReflectedWithoutTentOrVolume) {
  const int n = 3, np = 2, p = vc::kLatticePrimes[np - 1], numfun = 2;
  double vk[n], shift[n];
  Vec rulval(numfun);
  vc::lattice_vector(np, n, vk);
  const velquad::BlockIntegrand f = block_of(smooth, n, numfun);
  points.clear();
  recording = true;
  seed(5);
  rndstart_();
  vc::lattice_rule(n, vc::unit_cube(), p, vk, numfun, f, rulval.data(), shift);
  rndend_();
  recording = false;
  ASSERT_EQ(points.size(), static_cast<size_t>(2 * p));
  Vec rule(numfun, 0.0), v(numfun);
  for (int k = 1; k <= p; ++k) {
    for (int i = 0; i < n; ++i) {
      const double z = std::fmod(k * vk[i] + shift[i], 1.0);
      EXPECT_EQ(points[2 * k - 2][i], z);
      EXPECT_EQ(points[2 * k - 1][i], 1 - z);
    }
    for (int pass = 0; pass < 2; ++pass) {
      smooth(n, points[2 * k - 2 + pass].data(), v.data());
      for (int j = 0; j < numfun; ++j) rule[j] += 0.5 * v[j];
    }
  }
  for (int j = 0; j < numfun; ++j) EXPECT_EQ(rulval[j], rule[j] / p);
}

// ---- the stages, with a state of the test's own

struct StageRun {
  Vec finest, abserr;
  int neval = -7, inform = -7;
};

StageRun stages(const vc::LatticeControls& c, const vc::LatticeMap& map, vc::LatticeState& state,
                ValueFn values, int s = 1) {
  StageRun r;
  r.finest.assign(c.numfun, 99.0);
  r.abserr.assign(c.numfun, 99.0);
  Vec rulval(c.numfun);
  const velquad::BlockIntegrand f = block_of(values, c.n, c.numfun);
  seed(s);
  rndstart_();
  vc::lattice_stages(c, map, state, f, r.finest.data(), r.abserr.data(), r.neval, r.inform,
                     rulval.data());
  rndend_();
  return r;
}

const Vec kUnitLower(4, 0.0), kUnitUpper(4, 1.0);
vc::LatticeMap unit_box() { return vc::tent_box(kUnitLower.data(), kUnitUpper.data()); }

vc::LatticeControls controls(int n, int numfun, int maxvls, int restar = 0, double relreq = 0,
                             int minvls = 0) {
  return vc::LatticeControls{n, numfun, minvls, maxvls, 0.0, relreq, restar};
}

struct SequenceCase {
  int maxvls;
  int stages;  // lattices 1..stages are used, each with 4 shifts
};

class LatticeStageSequence : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(LatticeStageSequence, NextLatticeWhileTheBudgetAllows) {
  const SequenceCase& c = GetParam();
  for (const vc::LatticeMap& map : {unit_box(), vc::unit_cube()}) {
    vc::LatticeState state;
    StageRun r = stages(controls(2, 2, c.maxvls), map, state, smooth);
    EXPECT_EQ(r.neval, stages_cost(c.stages));
    EXPECT_EQ(r.inform, 1);
    EXPECT_EQ(state.np, c.stages + 1);
    EXPECT_EQ(state.sampls, 8);
    EXPECT_TRUE(state.chosen);
  }
}

INSTANTIATE_TEST_SUITE_P(
    LatticeBudgets, LatticeStageSequence,
    ::testing::Values(SequenceCase{INT_MIN, 1}, SequenceCase{0, 1}, SequenceCase{1000, 1},
                      SequenceCase{stages_cost(2) - 1, 1}, SequenceCase{stages_cost(2), 2},
                      SequenceCase{stages_cost(3) - 1, 2}, SequenceCase{stages_cost(3), 3},
                      SequenceCase{stages_cost(6) + 1, 6}));

// The mean of one stage's 4 rules and its widened standard error, the rules redone from
// the stream position where the stage began (after `drawn` uniforms).
struct StageRedone {
  Vec mean, error;
};

StageRedone redo_stage(int n, int numfun, int np, int s, int drawn, ValueFn values,
                       const vc::LatticeMap& map) {
  seed(s);
  if (drawn > 0) velquad::test::r_eval("invisible(runif(" + std::to_string(drawn) + "))");
  Vec vk(n), shift(n);
  vc::lattice_vector(np, n, vk.data());
  const velquad::BlockIntegrand f = block_of(values, n, numfun);
  std::vector<Vec> rules;
  rndstart_();
  for (int i = 0; i < 4; ++i) {
    Vec rulval(numfun);
    vc::lattice_rule(n, map, vc::kLatticePrimes[np - 1], vk.data(), numfun, f, rulval.data(),
                     shift.data());
    rules.push_back(rulval);
  }
  rndend_();
  StageRedone r{Vec(numfun, 0.0), Vec(numfun, 0.0)};
  // The standard error over 4 shifts, widened for its 3 degrees of freedom so that 3 of them
  // cover what 3 normal ones do: qt(pnorm(3), 3) / 3.
  const double widening = 9.2189405 / 3;
  for (int k = 0; k < numfun; ++k) {
    double ss = 0;
    for (const Vec& v : rules) r.mean[k] += v[k] / 4;
    for (const Vec& v : rules) ss += (v[k] - r.mean[k]) * (v[k] - r.mean[k]);
    r.error[k] = widening * std::sqrt(ss / 3 / 4);
  }
  return r;
}

TEST(LatticeStages, ErrorIsTheWidenedStandardErrorBoundedByTheStageBefore) {
  // The last stage's estimates are the mean of its rules; its error the widened standard
  // error of that mean, or the first stage's error shrunk by 173/263 where that is larger
  // over the box (whose periodised integrand may be discontinuous), by (173/263)^2 over the
  // unit cube.
  const int n = 3, numfun = 2;
  const double shrink = 173.0 / 263.0;
  struct Case {
    vc::LatticeMap map;
    double bound;
  };
  for (const Case& c : {Case{unit_box(), shrink}, Case{vc::unit_cube(), shrink * shrink}}) {
    // resonant: the second stage's spread of its first component is rounding alone, and the
    // bound stands instead.
    for (ValueFn values : {smooth, resonant}) {
      vc::LatticeState state;
      StageRun r = stages(controls(n, numfun, stages_cost(2)), c.map, state, values, 21);
      ASSERT_EQ(r.neval, stages_cost(2));
      const StageRedone first = redo_stage(n, numfun, 1, 21, 0, values, c.map);
      // The first stage drew 4 n uniforms; the second starts after them.
      const StageRedone second = redo_stage(n, numfun, 2, 21, 4 * n, values, c.map);
      for (int k = 0; k < numfun; ++k) {
        EXPECT_NEAR(r.finest[k], second.mean[k], 1e-14 * std::fabs(second.mean[k])) << k;
        const double bound = c.bound * first.error[k];
        const double expected = second.error[k] > bound ? second.error[k] : bound;
        EXPECT_NEAR(r.abserr[k], expected, 1e-6 * expected) << k;
        EXPECT_GT(r.abserr[k], 0.0) << k;
      }
      if (values == resonant && c.map.kind == vc::LatticeMap::kTentBox) {
        EXPECT_GT(first.error[0], 0.01);
        EXPECT_LT(second.error[0], 1e-12);
      }
    }
  }
}

TEST(LatticeStages, ConstantGivesZeroErrorAfterOneStage) {
  for (const vc::LatticeMap& map : {unit_box(), vc::unit_cube()}) {
    vc::LatticeState state;
    StageRun r = stages(controls(4, 1, INT_MAX), map, state, constant);
    EXPECT_EQ(r.abserr[0], 0.0);
    EXPECT_NEAR(r.finest[0], 2.5, 1e-14);
    EXPECT_EQ(r.inform, 0);
    EXPECT_EQ(r.neval, stages_cost(1));
    EXPECT_EQ(state.np, 1);  // a stage that met its tolerance keeps its lattice
  }
}

TEST(LatticeStages, AffineIsExactOnEveryRule) {
  const Box box{{1, -2, 0.5}, {3, 0, 0.75}};  // volume 1
  const int n = box.n();
  const double exact[] = {1.0, 3 + 1 * 2 + 2 * -1 + 3 * 0.625, 0.5 - 2 * (2 - 1 + 0.625)};
  vc::LatticeState state;
  StageRun r = stages(controls(n, 3, 0, 0, 1e-12), vc::tent_box(box.lower.data(), box.upper.data()),
                      state, affine);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(r.finest[k], exact[k], 1e-13) << k;
    EXPECT_LT(r.abserr[k], 1e-14) << k;
  }
}

TEST(LatticeStages, BoxVolumeScalesTheRule) {
  const Box box{{0, -1}, {2, 2}};  // volume 6
  vc::LatticeState state;
  StageRun r =
      stages(controls(2, 1, 0), vc::tent_box(box.lower.data(), box.upper.data()), state, constant);
  EXPECT_NEAR(r.finest[0], 15.0, 1e-13);
  EXPECT_EQ(r.abserr[0], 0.0);
}

TEST(LatticeStages, ShiftCountGrowsByHalfAtTheLargestLattice) {
  // Four shifts, then six: 8 p + 12 p evaluations; then the rest of the budget is less than
  // a minimum stage, so the count falls back to 8 and the stages stop.
  vc::LatticeState state{vc::kLatticeSizes, 8, true};
  StageRun r = stages(controls(1, 2, 20 * kP18, 1), vc::unit_cube(), state, smooth);
  EXPECT_EQ(r.neval, 20 * kP18);
  EXPECT_EQ(r.inform, 1);
  EXPECT_EQ(state.np, vc::kLatticeSizes);
  EXPECT_EQ(state.sampls, 8);
}

TEST(LatticeStages, OddShiftCountUsesOneFewerShiftThanTheBudgetCounts) {
  // 9 gives 4 shifts (8 p); growth to 13 fits 21 p; 13 gives 6 shifts (12 p), so 20 p in all.
  vc::LatticeState state{vc::kLatticeSizes, 9, true};
  StageRun r = stages(controls(1, 2, 21 * kP18, 1), vc::unit_cube(), state, smooth);
  EXPECT_EQ(r.neval, 20 * kP18);
  EXPECT_EQ(state.sampls, 8);
}

TEST(LatticeStages, NegativeBudgetAtTheLargestLatticeKeepsTheMinimumCount) {
  // MAXVLS - NEVAL would wrap in 32 bits and allow a larger count.
  vc::LatticeState state{vc::kLatticeSizes, 8, true};
  StageRun r = stages(controls(1, 2, INT_MIN, 1), vc::unit_cube(), state, smooth);
  EXPECT_EQ(r.neval, 8 * kP18);
  EXPECT_EQ(state.sampls, 8);
}

TEST(LatticeStages, ContinuationResumesFromTheRetainedLatticeAndCount) {
  vc::LatticeState state;
  stages(controls(2, 2, stages_cost(2)), unit_box(), state, smooth);
  ASSERT_EQ(state.np, 3);
  StageRun r = stages(controls(2, 2, 0, 1), unit_box(), state, smooth);
  EXPECT_EQ(r.neval, 8 * vc::kLatticePrimes[2]);  // its own evaluations only
  EXPECT_EQ(state.np, 4);
  // A new integration starts again from the smallest lattice.
  r = stages(controls(2, 2, 0, 0), unit_box(), state, smooth);
  EXPECT_EQ(r.neval, stages_cost(1));
  EXPECT_EQ(state.np, 2);
}

TEST(LatticeStages, ContinuationBeforeAnyChoiceStartsAfresh) {
  // Whatever a state that never chose a lattice holds, it is not continued.
  vc::LatticeState state{7, 30, false};
  StageRun r = stages(controls(2, 2, 0, 1), unit_box(), state, smooth);
  EXPECT_EQ(r.neval, stages_cost(1));
  EXPECT_EQ(state.np, 2);
  EXPECT_EQ(state.sampls, 8);
  EXPECT_TRUE(state.chosen);
}

TEST(LatticeStages, MinimumEvaluationsChooseTheFirstLattice) {
  vc::LatticeState state;
  vc::LatticeControls c = controls(1, 1, 0, 0, 0, 10 * kP18 + 5);
  StageRun r = stages(c, vc::unit_cube(), state, constant);
  EXPECT_EQ(r.neval, 10 * kP18);  // 5 shifts at the largest lattice
  EXPECT_EQ(state.np, vc::kLatticeSizes);
  EXPECT_EQ(state.sampls, 10);
}

TEST(LatticeStages, SameSeedSameResultsAndNDrawsPerRule) {
  const int n = 3;
  const Vec u = uniforms(4, 4 * n + 1);
  vc::LatticeState state;
  StageRun a = stages(controls(n, 2, 0), unit_box(), state, smooth, 4);
  EXPECT_EQ(next_uniform(), u.back());
  StageRun b = stages(controls(n, 2, 0), unit_box(), state, smooth, 4);
  EXPECT_EQ(a.finest, b.finest);
  EXPECT_EQ(a.abserr, b.abserr);
}

TEST(LatticeStages, DimensionOutsideTheTableIsRefused) {
  for (int n : {0, -1, vc::kLatticeMaxDim + 1}) {
    vc::LatticeState state;
    StageRun r = stages(controls(n, 1, 100000), vc::unit_cube(), state, constant);
    EXPECT_EQ(r.inform, 2) << n;
    EXPECT_EQ(r.neval, 0) << n;
    EXPECT_FALSE(state.chosen) << n;
  }
  vc::LatticeState state;
  StageRun r = stages(controls(vc::kLatticeMaxDim, 1, 0), vc::unit_cube(), state, constant);
  EXPECT_EQ(r.inform, 0);
}

// ---- the budget rules near the integer limits

TEST(LatticeBudget, FirstLatticeFromMinimumEvaluations) {
  struct Case {
    int minvls, np, sampls;
  };
  const Case cases[] = {{INT_MIN, 1, 8},
                        {0, 1, 8},
                        {8 * 173 - 1, 1, 8},
                        {8 * 173, 2, 8},
                        {8 * 115183, 18, 8},
                        {8 * kP18 - 1, 18, 8},
                        {8 * kP18, 18, 8},
                        {9 * kP18 + kP18 - 1, 18, 9},
                        {INT_MAX, 18, INT_MAX / kP18}};
  for (const Case& c : cases) {
    vc::LatticeState state{5, 50, false};
    vc::first_lattice(c.minvls, state);
    EXPECT_EQ(state.np, c.np) << c.minvls;
    EXPECT_EQ(state.sampls, c.sampls) << c.minvls;
    EXPECT_TRUE(state.chosen);
  }
}

TEST(LatticeBudget, GrowthAndStageTestDoNotOverflow) {
  const int big = INT_MAX / kP18;  // 8286 shifts: a stage of nearly INT_MAX evaluations
  EXPECT_EQ(vc::grown_samples(100, 0, INT_MAX), 150);
  EXPECT_EQ(vc::grown_samples(big, 0, INT_MAX), big);
  EXPECT_EQ(vc::grown_samples(big, big * kP18, INT_MAX), 8);
  EXPECT_EQ(vc::grown_samples(8, 8 * kP18, INT_MIN), 8);
  EXPECT_EQ(vc::grown_samples(INT_MAX, 0, INT_MAX), big);
  EXPECT_TRUE(vc::stage_fits(0, big, kP18, INT_MAX));
  EXPECT_FALSE(vc::stage_fits(INT_MAX - 10, big, kP18, INT_MAX));
  EXPECT_FALSE(vc::stage_fits(big * kP18, big, kP18, INT_MAX));
  EXPECT_FALSE(vc::stage_fits(8 * kP18, 8, kP18, INT_MIN));
  EXPECT_TRUE(vc::stage_fits(INT_MAX - 8 * 173, 8, 173, INT_MAX));
}

// ---- the exported method and its own retained state

int exported(int maxvls, int restar, ValueFn values = smooth) {
  const int n = 2, numfun = 2, minvls = 0;
  const double absreq = 0, relreq = 0;
  double lower[] = {0, 0}, upper[] = {1, 1}, finest[2], abserr[2], work[4];
  int neval = -1, inform = -1;
  active = values;
  seed(3);
  rndstart_();
  vkrobv_(&n, &numfun, lower, upper, &minvls, &maxvls, integrand, &absreq, &relreq, &restar, finest,
          abserr, &neval, &inform, work);
  rndend_();
  return neval;
}

TEST(LatticeExported, RetainsItsLatticeBetweenCalls) {
  EXPECT_EQ(exported(0, 0), stages_cost(1));
  EXPECT_EQ(exported(0, 1), stages_cost(2) - stages_cost(1));
  EXPECT_EQ(exported(stages_cost(5) - stages_cost(2), 1), stages_cost(5) - stages_cost(2));
  EXPECT_EQ(exported(0, 0), stages_cost(1));
}

}  // namespace
