// Antithetic crude Monte Carlo: accuracy against exact integrals, sampling, budget, merge.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <Rinternals.h>

#include "common/host_services.hpp"
#include "common/types.hpp"
#include "harness.hpp"
#include "r_embed.hpp"
#include "velquad.h"

namespace {

using Vec = std::vector<double>;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Passed as a seed, this skips set.seed, so the run goes on from where R's stream stands.
constexpr int kContinueStream = -1;

// The integrand of the current test, and a log of the points it was called at.
using ValueFn = void (*)(const double* x, double* values);
// The integrand callback has no argument for user data, so the current function and the log live
// at file level. Both must be set up before each integration.
ValueFn active_values = nullptr;
std::vector<Vec> points;

void recording_integrand(const int* n, const double* x, const int* /*numfun*/, double* v) {
  // Copies the n coordinates, since the pointer is only known to be good during the call.
  points.emplace_back(x, x + *n);
  active_values(x, v);
}

// An axis-parallel box; lower and upper must have the same length, which is the dimension. For
// kBox3 the volume is 1 * 3 * 1 = 3.
struct Box {
  Vec lower, upper;
  int n() const { return static_cast<int>(lower.size()); }
  double volume() const {
    double v = 1;
    for (int i = 0; i < n(); ++i) v *= upper[i] - lower[i];
    return v;
  }
};

const Box kUnit2{{0, 0}, {1, 1}};
const Box kBox3{{0, -1, 0.5}, {1, 2, 1.5}};

using velquad::test::Outcome;

// The tests fill this by position, so the order of the fields matters: {300, 0, 0.01, 1, {7.5},
// {0.5}} is a budget of 300, relreq 0.01 and a restart from 7.5 with error 0.5.
struct Request {
  int maxvls;
  double absreq = 0;
  double relreq = 0;
  int restar = 0;
  Vec finest = {};  // previous results on a restart
  Vec abserr = {};
};

void seed_rng(int seed) {
  if (seed != kContinueStream) velquad::test::r_eval("set.seed(" + std::to_string(seed) + ")");
}

// Makes one complete vcrude_ call and leaves its points in the log. Without previous results the
// outputs start at 99, so a value that was not written stands out. The seed is set before
// rndstart_, and after rndend_ R's own runif continues the same stream, which the draw-counting
// tests rely on.
Outcome crude(const Box& box, int numfun, ValueFn values, const Request& req, int seed) {
  active_values = values;
  points.clear();
  Outcome r;
  r.finest = req.finest.empty() ? Vec(numfun, 99.0) : req.finest;
  r.abserr = req.abserr.empty() ? Vec(numfun, 99.0) : req.abserr;
  // The work area is four slots per component plus one point of n coordinates.
  Vec work(4 * numfun + box.n());
  const int n = box.n();
  seed_rng(seed);
  rndstart_();
  vcrude_(&n, &numfun, box.lower.data(), box.upper.data(), &req.maxvls, recording_integrand,
          &req.absreq, &req.relreq, &req.restar, r.finest.data(), r.abserr.data(), &r.neval,
          &r.inform, work.data());
  rndend_();
  return r;
}

// The first count uniforms of R's stream after set.seed(seed).
Vec uniforms(int seed, int count) {
  SEXP u = velquad::test::r_eval("set.seed(" + std::to_string(seed) + "); runif(" +
                                 std::to_string(count) + ")");
  // Copies the values out of R's memory, so that they outlive later evaluations.
  return Vec(REAL(u), REAL(u) + count);
}

// Takes one number from R's stream and so advances it. Called right after a run, it tells how many
// uniforms the run consumed.
double next_uniform() { return Rf_asReal(velquad::test::r_eval("runif(1)")); }

// Box kBox3 with exact integrals: volume 3, 0.75, (e - 1)(e^2 - 1/e), 1.
void smooth4(const double* x, double* v) {
  v[0] = 1;
  v[1] = x[0] * x[1] * x[2];
  v[2] = std::exp(x[0] + x[1]);
  v[3] = x[0] * x[0];
}
// The second is 1/2 * 3/2 * 1 = 0.75, one factor per coordinate; the last is 1/3 * 3 * 1 = 1.
const Vec kSmooth4Exact = {3.0, 0.75, (M_E - 1) * (M_E * M_E - 1 / M_E), 1.0};

void exp_sum(const double* x, double* v) { v[0] = std::exp(x[0] + x[1]); }
const double kExpSumExact = (M_E - 1) * (M_E - 1);

void constant(const double*, double* v) { v[0] = 2.5; }

TEST(CrudeAccuracy, ExactIntegralsWithinFewStandardErrors) {
  Outcome r = crude(kBox3, 4, smooth4, {20000}, 42);
  EXPECT_EQ(r.neval, 20000);
  // The constant component has the same value in every pair, so its estimate is the volume itself
  // and its spread is exactly 0.
  EXPECT_EQ(r.finest[0], 3.0);
  EXPECT_EQ(r.abserr[0], 0.0);
  for (int k = 1; k < 4; ++k) {
    EXPECT_GT(r.abserr[k], 0.0) << k;
    EXPECT_LT(r.abserr[k], 0.05 * std::fabs(kSmooth4Exact[k])) << k;  // 10^4 pairs
    EXPECT_NEAR(r.finest[k], kSmooth4Exact[k], 4 * r.abserr[k]) << k;
  }
}

TEST(CrudeAccuracy, ErrorEstimateIsTheStandardErrorOfTheMean) {
  // Over many independent runs the true error falls within 2 SE about 95% of the time and
  // within SE/2 about 38% of the time; a variance or an unscaled spread would miss both.
  constexpr int kRuns = 400;
  int within_two = 0, within_half = 0;
  // Seeded once, before the loop. Reseeding in each run would repeat one sample 400 times instead
  // of giving independent ones.
  seed_rng(42);
  for (int run = 0; run < kRuns; ++run) {
    Outcome r = crude(kUnit2, 1, exp_sum, {100}, kContinueStream);
    double err = std::fabs(r.finest[0] - kExpSumExact);
    within_two += err <= 2 * r.abserr[0];
    within_half += err <= 0.5 * r.abserr[0];
  }
  // The bands are wide enough for chance: 352 to 398 of the 400 runs within two errors, and 112 to
  // 196 within half an error.
  EXPECT_GE(within_two, 0.88 * kRuns);
  EXPECT_LE(within_two, 0.995 * kRuns);
  EXPECT_GE(within_half, 0.28 * kRuns);
  EXPECT_LE(within_half, 0.49 * kRuns);
}

// Values whose pair means differ irregularly, over a box that is not the unit cube.
void irregular2(const double* x, double* v) {
  v[0] = x[0] * x[1] + x[0] * x[0];
  v[1] = std::sin(3 * x[0]) - x[1];
}
const Box kOffBox{{1, -2}, {3, 0}};

TEST(CrudeSampling, DrawsCoordinateFirstAndReflectsThroughCentre) {
  const int pairs = 6;
  // Two coordinates for each of six pairs take 12 uniforms; the 13th is kept to check where the
  // stream stands afterwards.
  const Vec u = uniforms(42, kOffBox.n() * pairs + 1);
  crude(kOffBox, 2, irregular2, {2 * pairs}, 42);
  ASSERT_EQ(points.size(), static_cast<size_t>(2 * pairs));
  for (int j = 0; j < pairs; ++j)
    for (int i = 0; i < kOffBox.n(); ++i) {
      const double lo = kOffBox.lower[i], hi = kOffBox.upper[i];
      // Even entries of the log are the drawn points and odd entries their reflections. A pair
      // sums to lo + hi in each coordinate, here 1 + 3 = 4 and -2 + 0 = -2.
      const double drawn = points[2 * j][i], reflected = points[2 * j + 1][i];
      EXPECT_NEAR(drawn, lo + u[kOffBox.n() * j + i] * (hi - lo), 1e-14) << j << "," << i;
      EXPECT_NEAR(drawn + reflected, lo + hi, 1e-14) << j << "," << i;
    }
  // Exactly N draws per pair: the stream continues with the next uniform.
  EXPECT_EQ(next_uniform(), u.back());
}

TEST(CrudeSampling, MeansAndVariancesOfPairValues) {
  // The budget is odd, 21, so one evaluation is left unused and ten pairs are made.
  const int pairs = 10, n = 2, numfun = 2, maxvls = 2 * pairs + 1;
  Vec finest(numfun), varest(numfun), f1(numfun), f2(numfun), x(n);
  int neval = -1;
  active_values = irregular2;
  points.clear();
  seed_rng(7);
  rndstart_();
  // Calls the sampling routine beneath the merge and the accuracy test. It returns the variance of
  // the mean, not its square root.
  vcrudr_(&n, &numfun, kOffBox.lower.data(), kOffBox.upper.data(), &maxvls, recording_integrand,
          finest.data(), varest.data(), &neval, f1.data(), f2.data(), x.data());
  rndend_();
  EXPECT_EQ(neval, 2 * pairs);
  ASSERT_EQ(points.size(), static_cast<size_t>(2 * pairs));
  for (int k = 0; k < numfun; ++k) {
    Vec pair_values;
    for (int j = 0; j < pairs; ++j) {
      double a[2], b[2];
      irregular2(points[2 * j].data(), a);
      irregular2(points[2 * j + 1].data(), b);
      // A pair counts as one observation: the mean of its two values times the volume, here 2 * 2
      // = 4. The two points are dependent, so treating them as separate observations would give a
      // wrong variance.
      pair_values.push_back(kOffBox.volume() * (a[k] + b[k]) / 2);
    }
    double mean = 0, ss = 0;
    for (double v : pair_values) mean += v / pairs;
    for (double v : pair_values) ss += (v - mean) * (v - mean);
    EXPECT_NEAR(finest[k], mean, 1e-13 * std::fabs(mean) + 1e-15) << k;
    // ss / 9 is the sample variance of the ten pair values, and dividing by 10 turns it into the
    // variance of their mean.
    EXPECT_NEAR(varest[k], ss / (pairs - 1) / pairs, 1e-12 * varest[k]) << k;
  }
}

void signed_pair(const double* x, double* v) {
  // On the unit square this lies in [-2, -1] and the next component in [5, 6], so the signs of the
  // estimates are known whatever is drawn.
  v[0] = x[0] - 2.0;
  v[1] = x[0] + 5.0;
}

class CrudeOnePair : public ::testing::TestWithParam<int> {};

// A single pair has no spread to measure, so the size of the estimate serves as its error. The
// negative component shows that the absolute value is taken.
TEST_P(CrudeOnePair, ErrorEqualsMagnitudeOfEstimate) {
  Outcome r = crude(kUnit2, 2, signed_pair, {GetParam()}, 42);
  EXPECT_EQ(r.neval, 2);
  EXPECT_LT(r.finest[0], 0.0);
  EXPECT_GT(r.finest[1], 0.0);
  for (int k = 0; k < 2; ++k) EXPECT_DOUBLE_EQ(r.abserr[k], std::fabs(r.finest[k])) << k;
}

INSTANTIATE_TEST_SUITE_P(CrudeOnePairBudgets, CrudeOnePair, ::testing::Values(2, 3));

class CrudeBudget : public ::testing::TestWithParam<int> {};

TEST_P(CrudeBudget, SpendsBudgetRoundedDownToEven) {
  // A budget of 7 gives 6 evaluations, that is 3 pairs, which use 9 uniforms; the tenth must come
  // next. A budget of 1 gives no pair, and the first uniform is still there.
  const int maxvls = GetParam(), used = maxvls - maxvls % 2;
  const Vec u = uniforms(3, kBox3.n() * (used / 2) + 1);
  Outcome r = crude(kBox3, 4, smooth4, {maxvls}, 3);
  EXPECT_EQ(r.neval, used);
  EXPECT_EQ(points.size(), static_cast<size_t>(used));
  EXPECT_EQ(next_uniform(), u.back());
}

INSTANTIATE_TEST_SUITE_P(CrudeBudgets, CrudeBudget, ::testing::Values(1, 2, 3, 4, 7, 100, 101));

TEST(CrudeBudgetEdge, MaxvlsOneTakesNoSampleAndMeetsZeroTolerance) {
  Outcome r = crude(kBox3, 4, smooth4, {1}, 42);
  // With no sample the estimate and error are set to 0, replacing the 99s, and an error of 0 meets
  // the default request of 0.
  EXPECT_EQ(r.neval, 0);
  EXPECT_EQ(r.inform, 0);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(r.finest[k], 0.0);
    EXPECT_EQ(r.abserr[k], 0.0);
  }
}

