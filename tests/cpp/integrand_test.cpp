// The posterior integrand: set-up, restart set-up and the moment vector.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "driver/driver.hpp"
#include "driver/integrand.hpp"
#include "host/bridge.hpp"
#include "r_embed.hpp"
#include "velquad.h"

namespace {

int mean_calls = 0;
void count_means(const double* x, double* f) {
  ++mean_calls;
  f[0] = x[0] + x[1];
}
double normal_2d(const double* x) { return -0.5 * (x[0] * x[0] + x[1] * x[1]) - 1; }
double other_logpost(const double*) { return 42; }

}  // namespace

TEST(Integrand, MomentVectorHoldsDensityFirstAndSecondMomentsAndExtras) {
  mean_calls = 0;
  const int n = 2, mn = 3, numfun = velquad::moment_count(n, mn);
  const double y[2] = {2, -3};
  const double logf = std::log(0.5);
  double v[7];
  bzlpnt_(normal_2d, count_means);
  momnts_(&n, y, &logf, &numfun, v);
  const double expected[7] = {0.5, 1, -1.5, 2, -3, 4.5, -0.5};
  for (int k = 0; k < numfun; ++k) EXPECT_DOUBLE_EQ(v[k], expected[k]) << k;
  EXPECT_EQ(mean_calls, 1);

  const int no_extra = velquad::moment_count(n, n);
  momnts_(&n, y, &logf, &no_extra, v);
  EXPECT_EQ(mean_calls, 1);  // MN = N: the mean functions are not called
}

TEST(Integrand, LogDensityAtOrBelowMinus100GivesZeros) {
  const int n = 1, numfun = 3;
  const double y[1] = {1};
  double v[3] = {9, 9, 9};
  for (double logf : {-100.0, -1e300, double(NAN)}) {
    momnts_(&n, y, &logf, &numfun, v);
    for (double x : v) EXPECT_EQ(x, 0) << logf;
  }
  const double just_above = std::nextafter(-100.0, 0.0);
  momnts_(&n, y, &just_above, &numfun, v);
  EXPECT_NEAR(v[0] / 3.720075976020836e-44, 1, 1e-12);
  EXPECT_EQ(v[2], v[0]);
}

TEST(Integrand, RestartSetUpKeepsTypesAndRegistration) {
  const int n = 2, method = 0, numtrn = 10;
  double covmod[3], mu[2] = {0, 0}, delta[4], fmin;
  int types[4], status = -1;
  postnt_(&n, &method, &numtrn, covmod, mu, delta, types, &fmin, &status, normal_2d,
          count_means);
  EXPECT_EQ(status, 0);
  EXPECT_DOUBLE_EQ(fmin, 1);
  EXPECT_NEAR(covmod[0], 1, 1e-7);
  EXPECT_NEAR(covmod[1], 0, 1e-7);
  for (int t : types) EXPECT_EQ(t, 30);

  // Restart: a new mode, factor and scale are taken; nothing else changes.
  double new_cov[3] = {2, 0, 3}, new_mu[2] = {1, -1}, new_fmin = 5;
  double kept_delta[4] = {-1, -1, -1, -1};
  int kept_types[4] = {-1, -1, -1, -1};
  const int restart_n = -n;
  postnt_(&restart_n, &method, &numtrn, new_cov, new_mu, kept_delta, kept_types, &new_fmin,
          &status, other_logpost, nullptr);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(kept_delta[i], -1);
    EXPECT_EQ(kept_types[i], -1);
  }
  const auto& setup = velquad::driver::integrand_setup();
  EXPECT_EQ(setup.factor[2], 3);
  EXPECT_EQ(setup.mode[0], 1);
  EXPECT_EQ(setup.fminr, 5);
  EXPECT_EQ(setup.types[0], 30);

  // Evaluations still reach the first registration (normal_2d), not other_logpost.
  const double z[2] = {0.5, 0.5};
  const int numfun = velquad::moment_count(2, 2);
  double v[6];
  postsb_(&n, z, &numfun, v);
  const double y[2] = {1, -1};  // phinv(0.5) = 0 maps to the mode
  const double logjac = std::log(2.5066282746310007 * 2) + std::log(2.5066282746310007 * 3);
  EXPECT_NEAR(v[0] / std::exp(5 + logjac + normal_2d(y)), 1, 1e-14);
}

namespace {
double seen[2];
double recording(const double* x) {
  seen[0] = x[0];
  seen[1] = x[1];
  return 42;
}
double wide_normal(const double* x) { return 3 - (x[0] * x[0] / 4 + x[1] * x[1]) / 2; }
}  // namespace

