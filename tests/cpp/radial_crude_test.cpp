// Monte Carlo through the radial transformation: the same sums as its own definition (uniform
// cube point, its reflection 1 - z, no volume), normal integrals with exact answers, budget.
#include <gtest/gtest.h>

#include <Rinternals.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/host_services.hpp"
#include "common/types.hpp"
#include "r_embed.hpp"
#include "radial_fixtures.hpp"

extern "C" {
void funtrn_(velquad::Integrand functn, const int* n, const double* z, const int* numfun,
             double* funval);
void vcrdsr_(const int* n, const int* numfun, const int* maxvls, velquad::Integrand functn,
             const double* absreq, const double* relreq, const int* restar, double* finest,
             double* abserr, int* neval, int* inform, double* work);
void vcrdrs_(const int* n, const int* numfun, const int* maxvls, velquad::Integrand functn,
             double* finest, double* varest, int* neval, double* funvls, double* funvl2,
             double* z);
}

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

// The sampler as defined for the radial method, from the same uniforms.
void defined_sampler(int n, int maxvls, int seed, Vec& finest, Vec& varest) {
  const int npts = maxvls / 2;
  SEXP u = r_eval("set.seed(" + std::to_string(seed) + "); runif(" +
                  std::to_string(npts * n) + ")");
  const int numfun = kMoments;
  finest.assign(numfun, 0);
  varest.assign(numfun, 0);
  Vec z(n), f1(numfun), f2(numfun);
  for (int j = 1; j <= npts; ++j) {
    for (int i = 0; i < n; ++i) z[i] = REAL(u)[(j - 1) * n + i];
    funtrn_(normal_moments, &n, z.data(), &numfun, f1.data());
    for (int i = 0; i < n; ++i) z[i] = 1 - z[i];
    funtrn_(normal_moments, &n, z.data(), &numfun, f2.data());
    for (int k = 0; k < numfun; ++k) {
      const double v = (f1[k] + f2[k]) * 0.5;
      const double diff = (v - finest[k]) * (1.0 / j);  // the sampler's reciprocal
      varest[k] = ((j - 2.0) / j) * varest[k] + diff * diff;
      finest[k] = finest[k] + diff;
    }
  }
}

// The cube method over [0,1]^n on the transformed integrand is the radial method itself.
TEST(RadialCrude, SamplerIsBitIdenticalToItsDefinition) {
  for (int n : {1, 2, 3, 6, 20}) {
    const int maxvls = 2 * 1500 + 1, numfun = kMoments;  // pairs over more than one block
    Vec expect_est, expect_var;
    defined_sampler(n, maxvls, 17, expect_est, expect_var);
    Vec finest(numfun), varest(numfun), scratch(numfun + n);
    int neval = -1;
    r_eval("set.seed(17)");
    rndstart_();
    vcrdrs_(&n, &numfun, &maxvls, normal_moments, finest.data(), varest.data(), &neval,
            scratch.data(), scratch.data(), scratch.data());
    rndend_();
    EXPECT_EQ(neval, maxvls - 1);
    EXPECT_EQ(finest, expect_est) << n;
    EXPECT_EQ(varest, expect_var) << n;
    Outcome r = vcrdsr(n, maxvls, 17);
    for (int k = 0; k < numfun; ++k) EXPECT_EQ(r.abserr[k], std::sqrt(expect_var[k])) << n;
    EXPECT_EQ(r.finest, expect_est);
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