TEST(CrudeIntegrands, ConstantOverUnitCubeIsExactWithZeroError) {
  const Box cube4{{0, 0, 0, 0}, {1, 1, 1, 1}};
  Outcome r = crude(cube4, 1, constant, {10}, 42);
  EXPECT_EQ(r.finest[0], 2.5);
  EXPECT_EQ(r.abserr[0], 0.0);
  EXPECT_EQ(r.inform, 0);  // an error equal to the tolerance 0 meets it
}

void odd_about_centre(const double* x, double* v) {
  // Such a component changes sign under reflection, so the two values of each pair cancel up to
  // rounding, wherever the point falls.
  v[0] = x[0] - 0.5;  // centre of [0, 1]
  v[1] = x[1] - 1.5;  // centre of [-1, 4]
}

TEST(CrudeIntegrands, OddAboutCentreGivesZero) {
  const Box box{{0, -1}, {1, 4}};
  Outcome r = crude(box, 2, odd_about_centre, {200}, 42);
  for (int k = 0; k < 2; ++k) {
    EXPECT_NEAR(r.finest[k], 0.0, 1e-14) << k;
    EXPECT_LE(r.abserr[k], 1e-14) << k;
  }
}

TEST(CrudeReproducibility, SameSeedSameResultsOtherSeedDifferent) {
  Outcome a = crude(kBox3, 4, smooth4, {500}, 11);
  Outcome b = crude(kBox3, 4, smooth4, {500}, 11);
  Outcome c = crude(kBox3, 4, smooth4, {500}, 12);
  EXPECT_EQ(a.finest, b.finest);
  EXPECT_EQ(a.abserr, b.abserr);
  // Component 2 is compared because it varies with the sample; component 0 is constant and would
  // agree for any seed.
  EXPECT_NE(a.finest[2], c.finest[2]);
}

