// The subregion-adaptive method through the driver: a restart continues the stored
// partition, evaluating only the new subregions.
#include <gtest/gtest.h>

#include <Rinternals.h>

#include <cmath>
#include <string>

#include "cube/adaptive.hpp"
#include "driver/driver.hpp"
#include "harness.hpp"
#include "velquad.h"

namespace {

using Outcome = velquad::test::DriverRun;

class AdaptiveDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    posterior.bind("adaptive_env", {1, -1},
                   "z <- (x - c(1, -1)) / c(1, 2); sum(-z - 2 * log1p(exp(-z)))");
  }

  Outcome call(int restar, int numtrn, int budget) {
    Outcome r;
    r.relreq = 1e-12;
    r.maxvls = budget;
    r.restar = restar;
    r.numtrn = numtrn;
    r.method = 10;
    posterior.call(r);
    return r;
  }

  velquad::test::DriverPosterior posterior;
};

TEST_F(AdaptiveDriver, RestartContinuesThePartitionAndImproves) {
  Outcome first = call(0, 20, 3000);
  ASSERT_EQ(first.restar, 1);
  EXPECT_EQ(first.inform, 1);
  const int before = velquad::cube::box_adaptive_state().sbrgns;
  Outcome second = call(1, -1, 30000);
  const int divisions = velquad::cube::box_adaptive_state().sbrgns - before;
  ASSERT_GT(divisions, 0);
  // Only the new subregions: per division the axis test and two degree-9 rules (33 points).
  EXPECT_EQ(second.evaluations, divisions * (4 * 2 + 1 + 2 * 33));
  EXPECT_EQ(second.maxvls, divisions * 2 * velquad::cube::rule_charge(2, 2));
  EXPECT_LT(second.relreq, first.relreq);
  // A fresh run with the combined budget reaches about the same estimate.
  Outcome fresh = call(0, 20, 3000 + 30000);
  EXPECT_NEAR(second.nrmcon, fresh.nrmcon, second.relreq + fresh.relreq);
  for (int i = 0; i < 2; ++i)
    EXPECT_NEAR(second.means[i], fresh.means[i], 2 * (second.errors[i] + fresh.errors[i])) << i;
}

}  // namespace
