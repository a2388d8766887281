// The driver called directly: restart of the previous integration, and the method switch.
#include <gtest/gtest.h>

#include <Rinternals.h>

#include <climits>
#include <cmath>

#include "driver/driver.hpp"
#include "harness.hpp"
#include "r_embed.hpp"
#include "velquad.h"

using velquad::test::r_eval;

namespace {

using Outcome = velquad::test::DriverRun;

class DriverRestart : public ::testing::Test {
 protected:
  void SetUp() override { posterior.bind("driver_env", {1}, "-(x - 1)^2 / 2"); }

  // One driver call with seed `seed`; counts the log posterior evaluations it made.
  Outcome call(int seed, int restar, int numtrn, int method = 0, int budget = 4000) {
    r_eval("set.seed(" + std::to_string(seed) + ")");
    Outcome r;
    r.relreq = 1e-9;
    r.maxvls = budget;
    r.restar = restar;
    r.numtrn = numtrn;
    r.method = method;
    posterior.call(r);
    return r;
  }

  velquad::test::DriverPosterior posterior;
};

// Inverse-variance combination of two independent estimates, as a restart merges them.
void expect_merged(const Outcome& merged, const Outcome& first, const Outcome& second) {
  const double w = 1 / (std::pow(second.relreq / first.relreq, 2) + 1);
  EXPECT_DOUBLE_EQ(merged.nrmcon, first.nrmcon + w * (second.nrmcon - first.nrmcon));
  EXPECT_DOUBLE_EQ(merged.relreq, second.relreq * std::sqrt(w));
}

}  // namespace

TEST_F(DriverRestart, FreshCallSetsRestartAndReportsWhatWasUsed) {
  Outcome r = call(1, 0, 20, 0, 4001);
  EXPECT_EQ(r.restar, 1);
  EXPECT_EQ(r.maxvls, 4000);
  EXPECT_EQ(r.inform, 1);
  EXPECT_GT(r.relreq, 0);
  EXPECT_NEAR(r.means[0], 1, 5 * r.errors[0]);
}

TEST_F(DriverRestart, SameMethodWithControlMinusOneContinuesWithoutSetUp) {
  Outcome first = call(1, 0, 20);
  Outcome second = call(2, 0, 20);
  call(1, 0, 20);
  Outcome merged = call(2, 1, -1);
  expect_merged(merged, first, second);
  EXPECT_EQ(merged.evaluations, 4000);  // no covariance step, no tail probes
  EXPECT_EQ(merged.maxvls, 4000);       // this call's evaluations only
  EXPECT_LT(merged.relreq, first.relreq);
}

TEST_F(DriverRestart, SameMethodWithAnotherControlSetsUpAgainAndStillContinues) {
  Outcome first = call(1, 0, 20);
  Outcome second = call(2, 0, 20);
  call(1, 0, 20);
  Outcome merged = call(2, 1, 20);
  expect_merged(merged, first, second);
  EXPECT_GT(merged.evaluations, 4000);  // the set-up evaluated the posterior again
}

TEST_F(DriverRestart, AChangedMethodAlwaysStartsAfresh) {
  Outcome second = call(2, 0, 20);
  call(1, 0, 20);
  Outcome other = call(3, 1, 20, 7);  // a code with no method: nothing is integrated
  EXPECT_EQ(other.nrmcon, -7);
  EXPECT_EQ(other.inform, -5);
  EXPECT_EQ(other.restar, 1);
  Outcome fresh = call(2, 1, 20);  // method 0 again, but the retained code is 7
  EXPECT_EQ(fresh.nrmcon, second.nrmcon);
  EXPECT_EQ(fresh.relreq, second.relreq);
}

TEST_F(DriverRestart, ControlMinusOneAfterAMethodChangeIsANewSetUpWithoutCovariance) {
  call(1, 0, 20);
  call(3, 1, 20, 7);
  // Not a restart (the method changed), so -1 is an ordinary control <= 0: the factor of
  // the last set-up stays and the unit interval maps onto [mode, mode + L]. The set-up's one
  // evaluation is the level of the integrand at this mode.
  Outcome box = call(2, 1, -1);
  EXPECT_EQ(box.evaluations, 4001);
  EXPECT_NEAR(box.nrmcon, std::sqrt(2 * M_PI) * (0.8413447460685429 - 0.5), 5 * box.relreq);
  EXPECT_NEAR(box.means[0], 1 + (1 - std::exp(-0.5)) / (0.8413447460685429 - 0.5) /
                                std::sqrt(2 * M_PI), 5 * box.errors[0]);
}

TEST_F(DriverRestart, LatticeContinuationMovesToTheNextLattice) {
  // Code 1 keeps its lattice index between calls: a fresh call spends its first stage (4
  // shifts of the 173-point lattice) whatever the budget, a continuation the next lattice.
  Outcome first = call(1, 0, 20, 1, 1000);
  EXPECT_EQ(first.maxvls, 8 * 173);
  EXPECT_EQ(first.inform, 1);
  Outcome next = call(2, 1, -1, 1, 1000);
  EXPECT_EQ(next.maxvls, 8 * 263);
  EXPECT_EQ(next.evaluations, 8 * 263);  // no set-up, the method's evaluations only
  EXPECT_NEAR(next.means[0], 1, 12 * next.errors[0]);
}

TEST_F(DriverRestart, EveryCallCountsAsAComputationAWrappingCounterNeverShowsZero) {
  const int before = velquad::driver::computation_count();
  call(1, 0, 20);
  EXPECT_EQ(velquad::driver::computation_count(), before == INT_MAX ? 1 : before + 1);
  call(1, 1, -1);  // a continuation changes the retained state as well
  EXPECT_NE(velquad::driver::computation_count(), before);
  EXPECT_GT(velquad::driver::computation_count(), 0);
}