// A restart with the same seed redraws the fresh run's sample, so its new estimate and
// error are known: (f1, e1). The merge must then be the inverse-variance combination.
class CrudeRestartWeights : public ::testing::TestWithParam<double> {};

TEST_P(CrudeRestartWeights, InverseVarianceCombination) {
  const double ratio = GetParam();  // previous error / new error
  Outcome fresh = crude(kUnit2, 1, exp_sum, {300}, 5);
  const double f1 = fresh.finest[0], e1 = fresh.abserr[0];
  // The previous estimate is put three errors away, so that a wrong weight shows. For ratio 2 the
  // weights are 1 to 4, giving f1 + 0.6 * e1 with an error of about 0.894 * e1.
  const double fo = f1 + 3 * e1, eo = ratio * e1;
  Outcome r = crude(kUnit2, 1, exp_sum, {300, 0, 0, 1, {fo}, {eo}}, 5);
  const double wo = 1 / (eo * eo), w1 = 1 / (e1 * e1);
  EXPECT_NEAR(r.finest[0], (wo * fo + w1 * f1) / (wo + w1), 1e-13 * std::fabs(f1));
  EXPECT_NEAR(r.abserr[0], 1 / std::sqrt(wo + w1), 1e-13 * e1);
  // The count covers this call only, not the run being continued.
  EXPECT_EQ(r.neval, 300);
}

