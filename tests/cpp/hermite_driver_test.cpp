// The Gauss-Hermite methods through the driver: a restart continues the sequence of rules.
#include <Rinternals.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/driver.hpp"
#include "host/handles.hpp"
#include "r_embed.hpp"
#include "velquad.h"

using velquad::test::r_eval;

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
    r_eval("hermite_env <- new.env(); local({ .m <- " + std::to_string(n) +
           "L; .par <- rep(1, .m); calls <- 0L;"
           "  lp <- function(x) { calls <<- calls + 1L; sum(-(x - 1)^2 / 2 - 0.1 * (x - 1)^4) }"
           "}, envir = hermite_env)");
    env = r_eval("hermite_env");
    R_PreserveObject(env);
    logPost = r_eval("quote(lp(.par))");
    R_PreserveObject(logPost);
    mnFns = R_NilValue;
    dim = n;
    mu.assign(n, 1.0);
    covmod.assign(n * (n + 1) / 2, 0.0);
  }

  Outcome call(int method, int restar, int numtrn, int budget) {
    r_eval("hermite_env$calls <- 0L");
    Outcome r;
    r.relreq = 0;
    r.maxvls = budget;
    r.means.assign(dim, -7);
    std::vector<double> cov(covmod.size());
    std::vector<double> errors(dim);
    const int pru = 0;
    raduzo_(&dim, &r.relreq, &r.maxvls, &restar, &dim, "generic", mu.data(), covmod.data(), &pru,
            &numtrn, &method, &r.nrmcon, r.means.data(), errors.data(), cov.data(), &r.inform);
    r.evaluations = Rf_asInteger(r_eval("hermite_env$calls"));
    return r;
  }

  int dim = 1;
  // A continuation finds the mode and the factor of its set-up here, as a caller keeps them.
  std::vector<double> mu, covmod;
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
