// The bridge: evaluation of R closures through .par, the registration slots, R's RNG.
#include <gtest/gtest.h>

#include <Rinternals.h>

#include <string>

#include "common/host_services.hpp"
#include "host/bridge.hpp"
#include "host/handles.hpp"
#include "r_embed.hpp"
#include "velquad.h"

using velquad::test::r_eval;
using velquad::test::run_catching;

namespace {

// Saves an R environment and two closures as the library's handles, like the host entry.
void use_handles(const std::string& setup, const char* log_call, const char* mean_call) {
  // The setup must run first: it creates bridge_env, which the next line looks up. R's garbage
  // collector does not scan C++ globals, so each handle is preserved explicitly.
  r_eval(setup);
  env = r_eval("bridge_env");
  R_PreserveObject(env);
  // quote() stores the call unevaluated. "lp(.par)" therefore runs when the bridge evaluates the
  // handle, and sees whatever .par holds at that moment.
  logPost = r_eval(std::string("quote(") + log_call + ")");
  R_PreserveObject(logPost);
  mnFns = r_eval(std::string("quote(") + mean_call + ")");
  R_PreserveObject(mnFns);
}

// .mn - .m = 4 - 2 leaves room for two extra means, while mf returns four values, so the trailing
// 99s would show a copy that ran too far. The closures are created inside bridge_env, so <<-
// updates the counter that the tests read back.
const char* kEnv =
    "bridge_env <- new.env(); local({ .m <- 2L; .mn <- 4L; .par <- c(0, 0); calls <- 0L;"
    "  lp <- function(x) { calls <<- calls + 1L; -sum(x^2) };"
    "  mf <- function(x) { calls <<- calls + 1L; c(x[1] * 10, x[2] * 10, 99, 99) } },"
    "  envir = bridge_env)";

// Runs the evaluation under run_catching, so that an R error arrives as text in *error. The lambda
// captures nothing, and the point and the result travel through the void pointer. The value stays
// 0 if the evaluation does not return.
double eval_logpost(const double* x, std::string* error = nullptr) {
  struct Call {
    const double* x;
    double value;
  } call{x, 0};
  run_catching([](void* p) {
    auto* c = static_cast<Call*>(p);
    c->value = usrlgpc_(c->x);
  }, &call, error);
  return call.value;
}

}  // namespace

TEST(Bridge, LogPosteriorIsEvaluatedAtThePointWrittenIntoPar) {
  use_handles(kEnv, "lp(.par)", "mf(.par)");
  const double x[2] = {1.5, -2};
  // -(1.5^2 + (-2)^2) = -(2.25 + 4) = -6.25.
  EXPECT_DOUBLE_EQ(usrlgp_(x), -6.25);
  EXPECT_DOUBLE_EQ(REAL(r_eval("bridge_env$.par"))[1], -2);
  EXPECT_EQ(Rf_asInteger(r_eval("bridge_env$calls")), 1);
}

TEST(Bridge, IntegerAndLogicalResultsAreConverted) {
  const double x[2] = {0, 0};
  // The last case has two elements, and the first one, 2.5, is the result.
  for (auto [call, expected] : {std::pair{"3L", 3.0}, {"TRUE", 1.0}, {"c(2.5, 7)", 2.5}}) {
    use_handles(kEnv, call, "NULL");
    EXPECT_DOUBLE_EQ(eval_logpost(x), expected) << call;
  }
}

TEST(Bridge, NonFiniteValuesRaiseTheRError) {
  const double x[2] = {0, 0};
  // NA is logical and NA_integer_ is integer, so the check has to catch missing values that are
  // not stored as doubles.
  for (const char* call : {"NaN", "NA", "Inf", "-Inf", "NA_integer_"}) {
    use_handles(kEnv, call, "NULL");
    std::string error;
    eval_logpost(x, &error);
    EXPECT_NE(error.find("non-finite function value from user function"), std::string::npos)
        << call << ": " << error;
  }
}

TEST(Bridge, MeanFunctionsFillExactlyTheRoomOfTheExtraMeans) {
  use_handles(kEnv, "lp(.par)", "mf(.par)");
  const double x[2] = {1, 2};
  double f[4] = {-1, -1, -1, -1};
  usrmns_(x, f);
  EXPECT_EQ(f[0], 10);
  EXPECT_EQ(f[1], 20);
  EXPECT_EQ(f[2], -1);  // .mn - .m = 2 values only
  EXPECT_EQ(f[3], -1);
}

TEST(Bridge, WithNoParametersTheMeanFunctionsRunButWriteNothing) {
  use_handles(kEnv, "lp(.par)", "mf(.par)");
  // The room is now .mn - .m = 4, more than the two slots of f. Zero parameters must therefore
  // suppress the copy, though mf still runs once.
  r_eval("bridge_env$.m <- 0L");
  const double x[2] = {1, 2};
  double f[2] = {-1, -1};
  usrmnsc_(x, f);
  EXPECT_EQ(f[0], -1);
  EXPECT_EQ(f[1], -1);
  EXPECT_EQ(Rf_asInteger(r_eval("bridge_env$calls")), 1);
}

TEST(Bridge, ARebindingOfParToAShortVectorIsAnErrorNotAnOverrun) {
  use_handles(kEnv, "lp(.par)", "mf(.par)");
  // One element against .m = 2: writing both coordinates of x would go past its end.
  r_eval("bridge_env$.par <- 0");
  const double x[2] = {1, 2};
  std::string error;
  eval_logpost(x, &error);
  EXPECT_NE(error.find("'.par' must be a double vector of length 2"), std::string::npos);
}

namespace {
int registered_calls = 0;
double registered_logpost(const double* x) { return x[0] + 100; }
void registered_means(const double* x, double* f) {
  ++registered_calls;
  f[0] = x[0] * 2;
}
}  // namespace

TEST(Bridge, RegisteredRoutinesAreReachedThroughBothNames) {
  bzlpnt_(registered_logpost, registered_means);
  const double x[1] = {1};
  double f[1] = {0};
  EXPECT_EQ(bzlpst_(x), 101);
  EXPECT_EQ(usrfnc_(x), 101);
  meansb_(x, f);
  EXPECT_EQ(f[0], 2);
  EXPECT_EQ(registered_calls, 1);
}

TEST(Bridge, RandomNumbersComeFromRsGeneratorInOneStream) {
  r_eval("set.seed(7)");
  rndstart_();
  // A braced list is evaluated left to right, so the order of the draws is fixed. Alternating the
  // two names shows that they share one stream.
  double draws[4] = {uniran_(), rnruni_(), uniran_(), rnruni_()};
  double normals[2] = {norran_(), rnrnor_()};
  const double shape = 2.5, a = 2, b = 3;
  double gamma = gamran_(&shape);
  double beta = betran_(&a, &b);
  rndend_();
  // Reseeding and drawing in the same order gives the same numbers, hence the exact comparisons:
  // r[0] to r[3] are uniforms, r[4] and r[5] normals, then gamma and beta.
  SEXP expected = r_eval(
      "set.seed(7); c(runif(4), rnorm(2), rgamma(1, 2.5), rbeta(1, 2, 3))");
  const double* r = REAL(expected);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(draws[i], r[i]);
  EXPECT_EQ(normals[0], r[4]);
  EXPECT_EQ(normals[1], r[5]);
  EXPECT_EQ(gamma, r[6]);
  EXPECT_EQ(beta, r[7]);
}