INSTANTIATE_TEST_SUITE_P(CrudeRestartRatios, CrudeRestartWeights,
                         ::testing::Values(1.0, 2.0, 0.25, 10.0));

TEST(CrudeRestart, EqualErrorsAverageWithErrorOverRootTwo) {
  Outcome fresh = crude(kUnit2, 1, exp_sum, {300}, 5);
  // Two errors below the new estimate, so the equally weighted result lies one error below it.
  const double fo = fresh.finest[0] - 2 * fresh.abserr[0];
  Outcome r = crude(kUnit2, 1, exp_sum, {300, 0, 0, 1, {fo}, {fresh.abserr[0]}}, 5);
  EXPECT_NEAR(r.finest[0], (fo + fresh.finest[0]) / 2, 1e-15);
  EXPECT_NEAR(r.abserr[0], fresh.abserr[0] / std::sqrt(2.0), 1e-16);
}

struct ExactPreviousCase {
  const char* name;
  double previous_error;
};

class CrudeRestartExactPrevious : public ::testing::TestWithParam<ExactPreviousCase> {};

TEST_P(CrudeRestartExactPrevious, PreviousEstimateStandsWithZeroError) {
  // An error of zero or less marks the previous estimate as exact. 7.5 is far from the true 2.95,
  // so any mixing with the new sample would be visible.
  Outcome r = crude(kUnit2, 1, exp_sum, {300, 0, 0, 1, {7.5}, {GetParam().previous_error}}, 5);
  EXPECT_EQ(r.finest[0], 7.5);
  EXPECT_EQ(r.abserr[0], 0.0);
}

