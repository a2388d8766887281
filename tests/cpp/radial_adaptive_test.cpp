// Subregion-adaptive integration through the radial transformation: the argument check's
// dimension limit, the constant integrand, a pass that finds no partition, the plain sum of
// regional errors, the eighth-difference axis choice, the one-dimensional branch, retained
// counters of its own, and normal integrals with exact answers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/types.hpp"
#include "radial_fixtures.hpp"
#include "velquad.h"

namespace {

using namespace velquad::test::radial;

struct Run {
  int n;
  int maxvls;
  int restar = 0;
  double relreq = 1e-9;
  int key = 0;
};

constexpr int kLenWrk = 200000;

Outcome radial_adaptive(const Run& run, Vec& work, velquad::Integrand f = normal_moments) {
  Outcome r;
  const int numfun = kMoments, minvls = 0, lenwrk = static_cast<int>(work.size());
  if (run.restar == 0) {
    r.finest.assign(numfun, 99.0);
    r.abserr.assign(numfun, 99.0);
  }
  r.finest.resize(numfun, 99.0);
  r.abserr.resize(numfun, 99.0);
  const double absreq = 0;
  calls = 0;
  adbysr_(&run.n, &numfun, &minvls, &run.maxvls, f, &absreq, &run.relreq, &run.restar,
          &run.key, r.finest.data(), r.abserr.data(), &r.neval, &r.inform, &lenwrk,
          work.data());
  return r;
}

// A direct call may ask for any dimension; the check refuses more than 20 without reading
// past its limit arrays (run under the sanitizer build to see the reads).
TEST(RadialAdaptive, DimensionsAboveTwentyAreRefusedByTheCheck) {
  for (int n : {21, 25, 40}) {
    Vec work(kLenWrk, 0.0);
    Outcome r = radial_adaptive({n, 100000}, work);
    EXPECT_EQ(r.inform, 3) << n;
    EXPECT_EQ(r.neval, 0) << n;
    EXPECT_EQ(calls, 0) << n;
  }
}

// NUM for KEY 0: degree 7 up to 11 dimensions, degree 5 from 12.
int num_of(int n) { return n <= 11 ? (1 << n) + 2 * n * (n + 3) + 1 : 2 * n * (n + 4) + 1; }

TEST(RadialAdaptive, ConstantIntegrandConvergesOnTheWholeCube) {
  for (int n : {2, 5, 12}) {
    Vec work(kLenWrk, 0.0);
    Outcome r = radial_adaptive({n, 7 * num_of(n) * 4, 0, 1e-10}, work, constant);
    EXPECT_EQ(r.inform, 0) << n;
    EXPECT_EQ(r.neval, num_of(n)) << n;  // one rule; later passes find nothing to do
    EXPECT_NEAR(r.finest[0], 1.0, 1e-13) << n;
    EXPECT_LT(r.abserr[0], 1e-13) << n;
  }
}

TEST(RadialAdaptive, BudgetBelowTheFirstPassRuleIsRefused) {
  Vec work(kLenWrk, 0.0);
  // n = 5: NUM = 113, and the passes of 202 get 28, 56 and 112 evaluations.
  Outcome none = radial_adaptive({5, 202}, work);
  EXPECT_EQ(none.inform, 6);
  EXPECT_EQ(none.neval, 0);
  EXPECT_EQ(calls, 0);
}

// The first pass (MAXVLS/7 = 112 < 113) fails its check; the second starts the partition.
TEST(RadialAdaptive, APassThatFindsNoPartitionStartsIt) {
  Vec work(kLenWrk, 0.0);
  Outcome r = radial_adaptive({5, 790, 0, 1e-3}, work);
  EXPECT_GT(r.neval, 0);
  EXPECT_LE(r.inform, 1);
  const Vec exact = exact_moments(5);
  EXPECT_NEAR(r.finest[0], 1.0, 1e-6);
  EXPECT_NEAR(r.finest[3], exact[3], 1e-2);
}

// One subdivision of the cube: the pass's estimate and error are the plain sums over the two
// subregions.
TEST(RadialAdaptivePass, EstimateAndErrorArePlainSumsOfTheRegions) {
  const int n = 2, numfun = kMoments, key = 0, num = num_of(n);
  const int minsub = 1, maxsub = 2, restar = 0, mw = 4;
  const double lower[2] = {0, 0}, upper[2] = {1, 1}, absreq = 0, relreq = 1e-12;
  Vec finest(numfun), abserr(numfun), rgnvls(numfun * mw), rgners(numfun * mw),
      centrs(n * mw), hwidts(n * mw), greate(mw), pontrs(mw), x(n), rulwrk(5 * numfun);
  int neval = -1, sbrgns = 1, ifail = -1;
  adbasr_(&n, &numfun, lower, upper, &minsub, &maxsub, normal_moments, &absreq, &relreq, &key,
          &restar, &num, finest.data(), abserr.data(), &neval, &sbrgns, &ifail, rgnvls.data(),
          rgners.data(), centrs.data(), hwidts.data(), greate.data(), pontrs.data(), x.data(),
          rulwrk.data());
  EXPECT_EQ(sbrgns, 2);
  EXPECT_EQ(neval, 3 * num);
  EXPECT_EQ(ifail, 1);
  for (int j = 0; j < numfun; ++j) {
    EXPECT_EQ(finest[j], rgnvls[j] + rgnvls[numfun + j]) << j;
    EXPECT_EQ(abserr[j], rgners[j] + rgners[numfun + j]) << j;
  }
  // One axis of the cube was halved; the two halves share their half-widths.
  EXPECT_EQ(hwidts[0] * hwidts[1], 0.125);
  EXPECT_EQ(hwidts[0], hwidts[n]);
  EXPECT_EQ(hwidts[1], hwidts[n + 1]);
}

int axis_of(int n, const Vec& center, const Vec& hwidth, velquad::Integrand f) {
  Vec x(n), funvls(5 * kMoments);
  int divaxn = -1;
  const int numfun = kMoments;
  sdffrs_(&n, center.data(), hwidth.data(), &numfun, f, x.data(), funvls.data(), &divaxn);
  return divaxn;
}

// The squared length depends on the last cube coordinate alone.
void squared_length(const int* n, const double* x, const int* numfun, double* v) {
  double s = 0;
  for (int i = 0; i < *n; ++i) s += x[i] * x[i];
  for (int k = 0; k < *numfun; ++k) v[k] = s;
}

TEST(RadialAdaptiveAxis, EighthDifferencesChooseTheAxisAndTheWidestWinsOtherwise) {
  EXPECT_EQ(axis_of(3, {0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}, squared_length), 3);
  EXPECT_EQ(axis_of(3, {0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}, constant), 1);
  EXPECT_EQ(axis_of(3, {0.5, 0.5, 0.5}, {0.25, 0.5, 0.5}, constant), 2);
  calls = 0;
  axis_of(4, {0.5, 0.5, 0.5, 0.5}, {0.5, 0.5, 0.5, 0.5}, constant);
  EXPECT_EQ(calls, 8 * 4 + 1);
}

TEST(RadialAdaptive, OneDimensionUsesTheGaussKronrodBranchThroughTheNormalQuantile) {
  Vec work(kLenWrk, 0.0);
  Outcome r = radial_adaptive({1, 7000, 0, 1e-7}, work);
  EXPECT_EQ(r.neval % 15, 0);
  const Vec exact = exact_moments(1);
  for (int k = 0; k < kMoments; ++k) {
    EXPECT_NEAR(r.finest[k], exact[k], r.abserr[k] + 1e-12) << k;
    EXPECT_LT(r.abserr[k], 1e-5) << k;
  }
}

// A density with a t-like left tail and a normal right tail, over the normal weight, as the
// posterior integrand gives it: the quotient grows without bound towards the cube's lower
// end and overflows beyond |x| = 37.7. An unreachable request keeps the method halving the
// interval at that end; it must stop while the points there are still finite.
void heavy_left_over_normal(const int*, const double* x, const int* numfun, double* v) {
  const double weight = std::sqrt(2 * M_PI) * std::exp(x[0] * x[0] / 2);
  const double s = 1 + x[0] * x[0];
  const double density = x[0] >= 0 ? std::exp(-x[0] * x[0] / 2) / std::sqrt(2 * M_PI)
                                   : 1 / (std::sqrt(2 * M_PI) * s * s);
  for (int k = 0; k < *numfun; ++k) v[k] = weight * density;
}

TEST(RadialAdaptive, OneDimensionStopsHalvingWhereTheIntegrandWouldOverflow) {
  Vec work(kLenWrk, 0.0);
  const double exact = 0.5 + std::sqrt(M_PI / 32);  // the normal half and the t-like half
  Outcome r = radial_adaptive({1, 40000, 0, 1e-15}, work, heavy_left_over_normal);
  EXPECT_EQ(r.inform, 1);
  for (int k = 0; k < kMoments; ++k) {
    ASSERT_TRUE(std::isfinite(r.finest[k]) && std::isfinite(r.abserr[k])) << k;
    EXPECT_NEAR(r.finest[k], exact, r.abserr[k]) << k;
  }
}

TEST(RadialAdaptive, NormalIntegralsWithinTheReportedErrors) {
  for (int n : {2, 3, 5}) {
    Vec work(kLenWrk, 0.0);
    Outcome r = radial_adaptive({n, 40000, 0, 1e-6}, work);
    const Vec exact = exact_moments(n);
    for (int k = 0; k < kMoments; ++k) {
      EXPECT_NEAR(r.finest[k], exact[k], r.abserr[k] + 1e-12) << n << " " << k;
      EXPECT_LT(r.abserr[k], 1e-2) << n << " " << k;
    }
  }
}

// A continuation goes on from this method's own partition and counters, whatever the plain
// adaptive method did in between.
TEST(RadialAdaptive, KeepsItsOwnPartitionCounters) {
  Outcome alone, interleaved;
  for (bool interleave : {false, true}) {
    Vec work(kLenWrk, 0.0), other(kLenWrk, 0.0);
    radial_adaptive({3, 3000}, work);
    if (interleave) {
      const int n = 2, numfun = kMoments, minvls = 0, maxvls = 20000, key = 2, restar = 0;
      const int lenwrk = kLenWrk;
      const double lower[2] = {0, 0}, upper[2] = {1, 1}, absreq = 0, relreq = 1e-9;
      Vec finest(numfun), abserr(numfun);
      int neval, inform;
      adbays_(&n, &numfun, lower, upper, &minvls, &maxvls, normal_moments, &absreq, &relreq,
              &key, &lenwrk, &restar, finest.data(), abserr.data(), &neval, &inform,
              other.data());
    }
    Outcome next = radial_adaptive({3, 6000, 1}, work);
    (interleave ? interleaved : alone) = next;
  }
  EXPECT_GT(alone.neval, 0);
  EXPECT_EQ(interleaved.neval, alone.neval);
  EXPECT_EQ(interleaved.finest, alone.finest);
  EXPECT_EQ(interleaved.abserr, alone.abserr);
}

}  // namespace

