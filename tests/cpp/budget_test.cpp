// What the budget buys: the smallest budgets the methods can use, the points a modified
// Gauss-Hermite level adds before it is evaluated, and the hard budget of the adaptive
// methods (the evaluations made, counted, never above MAXVLS).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/block.hpp"
#include "cube/adaptive.hpp"
#include "hermite/symmetric.hpp"
#include "radialcube/adaptive.hpp"

namespace vc = velquad::cube;
namespace vh = velquad::hermite;

namespace {

using Vec = std::vector<double>;

long long calls = 0;

// Sharply peaked, so that no budget here meets a request of 1e-12.
void counted(const int* n, const double* x, const int* numfun, double* v) {
  ++calls;
  double s = 0;
  for (int i = 0; i < *n; ++i) s += (x[i] - 0.31) * (x[i] - 0.31) * (i + 1);
  for (int k = 0; k < *numfun; ++k) v[k] = (1 + 0.1 * k * x[0]) / (1e-4 + s);
}

// The point count of a level, told before it is evaluated, is what evaluating it makes.
TEST(LevelPoints, AreThePointsTheLevelEvaluates) {
  for (int n : {5, 6, 9}) {
    const int numfun = 2, top = 6;
    Vec finest(numfun, 0.0);
    Vec store(vh::partition_count(n, top) * (numfun + 1), 0.0);
    const velquad::BlockIntegrand f = velquad::one_point(counted, n, numfun);
    int lastlv = -1;
    for (int level = 0; level <= top; ++level) {
      const long long told = vh::level_points(n, numfun, lastlv, store.data());
      vh::LevelRun run{};
      calls = 0;
      vh::hrmtrl(n, numfun, f, lastlv, level, finest.data(), store.data(), run);
      EXPECT_EQ(told, run.newpts) << "n " << n << " level " << level;
      EXPECT_EQ(calls, run.newpts) << "n " << n << " level " << level;
    }
  }
}

struct AdaptiveCase {
  const char* name;
  const vc::AdaptiveVariant* variant;
  int key;
};

const AdaptiveCase kAdaptiveCases[] = {{"box", &vc::kBoxVariant, 2},
                                       {"radial", &velquad::radialcube::kRadialVariant, 0}};

Vec kLower(20, 0.0), kUpper(20, 1.0);

struct Outcome {
  Vec finest, abserr;
  int neval = -1, inform = -1;
  long long calls = 0;
};

Outcome adaptive(const AdaptiveCase& c, vc::AdaptiveState& state, int n, int maxvls, bool hard,
             int restar, Vec& work, const Outcome& previous = {}) {
  const int numfun = 3;
  Outcome r = previous;
  if (r.finest.empty()) r.finest.assign(numfun, 0.0), r.abserr.assign(numfun, 0.0);
  vc::AdaptiveControls controls{n,     numfun, kLower.data(), kUpper.data(),
                                0,     maxvls, 0,             1e-12,
                                c.key, static_cast<int>(work.size()), restar};
  controls.hard_budget = hard;
  calls = 0;
  vc::adaptive_integrate(*c.variant, state, controls, velquad::one_point(counted, n, numfun),
                         r.finest.data(), r.abserr.data(), r.neval, r.inform, work.data());
  r.calls = calls;
  return r;
}

// At the smallest budget of a new integration one rule application is made; one below it
// every pass fails its check and nothing is evaluated.
TEST(AdaptiveBudget, TheSmallestBudgetIsTheEdgeOfTheFirstRuleApplication) {
  Vec work(200000);
  for (const AdaptiveCase& c : kAdaptiveCases)
    for (int n = 1; n <= 6; ++n) {
      vc::AdaptiveState state;
      const int smallest = static_cast<int>(vc::smallest_budget(*c.variant, n, c.key, false));
      const Outcome below = adaptive(c, state, n, smallest - 1, false, 0, work);
      EXPECT_EQ(below.calls, 0) << c.name << " n " << n;
      EXPECT_EQ(below.inform, 6) << c.name << " n " << n;
      const Outcome at = adaptive(c, state, n, smallest, true, 0, work);
      EXPECT_EQ(at.calls, vc::rule_points(n, c.key)) << c.name << " n " << n;
      EXPECT_EQ(at.neval, at.calls) << c.name << " n " << n;
      // A continuation's smallest budget pays for exactly one subdivision.
      const int next = static_cast<int>(vc::smallest_budget(*c.variant, n, c.key, true));
      const Outcome more = adaptive(c, state, n, next, true, 1, work, at);
      EXPECT_EQ(more.calls, vc::division_points(*c.variant, n, c.key)) << c.name << " n " << n;
      EXPECT_EQ(state.sbrgns, 2) << c.name << " n " << n;
    }
}

// Under the hard budget the calls are counted as they are made and never pass MAXVLS;
// under the design's budget the charge is reported, and the calls may pass it.
TEST(AdaptiveBudget, AHardBudgetCountsAndBoundsTheCallsMade) {
  Vec work(400000);
  for (const AdaptiveCase& c : kAdaptiveCases)
    for (int n : {1, 2, 4})
      for (int maxvls : {3000, 10007, 40000}) {
        vc::AdaptiveState state;
        const Outcome hard = adaptive(c, state, n, maxvls, true, 0, work);
        EXPECT_EQ(hard.neval, hard.calls) << c.name << " n " << n << " " << maxvls;
        EXPECT_LE(hard.calls, maxvls) << c.name << " n " << n << " " << maxvls;
        // Unless the request was met, most of the budget is spent.
        if (hard.inform != 0)
          EXPECT_GT(hard.calls, maxvls / 2) << c.name << " n " << n << " " << maxvls;
        const Outcome more = adaptive(c, state, n, maxvls, true, 1, work, hard);
        EXPECT_EQ(more.neval, more.calls) << c.name << " n " << n << " " << maxvls;
        EXPECT_LE(more.calls, maxvls) << c.name << " n " << n << " " << maxvls;
      }
}

// The budget the store serves: with it every pass passes the check's work-store test, and
// the subregions stay within the store.
TEST(AdaptiveBudget, TheStoreBudgetKeepsEveryPassWithinTheStore) {
  const int n = 2, numfun = 3, lenwrk = 4000;
  Vec work(lenwrk);
  for (const AdaptiveCase& c : kAdaptiveCases) {
    vc::AdaptiveState state;
    const long long capacity = vc::store_capacity(n, numfun, lenwrk);
    const int fresh = static_cast<int>(vc::store_budget(state, n, numfun, lenwrk, c.key, false));
    const Outcome first = adaptive(c, state, n, fresh, true, 0, work);
    EXPECT_EQ(first.inform, 1) << c.name;
    EXPECT_LE(state.sbrgns, capacity) << c.name;
    const int rest = static_cast<int>(vc::store_budget(state, n, numfun, lenwrk, c.key, true));
    const Outcome second = adaptive(c, state, n, rest, true, 1, work, first);
    EXPECT_EQ(second.inform, 1) << c.name;
    EXPECT_LE(state.sbrgns, capacity) << c.name;
    // Beyond it the design's check refuses the pass for want of store.
    vc::AdaptiveState other;
    EXPECT_EQ(adaptive(c, other, n, 2 * fresh, false, 0, work).inform, 9) << c.name;
  }
}

}  // namespace
