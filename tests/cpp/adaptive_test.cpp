// Subregion-adaptive integration: the argument check, the heap, the axis choice, the passes
// against closed-form integrals, the partition in the work store, continuation, blocks and
// accuracy on known integrals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <Rinternals.h>

#include "common/block.hpp"
#include "common/types.hpp"
#include "cube/adaptive.hpp"
#include "cube/basic_rules.hpp"
#include "harness.hpp"
#include "r_embed.hpp"
#include "velquad.h"

namespace {

namespace vc = velquad::cube;
using Vec = std::vector<double>;
// kNaN names a quiet NaN, which compares unequal to everything including itself, so an equality
// expectation against it fails even when the result is NaN.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kEps = std::numeric_limits<double>::epsilon();

// The integrand of the current test, counted, with the points it was called at.
using ValueFn = void (*)(int n, const double* x, double* v);
// These globals connect a test to the routines, which take a plain function pointer and so can
// carry no captured state. A test sets active before its first call, and the setting stays until
// another assignment.
ValueFn active = nullptr;
long calls = 0;
std::vector<Vec> points;
bool recording = false;
// Passes each point on to active behind the pointer-style signature that the exported routines
// take. It counts before forwarding, so an integrand that reads calls sees 1 on its first point
// after a reset.
void counted(const int* n, const double* x, const int*, double* v) {
  ++calls;
  // Copies the n coordinates rather than keeping x, because the caller owns that buffer and may
  // fill it again for the next point.
  if (recording) points.emplace_back(x, x + *n);
  active(*n, x, v);
}

// --- argument check -------------------------------------------------------------------

struct CheckCase {
  // One row of the table: the arguments that vary between cases and the status expected for them.
  // The name becomes the suffix of the generated test's name.
  const char* name;
  int n, numfun, key, minpts, maxpts, lenwrk, restar;
  double absreq, relreq;
  bool equal_limits;
  int ifail;
};

class AdaptiveCheck : public ::testing::TestWithParam<CheckCase> {};

// When several arguments are bad, the later check decides the status: key 7 alone would give 2,
// but with no components as well the result is 4. A dimension out of range is the exception in the
// table, since 21 with a tiny budget and store still gives 3.
TEST_P(AdaptiveCheck, StatusOfTheLastFailingTest) {
  const CheckCase& c = GetParam();
  const int maxdim = 20, sbrgns = 1;
  Vec lower(20, 0.0), upper(20, 1.0);
  // Makes one axis empty by setting its upper limit equal to its lower limit of 0. It takes the
  // second axis where there is one, so the check has to look beyond the first.
  if (c.equal_limits) upper[c.n > 1 ? 1 : 0] = 0;
  // The outputs start at -1, which is not an expected status, so a routine that left ifail unset
  // would fail each case.
  int num = -1, maxsub = -1, minsub = -1, ifail = -1;
  baschc_(&maxdim, &c.n, &c.numfun, lower.data(), upper.data(), &c.minpts, &c.maxpts,
          &c.absreq, &c.relreq, &c.key, &c.lenwrk, &c.restar, &num, &sbrgns, &maxsub, &minsub,
          &ifail);
  EXPECT_EQ(ifail, c.ifail);
}

// Length in doubles of the work store for tests in which space must not be the limit.
constexpr int kBig = 2000000;
// The boundary pair around NUM rests on the charge of 283 for five dimensions with key 2: a budget
// of 282 cannot pay for one rule application and gives 6, while 283 is accepted.
INSTANTIATE_TEST_SUITE_P(
    Codes, AdaptiveCheck,
    ::testing::Values(
        CheckCase{"accepted", 5, 6, 2, 0, 2000, kBig, 0, 0, 0.1, false, 0},
        CheckCase{"bad_key", 5, 6, 4, 0, 2000, kBig, 0, 0, 0.1, false, 2},
        CheckCase{"dimension_21", 21, 6, 2, 0, 2000, kBig, 0, 0, 0.1, false, 3},
        CheckCase{"dimension_0", 0, 6, 2, 0, 2000, kBig, 0, 0, 0.1, false, 3},
        CheckCase{"dimension_21_tiny_budget", 21, 6, 2, 0, 10, 10, 0, 0, 0.1, false, 3},
        CheckCase{"no_components", 5, 0, 2, 0, 2000, kBig, 0, 0, 0.1, false, 4},
        CheckCase{"equal_limits", 5, 6, 2, 0, 2000, kBig, 0, 0, 0.1, true, 5},
        CheckCase{"budget_below_num", 5, 6, 2, 0, 282, kBig, 0, 0, 0.1, false, 6},
        CheckCase{"budget_equal_num", 5, 6, 2, 0, 283, kBig, 0, 0, 0.1, false, 0},
        CheckCase{"budget_below_minimum", 5, 6, 2, 3000, 2000, kBig, 0, 0, 0.1, false, 7},
        CheckCase{"both_requests_negative", 5, 6, 2, 0, 2000, kBig, 0, -1, -1, false, 8},
        CheckCase{"store_too_short", 5, 6, 2, 0, 2000, 100, 0, 0, 0.1, false, 9},
        CheckCase{"restart_flag_two", 5, 6, 2, 0, 2000, kBig, 2, 0, 0.1, false, 10},
        CheckCase{"key_then_components", 5, 0, 7, 0, 2000, kBig, 0, 0, 0.1, false, 4},
        CheckCase{"budget_then_store", 5, 6, 2, 0, 100, 10, 0, 0, 0.1, false, 9},
        CheckCase{"store_then_restart", 5, 6, 2, 0, 2000, 10, 5, 0, 0.1, false, 10}),
    [](const auto& info) { return std::string(info.param.name); });

// The charge of a rule application is its points plus 2n for half an axis test: 33 + 4 = 37 for n
// = 2. Key 0 picks a rule by dimension, agreeing with key 1 at n = 5 (113) and with key 3 at n =
// 12 (385). One dimension has no axis to choose, so its charge is 15.
TEST(AdaptiveCheck, ChargesAndPassLimits) {
  struct Case {
    int n, key, num;
  };
  for (const Case& c : {Case{5, 2, 283}, Case{5, 0, 113}, Case{5, 1, 113}, Case{12, 0, 385},
                        Case{12, 3, 385}, Case{11, 0, 2048 + 2 * 11 * 14 + 1}, Case{1, 2, 15},
                        Case{2, 2, 33 + 4}, Case{20, 2, 1048576 + 9120 + 2400 + 81}})
    EXPECT_EQ(vc::rule_charge(c.n, c.key), c.num) << c.n << " " << c.key;
  // A restart with 7 stored subregions: the pass limits must count on from those, while the
  // minimum is counted from one.
  const int maxdim = 20, n = 5, numfun = 6, key = 2, minpts = 1200, maxpts = 5000,
            lenwrk = kBig, restar = 1, sbrgns = 7;
  const double absreq = 0, relreq = 0.1;
  Vec lower(20, 0.0), upper(20, 1.0);
  int num, maxsub, minsub, ifail;
  baschc_(&maxdim, &n, &numfun, lower.data(), upper.data(), &minpts, &maxpts, &absreq, &relreq,
          &key, &lenwrk, &restar, &num, &sbrgns, &maxsub, &minsub, &ifail);
  EXPECT_EQ(ifail, 0);
  EXPECT_EQ(num, 283);
  // A division applies the rule to both halves and so costs 2 * 283 = 566. The budget of 5000 pays
  // for 8 divisions, each adding one subregion to the 7 stored, which gives 15.
  EXPECT_EQ(maxsub, 5000 / 566 + 7);
  // The minimum of 1200 pays for 2 whole divisions, so at least 3 subregions are asked for.
  EXPECT_EQ(minsub, 1200 / 566 + 1);
}

// With a charge of 37 the largest int budget allows about 29 million subregions. Each needs 2 * (2
// + 231 + 1) = 468 doubles, about 1.36e10 in all, which a 32-bit product cannot hold. The check
// must still find the store too short.
TEST(AdaptiveCheck, StoreLengthTestDoesNotOverflow) {
  const int maxdim = 20, n = 2, numfun = 231, key = 2, minpts = 0, maxpts = INT32_MAX,
            lenwrk = kBig, restar = 1, sbrgns = 1;
  const double absreq = 0, relreq = 0.1;
  Vec lower(20, 0.0), upper(20, 1.0);
  int num, maxsub, minsub, ifail;
  baschc_(&maxdim, &n, &numfun, lower.data(), upper.data(), &minpts, &maxpts, &absreq, &relreq,
          &key, &lenwrk, &restar, &num, &sbrgns, &maxsub, &minsub, &ifail);
  EXPECT_EQ(ifail, 9);
}

// --- heap -------------------------------------------------------------------------------

bool is_heap(const Vec& pontrs, int nsub, const Vec& greate) {
  // Heap positions count from 1, so the parent of position k is k / 2. The entries are subregion
  // numbers, also from 1 but stored as doubles, hence the casts and the offsets of one.
  for (int k = 2; k <= nsub; ++k)
    if (greate[static_cast<int>(pontrs[k - 1]) - 1] >
        greate[static_cast<int>(pontrs[k / 2 - 1]) - 1])
      return false;
  return true;
}

// Follows the order of a real division: lower the top's priority and let it sink, then append the
// new subregion and let it rise. Each trestr_ call repairs one changed entry, so two changes
// before one call could leave the heap out of order.
TEST(AdaptiveHeap, KeepsTheLargestPriorityOnTopThroughDivisions) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(0, 1);
  const int count = 200;
  Vec greate(2 * count), pontrs(2 * count, 0.0);
  int nsub = 0;
  greate[0] = u(gen);
  nsub = 1;
  // With one subregion, this call writes the first heap entry; pontrs holds zeros until then, and
  // 0 is not a valid subregion number.
  trestr_(&nsub, &nsub, pontrs.data(), greate.data());
  while (nsub < count) {
    // Divide the top: its priority falls, it sinks; the new subregion rises.
    const int top = static_cast<int>(pontrs[0]);
    double best = 0;
    // A linear search gives the largest priority independently of the heap, for comparison with
    // the entry on top.
    for (int r = 0; r < nsub; ++r) best = std::max(best, greate[r]);
    ASSERT_EQ(greate[top - 1], best);
    // The factor is below 1, so the top's priority can fall but not grow, and sinking is the one
    // move it may need.
    greate[top - 1] *= u(gen);
    trestr_(&top, &nsub, pontrs.data(), greate.data());
    ++nsub;
    greate[nsub - 1] = best * u(gen);
    trestr_(&nsub, &nsub, pontrs.data(), greate.data());
    ASSERT_TRUE(is_heap(pontrs, nsub, greate)) << nsub;
  }
  std::vector<int> seen;
  // Sorted, the entries must be exactly 1 to nsub. The order check alone would miss a subregion
  // that was lost or entered twice.
  for (int k = 0; k < nsub; ++k) seen.push_back(static_cast<int>(pontrs[k]));
  std::sort(seen.begin(), seen.end());
  for (int k = 0; k < nsub; ++k) EXPECT_EQ(seen[k], k + 1);
}

