// Monte Carlo through the radial transformation: the mean and variance of its antithetic
// pairs (uniform cube point, its reflection 1 - z, no volume), the cube method's twin, normal
// integrals with exact answers, budget.
#include <gtest/gtest.h>

#include <Rinternals.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/host_services.hpp"
#include "common/types.hpp"
#include "r_embed.hpp"
#include "radial_fixtures.hpp"
#include "velquad.h"

namespace {

using velquad::test::r_eval;
using namespace velquad::test::radial;

Outcome vcrdsr(int n, int maxvls, int seed, double relreq = 0, int restar = 0,
               Vec finest = {}, Vec abserr = {}) {
  Outcome r;
  const int numfun = kMoments;
  r.finest = finest.empty() ? Vec(numfun, 99.0) : finest;
  r.abserr = abserr.empty() ? Vec(numfun, 99.0) : abserr;
  Vec work(4 * numfun + n);
  const double absreq = 0;
  r_eval("set.seed(" + std::to_string(seed) + ")");
  calls = 0;
  rndstart_();
  vcrdsr_(&n, &numfun, &maxvls, normal_moments, &absreq, &relreq, &restar, r.finest.data(),
          r.abserr.data(), &r.neval, &r.inform, work.data());
  rndend_();
  return r;
}

// The integrand through the radial map, for the cube method over [0, 1]^n.
void mapped_moments(const int* n, const double* z, const int* numfun, double* values) {
  funtrn_(normal_moments, n, z, numfun, values);
}

// The sampler averages antithetic pairs, the mapped integrand at a uniform point z and at
// its reflection 1 - z, drawn from R's stream in order: its estimate is the mean of the pair
// means, its variance the variance of that mean, here computed in two passes from the same
// uniforms. It is the cube method's sampler run on the mapped integrand.
TEST(RadialCrude, SamplerGivesTheMeanOfItsPairsAndTheVarianceOfThatMean) {
  for (int n : {1, 2, 3, 6, 20}) {
    const int maxvls = 2 * 1500 + 1, numfun = kMoments;  // pairs over more than one block
    const int pairs = maxvls / 2;
    SEXP u = r_eval("set.seed(17); runif(" + std::to_string(pairs * n) + ")");
    std::vector<Vec> value(pairs, Vec(numfun));
    Vec z(n), f1(numfun), f2(numfun), mean(numfun, 0.0), variance(numfun, 0.0);
    for (int j = 0; j < pairs; ++j) {
      for (int i = 0; i < n; ++i) z[i] = REAL(u)[j * n + i];
      mapped_moments(&n, z.data(), &numfun, f1.data());
      for (int i = 0; i < n; ++i) z[i] = 1 - z[i];
      mapped_moments(&n, z.data(), &numfun, f2.data());
      for (int k = 0; k < numfun; ++k) value[j][k] = (f1[k] + f2[k]) / 2;
    }
    for (int k = 0; k < numfun; ++k) {
      for (int j = 0; j < pairs; ++j) mean[k] += value[j][k] / pairs;
      for (int j = 0; j < pairs; ++j) variance[k] += std::pow(value[j][k] - mean[k], 2);
      variance[k] /= double(pairs) * (pairs - 1);
    }
    Vec finest(numfun), varest(numfun), scratch(numfun + n);
    int neval = -1;
    r_eval("set.seed(17)");
    rndstart_();
    vcrdrs_(&n, &numfun, &maxvls, normal_moments, finest.data(), varest.data(), &neval,
            scratch.data(), scratch.data(), scratch.data());
    rndend_();
    EXPECT_EQ(neval, maxvls - 1);
    for (int k = 0; k < numfun; ++k) {
      const double scale = std::fabs(mean[k]) + std::sqrt(variance[k] * pairs);
      EXPECT_NEAR(finest[k], mean[k], 1e-13 * scale) << n << " " << k;
      // A constant component has variance zero, which rounding in the sums turns into
      // some (1e-16 scale)^2.
      EXPECT_NEAR(varest[k], variance[k], 1e-10 * variance[k] + 1e-28 * scale * scale)
          << n << " " << k;
    }
    // The method reports the sampler's results, the error as the root of the variance.
    Outcome r = vcrdsr(n, maxvls, 17);
    EXPECT_EQ(r.finest, finest) << n;
    for (int k = 0; k < numfun; ++k) EXPECT_EQ(r.abserr[k], std::sqrt(varest[k])) << n;
    // The cube method's sampler on the mapped integrand draws and sums alike.
    Vec cube_est(numfun), cube_var(numfun), lower(n, 0.0), upper(n, 1.0);
    int cube_neval = -1;
    r_eval("set.seed(17)");
    rndstart_();
    vcrudr_(&n, &numfun, lower.data(), upper.data(), &maxvls, mapped_moments, cube_est.data(),
            cube_var.data(), &cube_neval, scratch.data(), scratch.data(), scratch.data());
    rndend_();
    EXPECT_EQ(cube_neval, neval);
    EXPECT_EQ(cube_est, finest) << n;
    EXPECT_EQ(cube_var, varest) << n;
  }
}

TEST(RadialCrude, NormalIntegralsWithinFewStandardErrors) {
  for (int n : {1, 2, 3, 5, 8}) {
    Outcome r = vcrdsr(n, 40000, 100 + n, 1e-9);
    const Vec exact = exact_moments(n);
    EXPECT_EQ(r.neval, 40000);
    EXPECT_EQ(r.inform, 1);
    for (int k = 0; k < kMoments; ++k) {
      EXPECT_NEAR(r.finest[k], exact[k], 5 * r.abserr[k] + 1e-15) << n << " " << k;
      EXPECT_LT(r.abserr[k], 0.03) << n << " " << k;
    }
  }
}

TEST(RadialCrude, ConstantIntegrandIsExactWithZeroError) {
  for (int n : {1, 4, 11}) {
    Outcome r = vcrdsr(n, 10, 3, 1e-12);
    EXPECT_EQ(r.finest[0], 1.0);
    EXPECT_EQ(r.abserr[0], 0.0);
  }
}

// In one dimension the normal quantile turns the reflection 1 - z into -x, so an odd
// integrand cancels within every pair.
TEST(RadialCrude, OneDimensionalPairsAreAntithetic) {
  Outcome r = vcrdsr(1, 200, 5);
  EXPECT_NEAR(r.finest[1], 0.0, 1e-15);
  EXPECT_LT(r.abserr[1], 1e-15);
}

TEST(RadialCrude, OddBudgetLeavesOneEvaluationAndDrawsNPerPair) {
  const int n = 3;
  for (int maxvls : {1, 3, 101}) {
    const int used = maxvls - 1;
    SEXP u = r_eval("set.seed(9); runif(" + std::to_string(n * used / 2 + 1) + ")");
    const double next = REAL(u)[n * used / 2];
    Outcome r = vcrdsr(n, maxvls, 9);
    EXPECT_EQ(r.neval, used);
    EXPECT_EQ(calls, used);
    EXPECT_EQ(Rf_asReal(r_eval("runif(1)")), next) << maxvls;
  }
}

TEST(RadialCrude, RestartMergesWithThePreviousResults) {
  Outcome fresh = vcrdsr(2, 300, 5);
  const double f1 = fresh.finest[3], e1 = fresh.abserr[3];
  Vec fo = fresh.finest, eo = fresh.abserr;
  fo[3] = f1 + 2 * e1;
  Outcome r = vcrdsr(2, 300, 5, 0, 1, fo, eo);
  EXPECT_NEAR(r.finest[3], f1 + e1, 1e-14);
  EXPECT_NEAR(r.abserr[3], e1 / std::sqrt(2.0), 1e-15);
}

TEST(RadialCrude, DimensionsTheTransformationCannotTakeAreRefused) {
  for (int n : {0, 21, 40}) {
    Outcome r = vcrdsr(n, 100, 1);
    EXPECT_EQ(r.neval, 0) << n;
    EXPECT_EQ(r.inform, 3) << n;
    EXPECT_EQ(calls, 0) << n;
  }
}

}  // namespace
