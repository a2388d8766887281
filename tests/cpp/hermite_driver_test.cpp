// The Gauss-Hermite methods through the driver: a restart continues the sequence of rules.
#include <Rinternals.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/driver.hpp"
#include "harness.hpp"
#include "velquad.h"

namespace {

struct Outcome {
  double nrmcon = -7, relreq = 0;
  std::vector<double> means;
  int maxvls = 0, inform = -5, evaluations = 0;
};

// A product of n quartic-normal factors with mode 1 in every variable.
class HermiteDriver : public ::testing::Test {
 protected:
  void bind(int n) {
    posterior.bind("hermite_env", std::vector<double>(n, 1.0),
                   "sum(-(x - 1)^2 / 2 - 0.1 * (x - 1)^4)");
  }

  Outcome call(int method, int restar, int numtrn, int budget) {
    velquad::test::DriverRun run;
    run.relreq = 0;
    run.maxvls = budget;
    run.restar = restar;
    run.numtrn = numtrn;
    run.method = method;
    posterior.call(run);
    return Outcome{run.nrmcon, run.relreq, posterior.means(run), run.maxvls, run.inform,
                   run.evaluations};
  }

  // A continuation finds the mode and the factor of its set-up here, as a caller keeps them.
  velquad::test::DriverPosterior posterior;
};

TEST_F(HermiteDriver, ProductRulesContinueWithTheNextOrder) {
  bind(1);
  Outcome whole = call(30, 0, 10, 36);  // orders 1..8
  ASSERT_EQ(whole.maxvls, 36);
  call(30, 0, 10, 15);                 // orders 1..5
  Outcome rest = call(30, 1, -1, 21);  // orders 6, 7, 8
  EXPECT_EQ(rest.maxvls, 21);
  EXPECT_EQ(rest.evaluations, 21);
  EXPECT_EQ(rest.nrmcon, whole.nrmcon);
  EXPECT_EQ(rest.relreq, whole.relreq);
  EXPECT_EQ(rest.means, whole.means);
  EXPECT_EQ(rest.inform, 1);
}

TEST_F(HermiteDriver, ModifiedRulesContinueWithTheNextLevel) {
  bind(5);
  Outcome whole = call(31, 0, 10, 160);  // levels 0..4
  ASSERT_EQ(whole.maxvls, 401);
  call(31, 0, 10, 10);                  // levels 0 and 1
  Outcome rest = call(31, 1, -1, 200);  // levels 2, 3, 4, with no point again
  EXPECT_EQ(rest.maxvls, 390);
  EXPECT_EQ(rest.evaluations, 390);
  EXPECT_EQ(rest.nrmcon, whole.nrmcon);
  EXPECT_EQ(rest.relreq, whole.relreq);
  EXPECT_EQ(rest.means, whole.means);
}

}  // namespace