TEST(Integrand, WithoutCovarianceStepTheFactorStaysAndTheLevelIsThePosteriorsOwn) {
  // A covariance set-up leaves L = diag(2, 1) and FMINR = -3 ...
  const int n = 2, method = 0;
  int numtrn = 10, types[4], status;
  double covmod[3], mu[2] = {0, 0}, delta[4], fmin;
  postnt_(&n, &method, &numtrn, covmod, mu, delta, types, &fmin, &status, wide_normal,
          count_means);
  // ... a set-up without one keeps the factor, with the new mode and identity codes, but
  // scales by the new posterior at its own mode: the old level would leave this one's
  // density e^45 out of range.
  EXPECT_EQ(fmin, -3);
  numtrn = 0;
  double kept[3] = {-1, -1, -1}, new_mu[2] = {5, -1}, kept_fmin = 0;
  postnt_(&n, &method, &numtrn, kept, new_mu, delta, types, &kept_fmin, &status, recording,
          count_means);
  for (int p = 0; p < 3; ++p) EXPECT_EQ(kept[p], covmod[p]) << p;
  EXPECT_NEAR(kept[0], 2, 1e-5);
  EXPECT_EQ(kept_fmin, -42);
  EXPECT_EQ(seen[0], 5);  // evaluated at the new mode
  EXPECT_EQ(seen[1], -1);
  for (int t = 0; t < 4; ++t) {
    EXPECT_EQ(types[t], 0);
    EXPECT_EQ(delta[t], 1);
  }
  // The unit square maps onto mode + L [0,1]^2 with no change of variables.
  const double z[2] = {0.25, 0.5};
  const int numfun = velquad::moment_count(2, 2);
  double v[6];
  postsb_(&n, z, &numfun, v);
  EXPECT_EQ(seen[0], 5 + kept[0] * 0.25);
  EXPECT_EQ(seen[1], -1 + kept[1] * 0.25 + kept[2] * 0.5);
  EXPECT_NEAR(std::log(v[0]), -42 + std::log(kept[0] * kept[2]) + 42, 1e-12);
}

namespace {

int probe_calls = 0;
double flat_second(const double* x) {  // flat to second order along variable 2
  ++probe_calls;
  return -x[0] * x[0] / 2 - x[1] * x[1] * x[1] * x[1];
}
double minimum(const double* x) {
  ++probe_calls;
  return x[0] * x[0] + x[1] * x[1] / 2;
}
double saddle_combined(const double* x) {  // each variable curves down, together they do not
  ++probe_calls;
  return -(x[0] * x[0] + x[1] * x[1]) / 2 + 1.5 * x[0] * x[1];
}

struct SetupCall {
  velquad::LogDensity logpst;
  int numtrn;
  double covmod[3] = {-1, -1, -1};
  int calls = 0;
};

void run_setup(void* data) {
  auto* c = static_cast<SetupCall*>(data);
  const int n = 2, method = 0;
  double mu[2] = {0, 0}, delta[4], fmin;
  int types[4], status;
  probe_calls = 0;
  postnt_(&n, &method, &c->numtrn, c->covmod, mu, delta, types, &fmin, &status, c->logpst,
          count_means);
  c->calls = probe_calls;
}

}  // namespace

TEST(Integrand, AHessianThatIsNotNegativeDefiniteIsRefusedBeforeAnyProbe) {
  struct Case {
    velquad::LogDensity logpst;
    const char* where;
  };
  const Case cases[] = {
      {flat_second, "it does not curve downwards along variable 2 (.par[2])"},
      {minimum, "it does not curve downwards along variable 1 (.par[1])"},
      {saddle_combined, "combines variable 2 (.par[2]) with the variables before it"}};
  for (const Case& c : cases) {
    SetupCall call{c.logpst, 20};
    std::string message;
    EXPECT_FALSE(velquad::test::run_catching(run_setup, &call, &message));
    EXPECT_NE(message.find("the Hessian of the log posterior at the mode is not negative "
                           "definite: "),
              std::string::npos)
        << message;
    EXPECT_NE(message.find(c.where), std::string::npos) << message;
    EXPECT_EQ(probe_calls, 4 * 2 * 2 + 2);  // the covariance step only

    // Without probing the documented outcome stands: a zero factor, so a zero integrand.
    SetupCall quiet{c.logpst, 10};
    EXPECT_TRUE(velquad::test::run_catching(run_setup, &quiet));
    for (double entry : quiet.covmod) EXPECT_EQ(entry, 0);
  }
}

namespace {
double skewed_3d(const double* x) {  // tails of unequal width, so the probed deltas differ
  const double a = x[0] - 0.5 * x[1], b = x[1] + 0.2 * x[2], c = x[2];
  return -(a * a) / 2 - (b > 0 ? b * b / 2 : b * b / 8) - std::log1p(c * c / 3) * 2;
}
void cubic_means(const double* x, double* f) { f[0] = x[0] * x[1] * x[2]; }
}  // namespace

// One point at a time and blocks of any size give every point the same bits: the set-up's
// plan serves both, for the cube's probed transformations and the whole space's.
TEST(Integrand, OnePointAndBlocksGiveTheSameBits) {
  constexpr int n = 3, mn = 4, numfun = velquad::moment_count(n, mn), count = 19;
  for (int method : {0, 20, 30}) {
    int numtrn = 20, types[2 * n], status;
    double covmod[6], mu[n] = {0, 0, 0}, delta[2 * n], fmin;
    postnt_(&n, &method, &numtrn, covmod, mu, delta, types, &fmin, &status, skewed_3d,
            cubic_means);
    double z[count * n];
    for (int p = 0; p < count * n; ++p) {
      const double u = std::fmod(0.31 + 0.618034 * p, 1.0);
      z[p] = method < 20 ? u : 5 * u - 2.5;
    }
    const velquad::BlockIntegrand block = velquad::driver::posterior_block(n, numfun);
    double values[count * numfun];
    block(count, z, values);
    for (int p = 0; p < count; ++p) {
      double one[numfun];
      postsb_(&n, z + p * n, &numfun, one);
      EXPECT_EQ(std::memcmp(one, values + p * numfun, sizeof one), 0)
          << "method " << method << ", point " << p;
    }
    EXPECT_GT(values[0], 0);
  }
}