TEST(AdaptiveHeap, TiesSinkToTheLeftChildAndANewEqualStaysBelow) {
  // Heap of 3: top 1 (priority 5), children 2 and 3 with equal priority 4.
  Vec greate = {5, 4, 4, 4}, pontrs = {1, 2, 3, 0};
  // Lowering the top from 5 to 1 puts it below both children. They tie at 4, so the tie rule alone
  // decides which one moves up.
  greate[0] = 1;
  int pointr = 1, nsub = 3;
  trestr_(&pointr, &nsub, pontrs.data(), greate.data());
  EXPECT_EQ(pontrs[0], 2);  // the left child moved up
  EXPECT_EQ(pontrs[1], 1);
  EXPECT_EQ(pontrs[2], 3);
  // A new subregion 4 (priority 4) at position 4 rises past subregion 1 (priority 1) but
  // stays below the top, subregion 2, whose priority equals its own.
  pointr = 4;
  // Position 4 has parent 2, now held by subregion 1, so the new entry swaps with it. The next
  // parent has the same priority of 4, which is not smaller, and the climb stops with the order 2,
  // 4, 3, 1.
  nsub = 4;
  trestr_(&pointr, &nsub, pontrs.data(), greate.data());
  EXPECT_EQ(pontrs[0], 2);
  EXPECT_EQ(pontrs[1], 4);
  EXPECT_EQ(pontrs[3], 1);
}