namespace {

// Converged in its first pass, the later passes find nothing to divide: the reported error
// is then the plain sum of the regional errors in the store, not widened by idle passes.
// Components whose integrals are far from 0, so that a relative tolerance can be met.
void positive_moments(const int* n, const double* x, const int*, double* v) {
  v[0] = 2 + x[0];
  v[1] = 1 + x[0] * x[0];
  v[2] = std::exp(0.3 * x[*n - 1]);
  v[3] = 3 + x[0] * x[*n - 1];
  v[4] = 1;
}

TEST(RadialAdaptive, EarlyConvergenceReportsTheConvergedError) {
  const int n = 2, numfun = kMoments;
  Vec work(kLenWrk, 0.0);
  Outcome r = radial_adaptive({n, 70000, 0, 1e-3}, work, positive_moments);
  ASSERT_EQ(r.inform, 0);
  EXPECT_LT(r.neval, 10000);
  const long mw = (kLenWrk - n - 6 * numfun) / (2 * (numfun + n + 1));
  const double* rgners = work.data() + numfun * mw;
  for (int j = 0; j < numfun; ++j) {
    double sum = 0;
    for (long s = 0; s < mw; ++s) sum += rgners[s * numfun + j];
    EXPECT_EQ(r.abserr[j], sum) << j;
  }
}

}  // namespace

