// Gauss-Hermite rules and the product-rule method: the table, exactness, the sequence of
// orders, budgets, restarts and block evaluation.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "common/block.hpp"
#include "common/types.hpp"
#include "harness.hpp"
#include "hermite/product.hpp"
#include "hermite/table.hpp"
#include "velquad.h"

namespace vh = velquad::hermite;

namespace {

using Vec = std::vector<double>;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The integrand of the current test and the points it was called at.
using ValueFn = void (*)(int n, const double* x, double* values);
// The callback type has no slot for user data, so recording reaches the integrand of the running
// test through this global. A test that calls mltrul_ directly has to set it and clear points
// first; hermit does both itself.
ValueFn active = nullptr;
std::vector<Vec> points;

// Copies the coordinates, so that a test can still look at a point after the rule has moved on.
// The size of points is a count of evaluations independent of the neval that the method reports.
void recording(const int* n, const double* x, const int* /*numfun*/, double* values) {
  points.emplace_back(x, x + *n);
  active(*n, x, values);
}

using Result = velquad::test::Outcome;

// Filled by position, often with maxvls alone. Both tolerances are then zero, so such a run
// reaches inform 0 only with an error of exactly zero.
struct Request {
  int maxvls;
  double relreq = 0;
  int restar = 0;
  int minvls = 0;
  double absreq = 0;
};

// Work for hermit: 2 numfun + 2 n doubles, kept across calls for restarts.
Vec work(4096, 0.0);

// For a restart, start carries the results of the earlier run, and work must still be as that run
// left it. Where start is empty, 99.0 fills the arrays so that a test can recognise an output that
// was never written.
Result hermit(int n, int numfun, ValueFn values, const Request& req, Result start = {}) {
  active = values;
  points.clear();
  Result r = start;
  if (r.finest.empty()) r.finest.assign(numfun, 99.0);
  if (r.abserr.empty()) r.abserr.assign(numfun, 99.0);
  hermit_(&n, &numfun, &req.minvls, &req.maxvls, recording, &req.absreq, &req.relreq, &req.restar,
          r.finest.data(), r.abserr.data(), &r.neval, &r.inform, work.data());
  return r;
}

double double_factorial(int k) {  // k!! for odd k >= -1
  // The loop is skipped for k = -1 and k = 1, which makes the zeroth and second moments 1. For x^6
  // normal_moment passes k = 5 and gets 5 * 3 = 15.
  double r = 1;
  for (; k > 1; k -= 2) r *= k;
  return r;
}

// E[x^a] under the standard normal.
double normal_moment(int a) { return a % 2 ? 0.0 : double_factorial(a - 1); }

// A row holds only the nodes at or above zero, largest first, and the mirrored ones are implied.
// Order 3 has sqrt(3) with weight 1/6 in slot 0 and the centre with weight 2/3 in slot 1: 2 * 1/6
// + 2/3 = 1.
TEST(HermiteTable, TellingRows) {
  const vh::HermiteTable& t = vh::hermite_table();
  EXPECT_EQ(t.weight[1][0], 1.0);
  EXPECT_DOUBLE_EQ(t.node[2][0], 1.0);
  EXPECT_DOUBLE_EQ(t.weight[2][0], 0.5);
  EXPECT_NEAR(t.node[3][0], std::sqrt(3.0), 1e-15);
  EXPECT_NEAR(t.weight[3][0], 1.0 / 6, 1e-15);
  EXPECT_NEAR(t.weight[3][1], 2.0 / 3, 1e-15);
  EXPECT_NEAR(t.node[4][0], 2.334414218339, 1e-12);
  EXPECT_NEAR(t.node[4][1], 0.741963784303, 1e-12);
  EXPECT_NEAR(t.weight[4][0], 0.045875854768, 1e-12);
  EXPECT_NEAR(t.weight[4][1], 0.454124145232, 1e-12);
  EXPECT_NEAR(t.node[5][0], 2.856970013873, 1e-12);
  EXPECT_NEAR(t.node[5][1], 1.355626179974, 1e-12);
  EXPECT_NEAR(t.weight[5][0], 0.011257411328, 1e-12);
  EXPECT_NEAR(t.weight[5][1], 0.222075922006, 1e-12);
  EXPECT_NEAR(t.weight[5][2], 8.0 / 15, 1e-15);
  EXPECT_NEAR(t.node[49][0], 12.840218248174, 1e-12);
  // Compared as a ratio, since an absolute tolerance of 1e-12 would accept zero for a weight this
  // small.
  EXPECT_NEAR(t.weight[49][0] / 6.8113891231e-37, 1, 1e-10);
  // The 49 nodes are 24 pairs and a centre, so slot 24 holds the centre weight.
  EXPECT_NEAR(t.weight[49][24], 0.178133771931, 1e-12);
  // Slots past the rule are empty.
  EXPECT_EQ(t.node[4][2], 0.0);
  EXPECT_EQ(t.weight[4][2], 0.0);
  // Slot 2 of order 5 is in use: it is the centre node, at the origin, with the weight 8/15
  // checked above.
  EXPECT_EQ(t.node[5][2], 0.0);
}

TEST(HermiteTable, EveryOrderIntegratesItsDegreeExactly) {
  for (int order = 1; order <= vh::kMaxOrder; ++order) {
    Vec x(order), w(order);
    vh::one_dimensional_rule(order, x.data(), w.data());
    for (int i = 1; i < order; ++i) ASSERT_LT(x[i - 1], x[i]) << order;
    for (int i = 0; i < order; ++i) {
      EXPECT_GT(w[i], 0) << order;
      // Symmetry is asked to the last bit. The middle node of an odd order passes too, because 0.0
      // == -0.0.
      EXPECT_EQ(x[i], -x[order - 1 - i]) << order;
      EXPECT_EQ(w[i], w[order - 1 - i]) << order;
    }
    for (int a = 0; a <= 2 * order - 1; ++a) {
      double sum = 0, scale = 0;
      for (int i = 0; i < order; ++i) {
        sum += w[i] * std::pow(x[i], a);
        // Odd powers cancel to zero and high even ones are huge, so the tolerance is measured
        // against the sum of absolute terms; one relative to the exact moment would be zero for
        // odd a.
        scale += w[i] * std::fabs(std::pow(x[i], a));
      }
      EXPECT_NEAR(sum, normal_moment(a), 2e-14 * scale) << "order " << order << " x^" << a;
    }
    // Degree 2 order is beyond it: the rule misses x^(2 order) by exactly order!.
    double sum = 0, factorial = 1;
    // Order 2 as an example: nodes +-1 with weights 1/2 give 1 for x^4, the moment is 3, and the
    // gap is 2 = 2!.
    for (int i = 0; i < order; ++i) sum += w[i] * std::pow(x[i], 2 * order);
    for (int k = 2; k <= order; ++k) factorial *= k;
    EXPECT_NEAR((normal_moment(2 * order) - sum) / factorial, 1,
                1e-14 * normal_moment(2 * order) / factorial)
        << order;
  }
}

// Monomials x^e for each exponent vector of a small table.
struct Monomials {
  std::vector<std::vector<int>> exponents;
};
Monomials active_monomials;

// Component m is the product of x[i] to the power exponents[m][i], so numfun must equal the number
// of rows and each row needs n entries.
void monomial_values(int n, const double* x, double* v) {
  for (size_t m = 0; m < active_monomials.exponents.size(); ++m) {
    double p = 1;
    for (int i = 0; i < n; ++i) p *= velquad::int_power(x[i], active_monomials.exponents[m][i]);
    v[m] = p;
  }
}

TEST(HermiteProductRule, IntegratesEachVariableToTheRuleDegree) {
  for (int n : {1, 2, 3}) {
    for (int order : {1, 2, 3, 5}) {
      active_monomials.exponents.clear();
      // Every exponent vector with entries up to 2 order - 1, and one beyond in x1.
      const int top = 2 * order - 1;
      std::vector<int> e(n, 0);
      // Counts like an odometer: e[0] goes up, an entry that passes top returns to zero and
      // carries into the next, and a carry out of the last variable ends the loop. This gives (2
      // order)^n rows, for example 16 for n = 2 and order 2.
      for (;;) {
        active_monomials.exponents.push_back(e);
        int i = 0;
        while (i < n && ++e[i] > top) e[i++] = 0;
        if (i == n) break;
      }
      const int numfun = static_cast<int>(active_monomials.exponents.size());
      Vec x(order), w(order), finest(numfun), ind(n), scratch(numfun + n);
      vh::one_dimensional_rule(order, x.data(), w.data());
      active = monomial_values;
      points.clear();
      mltrul_(&n, &numfun, recording, &order, x.data(), w.data(), finest.data(), scratch.data(),
              scratch.data(), ind.data());
      EXPECT_EQ(points.size(), static_cast<size_t>(std::pow(order, n)));
      for (int m = 0; m < numfun; ++m) {
        double exact = 1, scale = 1;
        for (int i = 0; i < n; ++i) {
          const int a = active_monomials.exponents[m][i];
          exact *= normal_moment(a);
          scale *= normal_moment(a + a % 2);  // bounds the sum of absolute terms
        }
        // An odd exponent makes the exact value zero, but scale is a product of even moments, each
        // at least 1, so the tolerance never shrinks to nothing.
        EXPECT_NEAR(finest[m], exact, 1e-14 * scale) << n << " " << order << " " << m;
      }
    }
  }
}

void sum_values(int n, const double* x, double* v) {
  double s = 0;
  for (int i = 0; i < n; ++i) s += x[i];
  v[0] = s;
}

TEST(HermiteProductRule, OdometerTurnsTheFirstVariableFastest) {
  const int n = 2, numfun = 1, order = 3;
  // Nodes that are all different and unsymmetric, so that each point tells which index every
  // variable had: point 5 must be (nodes[2], nodes[1]) = (2, 0.5).
  const Vec nodes = {-1, 0.5, 2}, weights = {0.25, 0.5, 0.25};
  Vec finest(1), ind(n), scratch(8);
  active = sum_values;
  points.clear();
  mltrul_(&n, &numfun, recording, &order, nodes.data(), weights.data(), finest.data(),
          scratch.data(), scratch.data(), ind.data());
  ASSERT_EQ(points.size(), 9u);
  for (int j = 0; j < 9; ++j) {
    EXPECT_EQ(points[j][0], nodes[j % 3]) << j;
    EXPECT_EQ(points[j][1], nodes[j / 3]) << j;
  }
  // The weights sum to 1, so the mean of x1 + x2 is twice the mean of one variable, 2 * 0.5 = 1.
  EXPECT_DOUBLE_EQ(finest[0], 2 * (0.25 * -1 + 0.5 * 0.5 + 0.25 * 2));
}

void constant_values(int, const double*, double* v) { v[0] = 3.5; }

// The product over no variables is empty: order^0 = 1 point with weight 1, whatever the nodes and
// weights. The recorded point is an empty vector but still counts, and finest starts at -1 to show
// that it is overwritten.
TEST(HermiteProductRule, NoVariablesIsOneEvaluationOfWeightOne) {
  const int n = 0, numfun = 1, order = 4;
  const Vec nodes = {-2, -1, 1, 2}, weights = {0.1, 0.4, 0.4, 0.1};
  Vec finest(1, -1), ind(1), scratch(4);
  active = constant_values;
  points.clear();
  mltrul_(&n, &numfun, recording, &order, nodes.data(), weights.data(), finest.data(),
          scratch.data(), scratch.data(), ind.data());
  EXPECT_EQ(points.size(), 1u);
  EXPECT_EQ(finest[0], 3.5);
}

void exp_values(int n, const double* x, double* v) {
  double s = 0;
  for (int i = 0; i < n; ++i) s += x[i];
  v[0] = std::exp(s);
}

// Order m costs m points here and the orders run 1, 2, 3 and on. A budget of 6 is used up exactly
// by 1 + 2 + 3; with 9, the 3 left over do not pay for order 4, so neval stays 6.
TEST(HermitSequence, OneVariableUsesTriangularCounts) {
  for (int m = 1; m <= 8; ++m) {
    const int used = m * (m + 1) / 2;
    for (int maxvls : {used, used + m}) {  // the next order needs m + 1 more
      Result r = hermit(1, 1, exp_values, {maxvls});
      EXPECT_EQ(r.neval, used) << maxvls;
      EXPECT_EQ(points.size(), static_cast<size_t>(used));
      EXPECT_EQ(r.inform, 1);
    }
  }
}

void zero_at_origin(int, const double* x, double* v) {
  v[0] = x[0];
  v[1] = x[0] * x[1] + x[1];
}

// After order 1 the error equals the size of the estimate, as there is no earlier rule to compare
// with. Both components vanish at the origin, the one point of order 1, so the error is zero and
// meets even zero tolerances.
TEST(HermitSequence, ZeroAtTheOriginStopsAfterOneEvaluation) {
  Result r = hermit(2, 2, zero_at_origin, {1000});
  EXPECT_EQ(r.neval, 1);
  EXPECT_EQ(r.inform, 0);
  EXPECT_EQ(r.finest, Vec({0.0, 0.0}));
  EXPECT_EQ(r.abserr, Vec({0.0, 0.0}));
}

void one_plus_square(int, const double* x, double* v) { v[0] = 1 + x[0] * x[0]; }

// In two variables the orders take 1, 4 and 9 points, 14 in all. Order 1 gives 1, order 2 gives
// the exact 2 with error |2 - 1| = 1, and only order 3 repeats the value and brings the error
// down.
TEST(HermitSequence, OnePlusSquareStopsAtOrderThree) {
  Result r = hermit(2, 1, one_plus_square, {1000, 1e-3});
  EXPECT_EQ(r.neval, 14);
  EXPECT_EQ(r.inform, 0);
  EXPECT_NEAR(r.finest[0], 2, 1e-14);
  EXPECT_NEAR(r.abserr[0], 0, 1e-14);
}

// Five points are spent after order 2, and the five left do not cover the nine of order 3. The
// restart has a budget of its own, and its neval counts only its own points.
TEST(HermitSequence, ABudgetOfTenStopsAfterOrderTwoAndARestartGoesOn) {
  Result r = hermit(2, 1, one_plus_square, {10, 1e-3});
  EXPECT_EQ(r.neval, 5);
  EXPECT_EQ(r.inform, 1);
  EXPECT_DOUBLE_EQ(r.finest[0], 2);
  EXPECT_DOUBLE_EQ(r.abserr[0], 1);
  // The restart applies order 3 only and compares it with the stored order-2 result.
  Result again = hermit(2, 1, one_plus_square, {100, 1e-3, 1}, r);
  EXPECT_EQ(again.neval, 9);
  EXPECT_EQ(points.size(), 9u);
  // The last point of the odometer has every variable at its largest node, which identifies the
  // rule as order 3.
  EXPECT_NEAR(points[8][0], std::sqrt(3.0), 1e-15);
  EXPECT_EQ(again.inform, 0);
  EXPECT_NEAR(again.finest[0], 2, 1e-14);
  EXPECT_NEAR(again.abserr[0], 0, 1e-14);
}

TEST(HermitSequence, ARestartContinuesAsOneRunWould) {
  // Order m takes m^3 points, so this budget ends exactly after order 5. All three runs share
  // work: the full run has to come before the split one, and nothing may run between first and
  // rest.
  Result whole = hermit(3, 1, exp_values, {1 + 8 + 27 + 64 + 125});
  Result first = hermit(3, 1, exp_values, {1 + 8 + 27});
  Result rest = hermit(3, 1, exp_values, {64 + 125, 0, 1}, first);
  EXPECT_EQ(rest.neval, 64 + 125);
  EXPECT_EQ(rest.finest, whole.finest);
  EXPECT_EQ(rest.abserr, whole.abserr);
  EXPECT_NEAR(whole.finest[0], std::exp(1.5), 1e-3);
}

// The 14 points up to order 3 already meet the tolerance but are fewer than the 20 demanded, so
// order 4 with its 16 points is applied as well.
TEST(HermitSequence, MinimumEvaluationsGoPastAnAccurateRule) {
  Result r = hermit(2, 1, one_plus_square, {1000, 1e-3, 0, 20});
  EXPECT_EQ(r.neval, 14 + 16);
  EXPECT_EQ(r.inform, 0);
}

void absolute_value(int, const double* x, double* v) { v[0] = 1 + std::fabs(x[0]); }

TEST(HermitSequence, OrderFortyNineIsTheLast) {
  Result r = hermit(1, 1, absolute_value, {INT_MAX});
  EXPECT_EQ(r.neval, 49 * 50 / 2);
  EXPECT_EQ(r.inform, 1);
  EXPECT_NEAR(r.finest[0], 1 + std::sqrt(2 / M_PI), 0.05);  // the kink converges slowly
  // With no order left, the restart evaluates nothing and leaves the results and inform as they
  // came in; 5, 6 and 7 are arbitrary markers for that.
  Result after = hermit(1, 1, absolute_value, {INT_MAX, 0, 1}, {{5.0}, {6.0}, 0, 7});
  EXPECT_EQ(after.neval, 0);
  EXPECT_TRUE(points.empty());
  EXPECT_EQ(after.finest, Vec({5.0}));
  EXPECT_EQ(after.abserr, Vec({6.0}));
  EXPECT_EQ(after.inform, 7);
}

// neval goes in as -3 and must come back as 0, so it is written even though finest, abserr and
// inform are left alone.
TEST(HermitBudget, NoBudgetLeavesEverythingAlone) {
  for (int maxvls : {0, -5}) {
    Result r = hermit(2, 1, one_plus_square, {maxvls}, {{5.0}, {6.0}, -3, 7});
    EXPECT_EQ(r.neval, 0);
    EXPECT_TRUE(points.empty());
    EXPECT_EQ(r.finest, Vec({5.0}));
    EXPECT_EQ(r.abserr, Vec({6.0}));
    EXPECT_EQ(r.inform, 7);
  }
}

TEST(HermitBudget, PowersOfTheOrderNeverWrap) {
  EXPECT_EQ(vh::capped_power(2, 30, INT_MAX), 1LL << 30);
  // A power above the cap is reported as cap + 1, which compares as too large for a budget up to
  // the cap. Here that is also the true value, 2^31; the next two powers would overflow 64 bits if
  // multiplied out.
  EXPECT_EQ(vh::capped_power(2, 31, INT_MAX), INT_MAX + 1LL);
  EXPECT_EQ(vh::capped_power(2, 64, INT_MAX), INT_MAX + 1LL);
  EXPECT_EQ(vh::capped_power(49, 1000, INT_MAX), INT_MAX + 1LL);
  EXPECT_EQ(vh::capped_power(1, 1000, 5), 1);
  EXPECT_EQ(vh::capped_power(7, 0, 5), 1);
  // Order 2 in 31 or more variables is refused after the centre point, whatever the budget.
  for (int n : {31, 32, 33, 64, 1000}) {
    Result r = hermit(n, 1, exp_values, {INT_MAX});
    EXPECT_EQ(r.neval, 1) << n;
    EXPECT_EQ(r.inform, 1) << n;
    EXPECT_EQ(r.finest[0], 1.0) << n;
  }
}

TEST(HermitBudget, PointsThatDoNotFitTheBlockStoreAreRefused) {
  const int numfun = velquad::kBlockStore;
  // A single point needs n coordinates and numfun values in the store, so numfun equal to its
  // whole size is too much even for one variable.
  Result r = hermit(1, numfun, constant_values, {1000});
  EXPECT_EQ(r.inform, 2);
  EXPECT_EQ(r.neval, 0);
  EXPECT_TRUE(points.empty());
  EXPECT_EQ(r.finest[0], 99.0);
  // The rule alone evaluates nothing either.
  const int n = 1, order = 2;
  const Vec nodes = {-1, 1}, weights = {0.5, 0.5};
  Vec finest(numfun, 99.0), ind(1), scratch(4);
  mltrul_(&n, &numfun, recording, &order, nodes.data(), weights.data(), finest.data(),
          scratch.data(), scratch.data(), ind.data());
  EXPECT_TRUE(points.empty());
  EXPECT_EQ(finest[0], 0.0);
}

struct ToleranceCase {
  double absreq, relreq;
  int inform;
};

class HermitTolerance : public ::testing::TestWithParam<ToleranceCase> {};

// After order 1 the estimate of 1 + x1^2 is 1 with error 1.
TEST_P(HermitTolerance, ErrorAgainstTheLargerOfBothRequests) {
  // The tolerance is the larger of absreq and relreq times the estimate, and an error equal to it
  // passes. The case {0.9, 0.1} tells the larger from the sum: 0.9 is below the error 1, while 0.9
  // + 0.1 would reach it. With a NaN absreq, relreq alone decides.
  const ToleranceCase& c = GetParam();
  Result r = hermit(2, 1, one_plus_square, {1, c.relreq, 0, 0, c.absreq});
  ASSERT_EQ(r.neval, 1);
  ASSERT_EQ(r.abserr[0], 1);
  EXPECT_EQ(r.inform, c.inform);
}

INSTANTIATE_TEST_SUITE_P(HermitTolerances, HermitTolerance,
                         ::testing::Values(ToleranceCase{0, 1, 0},  // error = tolerance
                                           ToleranceCase{0, 0.99, 1}, ToleranceCase{1, 0, 0},
                                           ToleranceCase{0.9, 0.1, 1}, ToleranceCase{kNaN, 1, 0},
                                           ToleranceCase{kNaN, 0.5, 1}));

// Values whose sums depend on the order of addition.
void wiggly(int n, const double* x, double* v) {
  double s = 0.3;
  for (int i = 0; i < n; ++i) s += std::sin(1.7 * x[i] + i);
  v[0] = std::exp(s);
  v[1] = s * s * 1e-3 + 1.0 / 3;
  v[2] = x[0] - x[n - 1] * 7.1;
}

// A block integrand that records the size of every block it is given.
std::vector<int> block_sizes;
// Points lie n doubles apart and their values numfun doubles apart. It calls the same wiggly as
// the reference loop, so a difference in the results can only come from how the rule adds them up.
void recorded_block(const velquad::BlockIntegrand& self, int count, const double* x,
                    double* values) {
  block_sizes.push_back(count);
  for (int p = 0; p < count; ++p) wiggly(self.n, x + p * self.n, values + p * self.numfun);
}

TEST(HermitBlocks, BlocksGiveTheBitsOfOnePointEvaluation) {
  const int n = 3, numfun = 3, order = 11;  // 1331 points: more than one block
  Vec x(order), w(order);
  vh::one_dimensional_rule(order, x.data(), w.data());
  // One point at a time: odometer order, weights multiplied variable by variable.
  Vec expected(numfun, 0.0), values(numfun);
  for (int c = 0; c < order; ++c)
    for (int b = 0; b < order; ++b)
      for (int a = 0; a < order; ++a) {
        const double point[3] = {x[a], x[b], x[c]};
        // The factors are multiplied from the first variable to the last; another grouping could
        // round differently and break the exact comparison below.
        const double wt = 1 * w[a] * w[b] * w[c];
        wiggly(n, point, values.data());
        for (int k = 0; k < numfun; ++k) expected[k] += wt * values[k];
      }
  Vec finest(numfun), ind(n);
  block_sizes.clear();
  const velquad::BlockIntegrand f{recorded_block, n, numfun};
  vh::mltrul(n, numfun, f, order, x.data(), w.data(), finest.data(), ind.data());
  EXPECT_EQ(finest, expected);
  // Several blocks, and more than one point in the first, show that the equality was tested across
  // block borders and not on a rule that fell back to single points.
  EXPECT_GT(block_sizes.size(), 1u);
  int total = 0;
  for (int size : block_sizes) total += size;
  EXPECT_EQ(total, 1331);
  EXPECT_GT(block_sizes[0], 1);
}

}  // namespace