// --- subdivision axis --------------------------------------------------------------------

void quartic_axis2(int n, const double* x, double* v) {
  // The quadratic term in x1 has no fourth difference, so axis 1 cannot win. Axes 2 and 3 show up
  // in different components, which makes the test combine differences across components.
  v[0] = 1 + std::pow(x[1], 4) + 0.1 * x[0] * x[0];
  v[1] = n > 2 ? std::pow(x[2], 4) * 0.5 : 0;
}
void cubic_only(int, const double* x, double* v) {
  v[0] = x[0] * x[0] * x[0] + x[1] * x[1] * x[1];
  v[1] = 1;
}

TEST(AdaptiveAxis, LargestFourthDifferenceWithItsCallCount) {
  active = quartic_axis2;
  const int n = 3, numfun = 2;
  const double center[3] = {0.5, 0.5, 0.5}, hwidth[3] = {0.5, 0.5, 0.5};
  double x[3], funvls[10];
  int divaxn = -1;
  calls = 0;
  sdffer_(&n, center, hwidth, &numfun, counted, x, funvls, &divaxn);
  EXPECT_EQ(divaxn, 2);  // axis 2's fourth difference (coefficient 1) beats axis 3's (0.5)
  // Each axis is sampled at two pairs of points around a shared centre, so three axes take 4 * 3 +
  // 1 = 13 calls.
  EXPECT_EQ(calls, 4 * n + 1);
}

TEST(AdaptiveAxis, NoDifferenceHalvesTheWidestLowestAxis) {
  active = cubic_only;  // cubics have zero fourth differences
  const int n = 3, numfun = 2;
  double x[3], funvls[10];
  int divaxn = -1;
  const double center[3] = {0.2, 0.3, 0.4};
  const double square[3] = {0.5, 0.5, 0.5};
  sdffer_(&n, center, square, &numfun, counted, x, funvls, &divaxn);
  EXPECT_EQ(divaxn, 1);
  // Axes 2 and 3 tie as the widest, and the lower number wins. sdffer_ numbers axes from 1.
  const double unequal[3] = {0.25, 0.5, 0.5};
  sdffer_(&n, center, unequal, &numfun, counted, x, funvls, &divaxn);
  EXPECT_EQ(divaxn, 2);
}

TEST(AdaptiveAxis, EighthDifferenceOfTheTwinTest) {
  // x^8 along axis 2 has eighth difference 8! (h/5)^8; scaled by sqrt(h) it must beat axis
  // 1's degree-9 term when that axis is narrower.
  auto block = [](const velquad::BlockIntegrand& self, int count, const double* pts, double* v) {
    for (int p = 0; p < count; ++p) {
      const double* x = pts + p * self.n;
      v[p] = 1 + std::pow(x[1], 8);
    }
  };
  // The block form takes the integrand with its dimension and component count in one object and
  // many points per call. division_axis numbers axes from 0, so the result 1 below is the second
  // axis.
  const velquad::BlockIntegrand f{block, 2, 1};
  // The axis that should win is half as wide as the other, so a choice by width alone would return
  // 0.
  const double center[2] = {0.5, 0.5}, hwidth[2] = {0.5, 0.25};
  double scratch[2];
  EXPECT_EQ(vc::division_axis(vc::AxisTest::kEighthDifference, center, hwidth, f, scratch), 1);
  EXPECT_EQ(vc::division_axis(vc::AxisTest::kFourthDifference, center, hwidth, f, scratch), 1);
  // A polynomial of degree 7 has no eighth difference: the widest axis.
  auto septic = [](const velquad::BlockIntegrand& self, int count, const double* pts, double* v) {
    for (int p = 0; p < count; ++p) v[p] = 1 + std::pow(pts[p * self.n + 1], 7);
  };
  const velquad::BlockIntegrand g{septic, 2, 1};
  EXPECT_EQ(vc::division_axis(vc::AxisTest::kEighthDifference, center, hwidth, g, scratch), 0);
}

// --- the passes ---------------------------------------------------------------------------

void smooth3(int, const double* x, double* v) {
  // Smooth components without stored integrals, for tests that compare runs with each other, bit
  // for bit where they expect equality.
  v[0] = std::exp(x[0] + 0.5 * x[1]);
  v[1] = 1 / (0.3 + x[0] * x[0] + x[1] * x[1]);
  v[2] = std::cos(3 * x[0]) * x[1];
}

