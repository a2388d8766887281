// Faults during a continued integration (the driver called directly with RESTAR set), for
// every available method: the R error leaves through the driver, and afterwards a fresh
// computation and its continuation give bit for bit what they give without the fault.
#include <gtest/gtest.h>

#include <Rinternals.h>

#include <string>

#include "driver/driver.hpp"
#include "host/handles.hpp"
#include "r_embed.hpp"
#include "velquad.h"

using velquad::test::r_eval;
using velquad::test::run_catching;

namespace {

constexpr int kCodes[] = {0, 1, 10, 20, 30, 31, 32, 33, 34, 35};
constexpr int kN = 2, kMn = 3;  // one additional mean, so both closures run

struct Outcome {
  double relreq = 1e-9, nrmcon = -7;
  double means[kMn] = {-7, -7, -7}, errors[kMn] = {-7, -7, -7}, covrnc[3] = {-7, -7, -7};
  int maxvls = 3000, restar = 0, inform = -5;
  bool failed = false;
  std::string message;
};

void expect_same(const Outcome& a, const Outcome& b, const std::string& what) {
  EXPECT_EQ(a.nrmcon, b.nrmcon) << what;
  EXPECT_EQ(a.relreq, b.relreq) << what;
  EXPECT_EQ(a.maxvls, b.maxvls) << what;
  EXPECT_EQ(a.inform, b.inform) << what;
  EXPECT_EQ(a.restar, b.restar) << what;
  for (int k = 0; k < kMn; ++k) {
    EXPECT_EQ(a.means[k], b.means[k]) << what << ", mean " << k;
    EXPECT_EQ(a.errors[k], b.errors[k]) << what << ", error " << k;
  }
  for (int k = 0; k < 3; ++k) EXPECT_EQ(a.covrnc[k], b.covrnc[k]) << what;
}

class RestartFault : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skewed, correlated posterior; fail_at > 0 makes that evaluation an R error.
    r_eval(
        "restart_env <- new.env(); local({ .m <- 2L; .mn <- 3L; .par <- c(0, 0);"
        "  calls <- 0; fail_at <- 0;"
        "  lp <- function(x) { calls <<- calls + 1;"
        "    if (calls == fail_at) stop('injected fault');"
        "    z2 <- x[2] - 0.5 * x[1]; (2 * x[1] - 1.5 * exp(x[1])) + (2 * z2 - 1.5 * exp(z2)) };"
        "  mf <- function(x) x[1] * x[2] }, envir = restart_env)");
    env = r_eval("restart_env");
    R_PreserveObject(env);
    logPost = r_eval("quote(lp(.par))");
    R_PreserveObject(logPost);
    mnFns = r_eval("quote(mf(.par))");
    R_PreserveObject(mnFns);
  }

  // One driver call with seed `seed`; fail_at counts from the first evaluation of the call.
  Outcome call(int method, int seed, int restar, int numtrn, int fail_at = 0) {
    r_eval("set.seed(" + std::to_string(seed) + "); restart_env$calls <- 0; " +
           "restart_env$fail_at <- " + std::to_string(fail_at));
    struct Args {
      RestartFault* self;
      Outcome r;
      int method, numtrn;
    } args{this, Outcome{}, method, numtrn};
    args.r.restar = restar;
    std::string message;
    const bool ok = run_catching(
        [](void* p) {
          auto* a = static_cast<Args*>(p);
          const int n = kN, mn = kMn, pru = 0;
          raduzo_(&n, &a->r.relreq, &a->r.maxvls, &a->r.restar, &mn, "generic", a->self->mu,
                  a->self->covmod, &pru, &a->numtrn, &a->method, &a->r.nrmcon, a->r.means,
                  a->r.errors, a->r.covrnc, &a->r.inform);
        },
        &args, &message);
    args.r.failed = !ok;
    args.r.message = message;
    calls = Rf_asReal(r_eval("restart_env$calls"));
    return args.r;
  }

  double mu[kN] = {0.2876820724517809, 0.4315231086776714};  // log(4/3), 1.5 log(4/3)
  double covmod[3] = {0, 0, 0};
  double calls = 0;
};

TEST_F(RestartFault, AFaultInAContinuationLeavesNoTraceInLaterComputations) {
  for (int code : kCodes) {
    if (!velquad::driver::method_available(code)) continue;
    const std::string method = "method " + std::to_string(code);
    const Outcome fresh = call(code, 1, 0, 20);
    ASSERT_FALSE(fresh.failed) << method << ": " << fresh.message;
    const Outcome continued = call(code, 2, fresh.restar, -1);
    ASSERT_FALSE(continued.failed) << method << ": " << continued.message;
    const double continued_calls = calls;
    if (continued_calls < 1) continue;  // nothing to continue (no usable first result)
    for (double k : {1.0, std::max(1.0, continued_calls / 2), continued_calls}) {
      const std::string what = method + ", fault at " + std::to_string(int(k));
      expect_same(call(code, 1, 0, 20), fresh, what + ": the first call again");
      const Outcome faulted = call(code, 2, 1, -1, int(k));
      EXPECT_TRUE(faulted.failed) << what;
      EXPECT_NE(faulted.message.find("injected fault"), std::string::npos)
          << what << ": " << faulted.message;
      expect_same(call(code, 1, 0, 20), fresh, what + ": a fresh call after it");
      expect_same(call(code, 2, 1, -1), continued, what + ": its continuation");
    }
  }
}

}  // namespace
