// The subregion-adaptive method through the driver: a restart continues the stored
// partition, evaluating only the new subregions.
#include <gtest/gtest.h>

#include <Rinternals.h>

#include <cmath>
#include <string>

#include "cube/adaptive.hpp"
#include "driver/driver.hpp"
#include "host/handles.hpp"
#include "r_embed.hpp"
#include "velquad.h"

using velquad::test::r_eval;

namespace {

class AdaptiveDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    r_eval("adaptive_env <- new.env(); local({ .m <- 2L; .par <- c(0, 0); calls <- 0L;"
           "  lp <- function(x) { calls <<- calls + 1L;"
           "    z <- (x - c(1, -1)) / c(1, 2); sum(-z - 2 * log1p(exp(-z))) } },"
           "  envir = adaptive_env)");
    env = r_eval("adaptive_env");
    R_PreserveObject(env);
    logPost = r_eval("quote(lp(.par))");
    R_PreserveObject(logPost);
    mnFns = R_NilValue;
  }

  struct Outcome {
    double nrmcon = -7, relreq = 0;
    double mean[2] = {-7, -7}, error[2] = {-7, -7}, cov[3] = {-7, -7, -7};
    int maxvls = 0, restar = 0, inform = -5, evaluations = 0;
  };

  Outcome call(int restar, int numtrn, int budget) {
    r_eval("adaptive_env$calls <- 0L");
    Outcome r;
    r.relreq = 1e-12;
    r.maxvls = budget;
    r.restar = restar;
    const int n = 2, mn = 2, pru = 0, method = 10;
    raduzo_(&n, &r.relreq, &r.maxvls, &r.restar, &mn, "generic", mu, covmod, &pru, &numtrn,
            &method, &r.nrmcon, r.mean, r.error, r.cov, &r.inform);
    r.evaluations = Rf_asInteger(r_eval("adaptive_env$calls"));
    return r;
  }

  double mu[2] = {1, -1};
  double covmod[3] = {0, 0, 0};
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
    EXPECT_NEAR(second.mean[i], fresh.mean[i], 2 * (second.error[i] + fresh.error[i])) << i;
}

}  // namespace