using velquad::test::Outcome;

// Runs adbays_ from a fresh count of calls and returns its estimates, errors, charge and status.
// The estimates are copied in from previous, so a continuation, or a call that fails its check,
// starts from the values of the earlier run.
Outcome call_adbays(int n, int numfun, const Vec& lower, const Vec& upper, int maxvls,
                    double relreq, int restar, Vec& work, int key = 2, Outcome previous = {}) {
  Outcome r = previous;
  if (r.finest.empty()) {
    // The value 99 marks results that have not been written; a later test relies on it to show
    // that a failed call leaves its outputs alone.
    r.finest.assign(numfun, 99);
    r.abserr.assign(numfun, 99);
  }
  // With no minimum and an absolute request of 0, a run stops on the relative request or the
  // budget. The store length is taken from the vector, so a caller limits the space by its size.
  const int minvls = 0, lenwrk = static_cast<int>(work.size());
  const double absreq = 0;
  calls = 0;
  adbays_(&n, &numfun, lower.data(), upper.data(), &minvls, &maxvls, counted, &absreq, &relreq,
          &key, &lenwrk, &restar, r.finest.data(), r.abserr.data(), &r.neval, &r.inform,
          work.data());
  return r;
}

const Vec kLower2{0, -1}, kUpper2{1, 1};

// Three components with closed-form integrals over [0, 1] x [-1, 1]: a smooth one, one
// sharply peaked at the edge x1 = 0 and the line x2 = 0 (separable), and an oscillating one.
void known3(int, const double* x, double* v) {
  v[0] = std::exp(x[0] + 0.5 * x[1]);
  v[1] = 1 / ((0.05 + x[0]) * (0.05 + x[1] * x[1]));
  v[2] = std::cos(3 * x[0]) * (1 + x[1]);
}
// The first two integrals are products of one-dimensional ones. The second is log(21) from x1
// times 2 atan(1 / sqrt(0.05)) / sqrt(0.05) from x2; in the third, x2 contributes a factor of 2
// because its odd part cancels.
const Vec kKnown3{(std::exp(1.0) - 1) * 2 * (std::exp(0.5) - std::exp(-0.5)),
                  std::log(1.05 / 0.05) * 2 / std::sqrt(0.05) * std::atan(1 / std::sqrt(0.05)),
                  2 * std::sin(3.0) / 3};

TEST(AdaptivePasses, ThreePassesSpendTheBudgetAndBoundTheirErrors) {
  active = known3;
  Vec work(kBig);
  // Starting from infinity lets the first budget pass the comparison below; after that each larger
  // budget must give a strictly smaller error for every component.
  Vec error_before(3, std::numeric_limits<double>::infinity());
  for (int maxvls : {2000, 5000, 30000}) {
    Outcome a = call_adbays(2, 3, kLower2, kUpper2, maxvls, 1e-12, 0, work);
    // The relative request of 1e-12 is out of reach for these budgets, so status 1 is expected and
    // the budget is what ends the run.
    EXPECT_EQ(a.inform, 1) << maxvls;
    EXPECT_LE(a.neval, maxvls);
    EXPECT_GT(a.neval, maxvls / 2);
    for (int j = 0; j < 3; ++j) {
      // A converged component's error estimate may fall below the rounding of the sums.
      const double rounding = 64 * kEps * std::fabs(kKnown3[j]);
      EXPECT_LE(std::fabs(a.finest[j] - kKnown3[j]), a.abserr[j] + rounding)
          << maxvls << " " << j;
      EXPECT_LT(a.abserr[j], error_before[j]) << maxvls << " " << j;
      error_before[j] = a.abserr[j];
    }
  }
}

TEST(AdaptivePasses, ReversedLimitsInOneAxisFlipTheSign) {
  active = smooth3;
  Vec work(kBig);
  Outcome a = call_adbays(2, 3, kLower2, kUpper2, 3000, 1e-12, 0, work);
  Outcome b = call_adbays(2, 3, {1, -1}, {0, 1}, 3000, 1e-12, 0, work);
  Outcome c = call_adbays(2, 3, {1, 1}, {0, -1}, 3000, 1e-12, 0, work);
  for (int j = 0; j < 3; ++j) {
    // These are exact comparisons: reversing an axis may change nothing but the sign of the
    // result. Two reversed axes cancel, and an error estimate has no sign to flip.
    EXPECT_EQ(b.finest[j], -a.finest[j]) << j;
    EXPECT_EQ(b.abserr[j], a.abserr[j]) << j;
    EXPECT_EQ(c.finest[j], a.finest[j]) << j;
  }
}

void constant2(int, const double*, double* v) {
  v[0] = 2.5;
  v[1] = -1;
}

TEST(AdaptivePasses, ConstantIntegrandConvergesOnTheFirstBox) {
  active = constant2;
  Vec work(kBig);
  Outcome r = call_adbays(3, 2, {0, 0, 0}, {1, 2, 0.5}, 20000, 1e-6, 0, work);
  EXPECT_EQ(r.inform, 0);
  // The rule has 77 points in three dimensions and the charge adds 2 * 3 = 6 for half an axis
  // test, so neval is 83 while calls stays at 77.
  EXPECT_EQ(r.neval, vc::rule_charge(3, 2));  // one rule application, two idle passes
  EXPECT_EQ(calls, 77);
  // The box has volume 1 * 2 * 0.5 = 1, so each integral equals its constant.
  EXPECT_NEAR(r.finest[0], 2.5, 1e-13);
  EXPECT_NEAR(r.finest[1], -1, 1e-13);
  EXPECT_EQ(vc::box_adaptive_state().sbrgns, 1);
}