namespace {

// A continuation of this method that finds no partition of its shape, then a new
// integration, each in a fresh store: the two must agree.
bool same_as_new(const Run& continued, velquad::Integrand f = normal_moments) {
  Vec fresh_work(kLenWrk, 0.0), work(kLenWrk, 0.0);
  Run fresh = continued;
  fresh.restar = 0;
  const Outcome b = radial_adaptive(continued, work, f);
  const Outcome a = radial_adaptive(fresh, fresh_work, f);
  return a.neval > 0 && a.neval == b.neval && a.finest == b.finest && a.abserr == b.abserr;
}

TEST(RadialAdaptive, AContinuationWithoutAPartitionOfItsShapeStartsANewIntegration) {
  Vec work(kLenWrk, 0.0);
  radial_adaptive({3, 3000}, work);
  EXPECT_TRUE(same_as_new({4, 3000, 1}));  // another dimension
}

// The plain method forms a partition of the same shape in its own store; then a
// continuation of this method, its first call, must give what a new integration gives.
bool continuation_first_starts_anew() {
  Vec other(kLenWrk, 0.0), finest(kMoments), abserr(kMoments);
  const int n = 3, numfun = kMoments, minvls = 0, maxvls = 3000, key = 0, restar = 0;
  const int lenwrk = kLenWrk;
  const double lower[3] = {0, 0, 0}, upper[3] = {1, 1, 1}, absreq = 0, relreq = 1e-9;
  int neval, inform;
  adbays_(&n, &numfun, lower, upper, &minvls, &maxvls, normal_moments, &absreq, &relreq, &key,
          &lenwrk, &restar, finest.data(), abserr.data(), &neval, &inform, other.data());
  return same_as_new({3, 3000, 1});
}

// The child process of a thread-safe death test runs this test alone: there the
// continuation is the method's first call.
TEST(RadialAdaptiveDeathTest, AContinuationBeforeAnyCallStartsANewIntegration) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(continuation_first_starts_anew() ? 0 : 1),
              ::testing::ExitedWithCode(0), "");
}

}  // namespace
