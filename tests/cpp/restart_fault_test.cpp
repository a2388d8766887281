// Faults during a continued integration (the driver called directly with RESTAR set), for
// every available method: the R error leaves through the driver, and afterwards a fresh
// computation and its continuation give bit for bit what they give without the fault.
#include <gtest/gtest.h>

#include <Rinternals.h>

#include <string>

#include "driver/driver.hpp"
#include "harness.hpp"
#include "velquad.h"

using velquad::test::r_eval;

namespace {

constexpr int kCodes[] = {0, 1, 10, 20, 30, 31, 32, 33, 34, 35};
constexpr int kMn = 3;  // one additional mean, so both closures run

struct Outcome : velquad::test::DriverRun {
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
    // A skewed, correlated posterior with its mode at log(4/3), 1.5 log(4/3); fail_at > 0
    // makes that evaluation an R error.
    posterior.bind("restart_env", {0.2876820724517809, 0.4315231086776714},
                   "if (calls == fail_at) stop('injected fault');"
                   "z2 <- x[2] - 0.5 * x[1];"
                   "(2 * x[1] - 1.5 * exp(x[1])) + (2 * z2 - 1.5 * exp(z2))",
                   "x[1] * x[2]", kMn);
  }

  // One driver call with seed `seed`; fail_at counts from the first evaluation of the call.
  Outcome call(int method, int seed, int restar, int numtrn, int fail_at = 0) {
    r_eval("set.seed(" + std::to_string(seed) + "); restart_env$fail_at <- " +
           std::to_string(fail_at));
    Outcome r;
    r.relreq = 1e-9;
    r.maxvls = 3000;
    r.restar = restar;
    r.numtrn = numtrn;
    r.method = method;
    r.failed = !posterior.call_catching(r, &r.message);
    calls = r.evaluations;
    return r;
  }

  velquad::test::DriverPosterior posterior;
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