TEST(AdaptivePasses, EarlyConvergedRunReportsItsConvergedErrorAndInformZero) {
  // Converges in the first pass; the idle later passes must not widen the error.
  active = [](int, const double* x, double* v) {
    v[0] = std::exp(x[0] + 0.5 * x[1]);
    v[1] = 1 / (0.3 + x[0] * x[0] + x[1] * x[1]);
    v[2] = 2 + std::cos(3 * x[0]) * x[1];
  };
  Vec work(kBig);
  const double relreq = 1e-6;
  // The budget is split over three passes in the ratio 1 : 2 : 4, so the first pass gets 100000 of
  // the 700000.
  Outcome r = call_adbays(2, 3, kLower2, kUpper2, 700000, relreq, 0, work);
  EXPECT_EQ(r.inform, 0);
  EXPECT_LT(r.neval, 100000);  // all of it in the first pass
  // The error of that pass alone: one adbase pass from the whole box.
  const int n = 2, numfun = 3, key = 2, num = vc::rule_charge(2, 2), minsub = 1,
            maxsub = 100000 / (2 * num) + 1, restar = 0;
  const double absreq = 0;
  // The partition arrays are sized by maxsub: one value and one error per component, one centre
  // and one half-width per axis, and one priority and one heap entry for each subregion.
  Vec rgnvls(3 * maxsub), rgners(3 * maxsub), centrs(2 * maxsub), hwidts(2 * maxsub),
      greate(maxsub), pontrs(maxsub), x(2), rulwrk(15), finest(3), abserr(3);
  int e, sbrgns = 1, ifail;
  adbase_(&n, &numfun, kLower2.data(), kUpper2.data(), &minsub, &maxsub, counted, &absreq,
          &relreq, &key, &restar, &num, finest.data(), abserr.data(), &e, &sbrgns, &ifail,
          rgnvls.data(), rgners.data(), centrs.data(), hwidts.data(), greate.data(),
          pontrs.data(), x.data(), rulwrk.data());
  EXPECT_EQ(e, r.neval);
  // Exact equality shows that the idle passes neither added to the error nor summed the partition
  // again in another order.
  EXPECT_EQ(r.abserr, abserr);
  EXPECT_EQ(r.finest, finest);
  for (int j = 0; j < 3; ++j) EXPECT_LE(r.abserr[j], relreq * std::fabs(r.finest[j])) << j;
}

TEST(AdaptiveStore, ThePartitionTilesTheBoxAndAddsUpToTheEstimates) {
  active = smooth3;
  const int lenwrk = 50000, n = 2, numfun = 3;
  Vec work(lenwrk);
  Outcome r = call_adbays(n, numfun, kLower2, kUpper2, 3000, 1e-12, 0, work);
  const vc::AdaptiveState& s = vc::box_adaptive_state();
  // Views the same store through the layout the integrator uses. The dimension, component count
  // and length must match those of the run, because the layout is worked out from them.
  const vc::Partition part = vc::carve_partition(n, numfun, lenwrk, work.data());
  ASSERT_GT(s.sbrgns, 1);
  ASSERT_LE(s.sbrgns, part.capacity);
  for (int j = 0; j < numfun; ++j) {
    double sum = 0;
    for (int k = 0; k < s.sbrgns; ++k) sum += part.values_of(k)[j];
    EXPECT_DOUBLE_EQ(sum, r.finest[j]) << j;
    // What a continuation widens its error from is the result returned.
    EXPECT_EQ(part.oldest[j], r.finest[j]) << j;
  }
  double total_volume = 0;
  for (int k = 0; k < s.sbrgns; ++k) {
    const double* h = part.hwidth_of(k);
    const double* c = part.centre_of(k);
    // Half-widths are stored, so a subregion has area (2 h0)(2 h1) = 4 h0 h1. The sum must be the
    // box's area of 2; together with the containment checks this detects gaps, though not a gap
    // offset by an overlap.
    total_volume += 4 * h[0] * h[1];
    for (int i = 0; i < n; ++i) {
      // No tolerance is needed: halving this box gives centres and half-widths that are binary
      // fractions and are held exactly.
      EXPECT_GE(c[i] - h[i], kLower2[i]) << k;
      EXPECT_LE(c[i] + h[i], kUpper2[i]) << k;
    }
    double sum = 0;
    for (int j = 0; j < numfun; ++j) sum += part.errors_of(k)[j];
    // A subregion's priority is the sum of its error estimates over the components, so the heap
    // puts the largest total error on top.
    EXPECT_DOUBLE_EQ(part.greate[k], sum) << k;
  }
  EXPECT_DOUBLE_EQ(total_volume, 2.0);
  // The heap: every subregion's priority is at most its parent's.
  auto priority = [&](int slot) { return part.greate[static_cast<int>(part.heap[slot]) - 1]; };
  // Slots count from 0 here while the heap rule counts from 1, hence the shifts: slot 4 is
  // position 5, whose parent is position 2, slot 1.
  for (int k = 1; k < s.sbrgns; ++k) EXPECT_LE(priority(k), priority((k + 1) / 2 - 1)) << k;
}