INSTANTIATE_TEST_SUITE_P(CrudeRestartPrevious, CrudeRestartExactPrevious,
                         ::testing::Values(ExactPreviousCase{"zero", 0.0},
                                           ExactPreviousCase{"negative", -1.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A previous error that is not a number vouches for nothing: it must not turn into an exact
// previous estimate (error 0, which would pass any accuracy test). The new estimate stands
// with a NaN error, and the request is not met.
TEST(CrudeRestart, NotANumberPreviousErrorLeavesTheErrorNotANumber) {
  Outcome fresh = crude(kUnit2, 1, exp_sum, {300}, 5);
  // The request is as loose as the estimate itself (relreq 1), so only the NaN error can make it
  // fail.
  Outcome r = crude(kUnit2, 1, exp_sum, {300, 0, 1, 1, {7.5}, {kNaN}}, 5);
  EXPECT_EQ(r.finest[0], fresh.finest[0]);
  EXPECT_TRUE(std::isnan(r.abserr[0]));
  EXPECT_EQ(r.inform, 1);
}

TEST(CrudeRestart, AContinuationWithoutSamplesKeepsThePreviousResults) {
  // Neither budget pays for a pair. A merge with the empty sample's zero error would wrongly count
  // it as exact, so the previous results have to pass through unchanged.
  for (int budget : {0, 1}) {
    Outcome r = crude(kUnit2, 1, exp_sum, {budget, 0, 0.01, 1, {7.5}, {0.5}}, 5);
    EXPECT_EQ(r.neval, 0);
    EXPECT_EQ(r.finest[0], 7.5) << budget;
    EXPECT_EQ(r.abserr[0], 0.5) << budget;
    EXPECT_EQ(r.inform, 1) << budget;  // 0.5 > 0.01 * 7.5
  }
}

TEST(CrudeRestart, ExactNewEstimateReplacesPrevious) {
  // A new error of 0 wins even over a previous error of 0, so the order of the two exactness tests
  // matters.
  for (double previous_error : {0.0, 0.3}) {
    Outcome r = crude(kUnit2, 1, constant, {300, 0, 0, 1, {7.5}, {previous_error}}, 5);
    EXPECT_EQ(r.finest[0], 2.5) << previous_error;
    EXPECT_EQ(r.abserr[0], 0.0) << previous_error;
  }
}

void constant_and_nan(const double*, double* v) {
  v[0] = 1.0;
  v[1] = kNaN;
}

// Accuracy that cannot be shown is not reached: a NaN error misses every tolerance.
TEST(CrudeInform, NotANumberErrorSetsInform) {
  // The first component is exact and meets the zero request, so inform = 1 can only come from the
  // NaN.
  Outcome r = crude(kUnit2, 2, constant_and_nan, {50}, 42);
  EXPECT_TRUE(std::isnan(r.abserr[1]));
  EXPECT_EQ(r.inform, 1);
}

struct ToleranceCase {
  const char* name;
  double absreq, relreq;
  int inform;
};

class CrudeTolerance : public ::testing::TestWithParam<ToleranceCase> {};

// exp_sum with 200 points has a relative error of about 1%.
TEST_P(CrudeTolerance, InformReportsMissedTolerance) {
  const ToleranceCase& c = GetParam();
  Outcome r = crude(kUnit2, 1, exp_sum, {200, c.absreq, c.relreq}, 42);
  // These two bounds fix the verdict of each case: the error is well above a relative request of
  // 1e-6 and well below one of 0.5.
  ASSERT_GT(r.abserr[0], 1e-4 * r.finest[0]);
  ASSERT_LT(r.abserr[0], 0.2 * r.finest[0]);
  EXPECT_EQ(r.inform, c.inform);
}

// Meeting either tolerance is enough: an absolute request of 10 passes although 1e-6 relative is
// missed. A NaN absolute request neither passes nor fails a component, leaving the relative one to
// decide.
INSTANTIATE_TEST_SUITE_P(
    CrudeTolerances, CrudeTolerance,
    ::testing::Values(ToleranceCase{"zero_request", 0, 0, 1},
                      ToleranceCase{"loose_relative", 0, 0.5, 0},
                      ToleranceCase{"tight_relative", 0, 1e-6, 1},
                      ToleranceCase{"loose_absolute", 10, 1e-6, 0},
                      ToleranceCase{"nan_absolute_loose_relative", kNaN, 0.5, 0},
                      ToleranceCase{"nan_absolute_tight_relative", kNaN, 1e-6, 1}),
    [](const auto& info) { return std::string(info.param.name); });

void varying_then_exact(const double* x, double* v) {
  v[0] = std::exp(x[0] + x[1]);
  v[1] = 2.5;
}

TEST(CrudeInform, OneMissedComponentSetsInformWhateverFollows) {
  // The failing component comes first, so a flag overwritten by each later component would end at
  // 0 here.
  Outcome r = crude(kUnit2, 2, varying_then_exact, {200, 0, 1e-9}, 42);
  EXPECT_GT(r.abserr[0], 0.0);
  EXPECT_EQ(r.abserr[1], 0.0);
  EXPECT_EQ(r.inform, 1);
}

TEST(CrudeWork, StaysInItsAreaAndKeepsPreviousSlotsOnFreshStart) {
  // used is 4 * 4 + 3 = 19; the eight slots beyond it are guards filled with 1234.5.
  const int n = kBox3.n(), numfun = 4, maxvls = 40, used = 4 * numfun + n;
  for (int restar : {0, 1}) {
    Vec work(used + 8, 1234.5), finest(numfun, 0.5), abserr(numfun, 0.1);
    int neval, inform;
    const double absreq = 0, relreq = 0;
    active_values = smooth4;
    seed_rng(42);
    rndstart_();
    vcrude_(&n, &numfun, kBox3.lower.data(), kBox3.upper.data(), &maxvls, recording_integrand,
            &absreq, &relreq, &restar, finest.data(), abserr.data(), &neval, &inform, work.data());
    rndend_();
    for (int k = used; k < used + 8; ++k) EXPECT_EQ(work[k], 1234.5) << restar << " " << k;
    if (restar == 0) {
      // The first 2 * numfun slots are for the previous estimates and errors, which a fresh start
      // does not have, so they must keep their fill.
      for (int k = 0; k < 2 * numfun; ++k) EXPECT_EQ(work[k], 1234.5) << k;
    }
  }
}

}  // namespace