TEST(AdaptiveStore, NeverWritesPastItsLengthAndStopsWhenThePartitionWouldNotFit) {
  active = known3;
  const int n = 2, numfun = 3, maxvls = 30000;
  // Long enough for the first two passes' subregions but not the third's.
  const int num = vc::rule_charge(n, 2);
  // Adds up the subregions that the three passes may need. With 4285 as a seventh of the budget
  // and 74 per division, that is 231 + 1 + 115 + 57 = 404.
  const int third = 4 * (maxvls / 7) / (2 * num) + 1 + 2 * (maxvls / 7) / (2 * num) +
                    (maxvls / 7) / (2 * num);
  // The fixed part holds n + 6 numfun doubles and each subregion takes 2 (n + numfun + 1) = 12.
  // Room for 399 subregions gives 20 + 4788 = 4808 doubles, five subregions short of the third
  // pass.
  const int lenwrk = n + 6 * numfun + 2 * (n + numfun + 1) * (third - 5);
  Vec work(lenwrk + 100, 1234.5);
  Outcome r = call_adbays(n, numfun, kLower2, kUpper2, maxvls, 1e-12, 0, work);
  (void)r;
  // Outcome again through the exported routine with the shorter declared length.
  const int minvls = 0, key = 2, restar = 0;
  const double absreq = 0, relreq = 1e-12;
  Vec finest(3), abserr(3);
  int neval, inform;
  // Fills the whole store again, because the first call was given the full length and may have
  // written into the last 100 entries, which now serve as the guard.
  std::fill(work.begin(), work.end(), 1234.5);
  adbays_(&n, &numfun, kLower2.data(), kUpper2.data(), &minvls, &maxvls, counted, &absreq,
          &relreq, &key, &lenwrk, &restar, finest.data(), abserr.data(), &neval, &inform,
          work.data());
  EXPECT_EQ(inform, 9);
  for (int k = lenwrk; k < lenwrk + 100; ++k) ASSERT_EQ(work[k], 1234.5) << k;
  // It stopped before the third pass, with the estimates of the two before it.
  EXPECT_LT(neval, maxvls / 2);
  for (int j = 0; j < numfun; ++j) EXPECT_LE(std::fabs(finest[j] - kKnown3[j]), abserr[j]) << j;
}

// --- continuation and the open points ------------------------------------------------------

void peaked(int, const double* x, double* v) {
  v[0] = 1 / ((0.01 + (x[0] - 0.3) * (x[0] - 0.3)) * (0.04 + x[1] * x[1]));
  v[1] = std::exp(x[0] + 0.5 * x[1]);
  v[2] = x[0] * x[1];
}

TEST(AdaptiveContinuation, ImprovesWithoutReevaluatingTheOldSubregions) {
  active = peaked;
  Vec work(kBig);
  Outcome first = call_adbays(2, 3, kLower2, kUpper2, 5000, 1e-12, 0, work);
  const int before = vc::box_adaptive_state().sbrgns;
  // Turned on after the first run, so that points holds just those of the continuation.
  recording = true;
  points.clear();
  Outcome second = call_adbays(2, 3, kLower2, kUpper2, 20000, 1e-12, 1, work, 2, first);
  recording = false;
  const int after = vc::box_adaptive_state().sbrgns;
  const int divisions = after - before;
  ASSERT_GT(divisions, 0);
  // Each division: the axis test (4N + 1 points) and two rule applications (33 points).
  EXPECT_EQ(calls, divisions * (4 * 2 + 1 + 2 * 33));
  EXPECT_EQ(second.neval, divisions * 2 * vc::rule_charge(2, 2));
  // The whole box's centre point is not evaluated again.
  for (const Vec& p : points) EXPECT_FALSE(p[0] == 0.5 && p[1] == 0.0);
  // The x1 factor is an arctangent of width 0.1 about 0.3, giving atan(7) + atan(3) over 0.1; the
  // x2 factor has width 0.2 and gives 2 atan(5) over 0.2.
  const double exact0 =
      (std::atan(0.7 / 0.1) + std::atan(0.3 / 0.1)) / 0.1 * 2 * std::atan(1 / 0.2) / 0.2;
  EXPECT_LT(std::fabs(second.finest[0] - exact0), 0.5 * std::fabs(first.finest[0] - exact0));
  EXPECT_LT(second.abserr[0], first.abserr[0]);
  EXPECT_LE(std::fabs(first.finest[0] - exact0), first.abserr[0]);
  EXPECT_LE(std::fabs(second.finest[0] - exact0), second.abserr[0]);
}

TEST(AdaptiveContinuation, WithoutAnEarlierPartitionStartsANewIntegration) {
  active = smooth3;
  Vec work(kBig);
  // A failed new integration (N = 21) leaves no partition behind.
  Vec lower21(21, 0.0), upper21(21, 1.0);
  Outcome failed = call_adbays(21, 3, lower21, upper21, 5000, 1e-12, 0, work);
  EXPECT_EQ(failed.inform, 3);
  EXPECT_EQ(failed.neval, 0);
  EXPECT_EQ(calls, 0);
  // Asks for a restart with nothing to continue. It must match a fresh run bit for bit, so the
  // flag alone cannot bring stale contents of work into the result.
  Outcome resumed = call_adbays(2, 3, kLower2, kUpper2, 5000, 1e-12, 1, work);
  Outcome fresh = call_adbays(2, 3, kLower2, kUpper2, 5000, 1e-12, 0, work);
  EXPECT_EQ(resumed.finest, fresh.finest);
  EXPECT_EQ(resumed.abserr, fresh.abserr);
  EXPECT_EQ(resumed.neval, fresh.neval);
  // A partition of another shape is not continued either.
  Outcome other = call_adbays(2, 2, kLower2, kUpper2, 5000, 1e-12, 1, work);
  Outcome other_fresh = call_adbays(2, 2, kLower2, kUpper2, 5000, 1e-12, 0, work);
  EXPECT_EQ(other.finest, other_fresh.finest);
}

// Raises an R error at the 50th call, as a non-finite log posterior would.
long error_at = 0;
void failing(int n, const double* x, double* v) {
  // Rf_error leaves by a long jump and does not return to the integrator, which therefore gets no
  // chance to tidy up its partition after the call.
  if (calls == error_at) Rf_error("integrand failed");
  smooth3(n, x, v);
}

// Carries the arguments through the void pointer of run_catching, whose callback is a lambda
// without captures.
struct Interrupted {
  Vec* work;
  Outcome* previous;
};

TEST(AdaptiveContinuation, AfterAPassInterruptedByAnErrorStartsANewIntegration) {
  Vec work(kBig);
  active = smooth3;
  Outcome first = call_adbays(2, 3, kLower2, kUpper2, 3000, 1e-12, 0, work);
  active = failing;
  // The helper sets calls to 0 at its start, so the error falls on the 50th point of the
  // continuation, after some of the stored partition may already have been changed.
  error_at = 50;
  Interrupted data{&work, &first};
  std::string message;
  const bool finished = velquad::test::run_catching(
      [](void* p) {
        auto* d = static_cast<Interrupted*>(p);
        call_adbays(2, 3, kLower2, kUpper2, 30000, 1e-12, 1, *d->work, 2, *d->previous);
      },
      &data, &message);
  EXPECT_FALSE(finished);
  EXPECT_NE(message.find("integrand failed"), std::string::npos);
  active = smooth3;
  // The store still holds data from the interrupted pass. Equality with a fresh run shows that the
  // restart ignored both that data and the earlier estimates passed in.
  Outcome resumed = call_adbays(2, 3, kLower2, kUpper2, 3000, 1e-12, 1, work, 2, first);
  Outcome fresh = call_adbays(2, 3, kLower2, kUpper2, 3000, 1e-12, 0, work);
  EXPECT_EQ(resumed.finest, fresh.finest);
  EXPECT_EQ(resumed.abserr, fresh.abserr);
}

TEST(AdaptiveContinuation, APassThatFindsNoPartitionStartsIt) {
  // N = 5, KEY 2: NUM = 283. MAXVLS = 1500: the first pass (214) fails with 6, the second
  // (428) starts the partition, the third continues it.
  active = [](int, const double* x, double* v) {
    v[0] = std::exp(0.3 * (x[0] + x[1] - x[2] + x[3] * x[4]));
  };
  Vec work(kBig);
  const Vec lower(5, 0.0), upper(5, 1.0);
  Outcome r = call_adbays(5, 1, lower, upper, 1500, 1e-12, 0, work);
  EXPECT_EQ(r.inform, 1);
  // The second pass can afford the first rule but no division, as 428 is below 566. The third has
  // 856 and can afford one division, so the partition grows to two subregions.
  EXPECT_GT(r.neval, 283);
  EXPECT_LE(r.neval, 1500);
  EXPECT_GT(vc::box_adaptive_state().sbrgns, 1);
  // Exact integral by the one-dimensional factors and a 2-D part done by a fine run.
  Outcome fine = call_adbays(5, 1, lower, upper, 400000, 1e-12, 0, work);
  EXPECT_NEAR(r.finest[0], fine.finest[0], r.abserr[0]);
  EXPECT_GT(r.abserr[0], 0);
  // Budget below 7 NUM with every pass failing: 6 and nothing evaluated.
  Outcome none = call_adbays(5, 1, lower, upper, 1980 / 4, 1e-12, 0, work);
  EXPECT_EQ(none.inform, 6);
  EXPECT_EQ(none.neval, 0);
  EXPECT_EQ(none.finest[0], 99);
}

TEST(AdaptiveContinuation, AFailedCheckLeavesTheEstimates) {
  active = smooth3;
  Vec work(kBig);
  Outcome first = call_adbays(2, 3, kLower2, kUpper2, 5000, 1e-12, 0, work);
  // A budget of 10 gives the passes 1, 2 and 4, all below the charge of 37. The charge is reported
  // as 0 for this call, while the estimates of the earlier run stay as they were.
  Outcome again = call_adbays(2, 3, kLower2, kUpper2, 10, 1e-12, 1, work, 2, first);
  EXPECT_EQ(again.inform, 6);
  EXPECT_EQ(again.neval, 0);
  EXPECT_EQ(again.finest, first.finest);
  EXPECT_EQ(again.abserr, first.abserr);
}

TEST(AdaptiveContinuation, TheDispatcherBudgetEdgeForFiveDimensions) {
  // NUM = 283: below 7 NUM the first pass fails its check and the second starts the
  // partition; only when even the last pass (4/7 of the budget) is below NUM is it 6.
  active = [](int, const double*, double* v) { v[0] = 1; };
  Vec work(kBig);
  const Vec lower(5, 0.0), upper(5, 1.0);
  // A seventh of 1980 is 282, one short of NUM, so the second pass with 564 makes the first
  // application. With 1981 the first pass has 283 and suffices; both report the same charge.
  Outcome late = call_adbays(5, 1, lower, upper, 1980, 0.1, 0, work);
  EXPECT_EQ(late.inform, 0);
  EXPECT_EQ(late.neval, 283);
  EXPECT_EQ(calls, 273);  // the rule's points; the charge includes half an axis test
  EXPECT_EQ(call_adbays(5, 1, lower, upper, 1981, 0.1, 0, work).neval, 283);
  // This is 1981 / 4 - 7 = 488. Its seventh rounds down to 69, and four times that is 276, below
  // 283. The 7 taken off allows for this rounding.
  const int last_fails = 7 * 283 / 4 - 7;
  Outcome none = call_adbays(5, 1, lower, upper, last_fails, 0.1, 0, work);
  EXPECT_EQ(none.inform, 6);
  EXPECT_EQ(none.neval, 0);
  EXPECT_EQ(calls, 0);
}

// --- one dimension ---------------------------------------------------------------------------

void one_dim(int, const double* x, double* v) {
  // The second component is infinite at x = 0. The test can still start its interval there because
  // the Kronrod nodes lie strictly inside an interval.
  v[0] = std::exp(-x[0]);
  v[1] = 1 / std::sqrt(x[0]);
}

TEST(AdaptiveOneDimension, KronrodIntervalsWithTheirErrors) {
  active = one_dim;
  Vec work(kBig);
  Outcome r = call_adbays(1, 2, {0}, {2}, 600, 1e-12, 0, work);
  EXPECT_EQ(r.inform, 1);
  // In one dimension there is no axis test to pay for, so the charge equals the number of calls.
  EXPECT_EQ(r.neval, calls);
  const double exact[2] = {1 - std::exp(-2.0), 2 * std::sqrt(2.0)};
  for (int j = 0; j < 2; ++j) EXPECT_LE(std::fabs(r.finest[j] - exact[j]), r.abserr[j]) << j;
  Outcome reversed = call_adbays(1, 2, {2}, {0}, 600, 1e-12, 0, work);
  for (int j = 0; j < 2; ++j) EXPECT_NEAR(reversed.finest[j], -r.finest[j], 1e-13) << j;
  // Converged early: reported as converged.
  Outcome loose = call_adbays(1, 2, {0.5}, {2}, 300000, 1e-8, 0, work);
  EXPECT_EQ(loose.inform, 0);
  for (int j = 0; j < 2; ++j) EXPECT_LE(loose.abserr[j], 1e-8 * std::fabs(loose.finest[j])) << j;
}

// --- blocks -------------------------------------------------------------------------------

// Three components of smooth3, then zeros that add nothing to the priorities or the axis test.
void padded_block(const velquad::BlockIntegrand& self, int count, const double* pts, double* v) {
  for (int p = 0; p < count; ++p) {
    double* out = v + static_cast<long>(p) * self.numfun;
    smooth3(self.n, pts + p * self.n, out);
    for (int j = 3; j < self.numfun; ++j) out[j] = 0;
  }
}

TEST(AdaptiveBlocks, ChunkedBlocksGiveTheSameBitsAsOnePointEvaluation) {
  const int wide = 40000;
  // The degree-9 rule has 33 points in two dimensions. A capacity below that means one application
  // is spread over several blocks, which is the case under test.
  ASSERT_LT(velquad::block_view(2, wide).capacity, 33);
  // Each subregion takes 2 * (2 + 40000 + 1) = 80006 doubles. The passes may need 5 + 1 + 11 + 23
  // = 40 of them, which with the fixed part comes to about 3.44 million.
  Vec work(4000000);
  const double lower[2] = {0, -1}, upper[2] = {1, 1};
  // A state of its own keeps this run apart from the one behind box_adaptive_state(), which the
  // exported routine uses for the comparison run.
  vc::AdaptiveState state;
  const vc::AdaptiveControls c{2, wide, lower, upper, 0, 3000, 0, 1e-12, 2,
                               static_cast<int>(work.size()), 0};
  Vec finest(wide), abserr(wide);
  int neval, inform;
  vc::adaptive_integrate(vc::kBoxVariant, state, c, velquad::BlockIntegrand{padded_block, 2, wide},
                         finest.data(), abserr.data(), neval, inform, work.data());
  active = smooth3;
  Vec small(kBig);
  Outcome r = call_adbays(2, 3, kLower2, kUpper2, 3000, 1e-12, 0, small);
  for (int j = 0; j < 3; ++j) {
    // Exact equality requires the sums to be formed in the same order however the points are
    // split. The zero components must also leave the priorities, and so the order of divisions,
    // unchanged.
    EXPECT_EQ(finest[j], r.finest[j]) << j;
    EXPECT_EQ(abserr[j], r.abserr[j]) << j;
  }
  EXPECT_EQ(neval, r.neval);
}

// --- accuracy -----------------------------------------------------------------------------

void gaussian_bump(int n, const double* x, double* v) {
  double s = 0;
  for (int i = 0; i < n; ++i) s += (x[i] - 0.4) * (x[i] - 0.4);
  v[0] = std::exp(-4 * s);
}

TEST(AdaptiveAccuracy, ActualErrorsWithinTheReportedOnes) {
  active = gaussian_bump;
  Vec work(kBig);
  for (int n : {2, 3, 5}) {
    // The one-dimensional integral of exp(-4 (x - 0.4)^2) over [0, 1]: substituting u = 2 (x -
    // 0.4) gives sqrt(pi) / 4 times erf(1.2) + erf(0.8). The integrand is a product over the axes,
    // so the exact value is its nth power.
    const double one = std::sqrt(M_PI) / 4 * (std::erf(2 * 0.6) + std::erf(2 * 0.4));
    const double exact = std::pow(one, n);
    for (int maxvls : {20000, 200000}) {
      Outcome r = call_adbays(n, 1, Vec(n, 0.0), Vec(n, 1.0), maxvls, 1e-14, 0, work);
      EXPECT_LE(std::fabs(r.finest[0] - exact), r.abserr[0]) << n << " " << maxvls;
      // The second bound keeps the first from being met by an error estimate that is merely large:
      // the reported error must also be below a thousandth of the integral.
      EXPECT_LT(r.abserr[0], 1e-3 * exact) << n << " " << maxvls;
    }
  }
}

}  // namespace
