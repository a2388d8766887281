// Stochastic radial-spherical integration: budgets, exact replications, the spherical rules
// at one radius, draw order, accuracy for normal expectations, restarts and blocks.
#include <gtest/gtest.h>

#include <Rinternals.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "common/host_services.hpp"
#include "harness.hpp"
#include "r_embed.hpp"
#include "spherical/stochastic.hpp"
#include "velquad.h"

namespace {

using Vec = std::vector<double>;
using velquad::test::r_eval;

void seed(int s) { r_eval("set.seed(" + std::to_string(s) + ")"); }
// Variables assigned by earlier r_eval calls stay in the interpreter, so this can also read back
// stored draws.
double r_real(const std::string& code) { return Rf_asReal(r_eval(code)); }

// Reset by stochastic() before each run, so it counts the latest run only.
int evaluations = 0;
std::vector<Vec> points;
// Points are copied only while this is set, and stochastic() does not clear the list: a test
// empties it before recording.
bool record = false;

// 1, |x|^2, |x|^4, exp(x1/2 - x2/3) and x1^2 x2^2 (x2 taken as x1 when n = 1).
void moments(const int* n, const double* x, const int* numfun, double* v) {
  ++evaluations;
  if (record) points.emplace_back(x, x + *n);
  double r2 = 0;
  for (int i = 0; i < *n; ++i) r2 += x[i] * x[i];
  const double x2 = *n > 1 ? x[1] : x[0];
  const double all[5] = {1.0, r2, r2 * r2, std::exp(x[0] / 2 - (*n > 1 ? x[1] / 3 : 0.0)),
                         x[0] * x[0] * x2 * x2};
  // A caller that asks for fewer than five functions gets the first numfun of them.
  for (int j = 0; j < *numfun; ++j) v[j] = all[j];
}

using velquad::test::Outcome;

// Runs the integrator once from the current state of the stream. Results with no previous value
// start at 9, so a test can tell that the routine really overwrote them. For restar = 1, previous
// carries the estimate to merge with.
Outcome stochastic(int n, int key, int maxvls, int numfun = 5, double relreq = 1e-3,
                   int restar = 0, Outcome previous = {}) {
  Outcome r = previous;
  if (r.finest.empty()) r.finest.assign(numfun, 9);
  if (r.abserr.empty()) r.abserr.assign(numfun, 9);
  Vec work(n + 6 * numfun + n * (n + 1));
  const double absreq = 0;
  evaluations = 0;
  rndstart_();
  ranrth_(&n, &numfun, &maxvls, moments, &absreq, &relreq, &restar, &key, r.finest.data(),
          r.abserr.data(), &r.neval, &r.inform, work.data());
  rndend_();
  return r;
}

TEST(StochasticBudget, BelowTheMinimumNothingIsEvaluated) {
  for (int n : {1, 3, 6}) {
    seed(1);
    // Key 2 needs three replications of 2(n + 1) points plus one further point, 6n + 7 in all;
    // this budget is one short. For n = 3 the minimum is 25.
    Outcome r = stochastic(n, 2, 6 * n + 6);
    EXPECT_EQ(r.inform, 2);
    EXPECT_EQ(r.neval, 0);
    EXPECT_EQ(evaluations, 0);
    EXPECT_EQ(r.finest, Vec(5, 0.0));
    EXPECT_EQ(r.abserr, Vec(5, -1.0));
    Outcome ok = stochastic(n, 2, 6 * n + 7);
    EXPECT_EQ(ok.neval, 6 * n + 7);
    EXPECT_EQ(evaluations, 6 * n + 7);
  }
  // For n = 4 a replication has 10 points. Budget 1000 holds 99 of them plus the single point,
  // 991; a hundredth would need 1001.
  Outcome r = stochastic(4, 2, 1000);
  EXPECT_EQ(r.neval, 991);
  EXPECT_EQ(evaluations, 991);
  // Other keys: antithetic normal pairs, at least 10.
  Outcome pairs = stochastic(3, 0, 19);
  // 19 points make only 9 pairs. Below, 25 points make 12 pairs and the odd point is left unused.
  EXPECT_EQ(pairs.inform, 2);
  Outcome pairs_ok = stochastic(3, 0, 25);
  EXPECT_EQ(pairs_ok.neval, 24);
}

TEST(StochasticBudget, ReplicationCountsOfTheHigherKeys) {
  const int expected[2][6] = {{12, 12, 28, 2 * 5 * 6, 2 * 6 * 7, 2 * 7 * 8},
                              {8, 36, 76, 140, 244, (6 * 14 + 6) * 14 / 3}};
  for (int key : {3, 4})
    for (int n = 1; n <= 6; ++n) {
      const int e = velquad::spherical::replication_points(n, key);
      // The first column of the table, for n = 1, is not compared; there the count only sets the
      // budgets below.
      if (n > 1) EXPECT_EQ(e, expected[key - 3][n - 1]) << key << "," << n;
      seed(2);
      // Keys 3 and 4 need two replications and one further point, so 2e falls one short.
      Outcome small = stochastic(n, key, 2 * e);
      EXPECT_EQ(small.inform, 2);
      Outcome two = stochastic(n, key, 2 * e + 1);
      EXPECT_EQ(two.neval, 2 * e + 1);
      EXPECT_EQ(evaluations, 2 * e + 1);
      Outcome many = stochastic(n, key, 7 * e + 5);
      // Seven replications fit and the four spare points are not spent. With e = 76 the budget is
      // 537 and 533 points are used.
      EXPECT_EQ(many.neval, 7 * e + 1);
    }
}

TEST(StochasticRules, ReplicationsAreExactForTheRadialMoments) {
  // Constant for keys 2..4, |x|^2 for keys 2..4, |x|^4 for keys 3 and 4: every replication
  // gives E 1 = 1, E|Z|^2 = n, E|Z|^4 = n (n + 2).
  for (int key : {2, 3, 4})
    for (int n : {1, 2, 3, 5, 8}) {
      seed(3);
      Outcome r = stochastic(n, key, 3000);
      EXPECT_NEAR(r.finest[0], 1.0, 1e-13) << key << "," << n;
      EXPECT_NEAR(r.finest[1], n, 1e-12 * n) << key << "," << n;
      // If every replication hits the exact value, the replications agree, so the reported error
      // also falls to rounding level.
      EXPECT_LT(r.abserr[0], 1e-13);
      EXPECT_LT(r.abserr[1], 1e-12 * n);
      if (key >= 3) {
        EXPECT_NEAR(r.finest[2], n * (n + 2.0), 1e-11 * n * n) << key << "," << n;
        EXPECT_LT(r.abserr[2], 1e-11 * n * n) << key << "," << n;
      }
    }
}

struct Monomial {
  std::array<int, 3> a;
};
// Exponents for the callback, which has no argument for user data; a test fills it before the rule
// is called.
std::vector<Monomial> active;
void monomials(const int* n, const double* x, const int* numfun, double* v) {
  for (int j = 0; j < *numfun; ++j) {
    double p = 1;
    for (int i = 0; i < 3 && i < *n; ++i) p *= std::pow(x[i], active[j].a[i]);
    v[j] = p;
  }
}

// Mean over the unit sphere: x1^4 x2^2 in three dimensions gives 3 / (3 * 5 * 7) = 1/35, and any
// odd exponent gives 0.
double sphere_mean(const std::array<int, 3>& a, int n) {
  int d = 0;
  double num = 1;
  for (int e : a) {
    if (e % 2) return 0;
    for (int j = e - 1; j > 1; j -= 2) num *= j;
    d += e;
  }
  double den = 1;
  for (int k = 0; k < d / 2; ++k) den *= n + 2 * k;
  return num / den;
}

TEST(StochasticRules, SphericalRuleAtOneRadiusIsExactToItsDegree) {
  for (int n = 2; n <= 7; ++n)
    for (int key : {2, 3, 4}) {
      const int degree = key == 2 ? (n == 2 ? 5 : 3) : key == 3 ? 5 : 7;
      const int vars = std::min(n, 3);
      active.clear();
      for (int a = 0; a <= degree; ++a)
        for (int b = 0; b <= (vars > 1 ? degree - a : 0); ++b)
          for (int c = 0; c <= (vars > 2 ? degree - a - b : 0); ++c) active.push_back({{a, b, c}});
      const int numfun = static_cast<int>(active.size());
      Vec dirmat(n * (n + 1)), z(n), sphval(numfun), point(n), funval(numfun);
      seed(4);
      rndstart_();
      rnsimp_(&n, dirmat.data(), z.data());
      rndend_();
      const double radius = 1.7;
      rnsrul_(&key, &n, &numfun, monomials, &radius, dirmat.data(), point.data(), funval.data(),
              sphval.data());
      for (int j = 0; j < numfun; ++j) {
        const auto& a = active[j].a;
        // The rule returns the plain mean at this radius with no radial weight, so a monomial of
        // degree d scales by 1.7^d. For x1^2 and n = 3 that is 2.89 / 3.
        const double scale = std::pow(radius, a[0] + a[1] + a[2]);
        EXPECT_NEAR(sphval[j], scale * sphere_mean(a, n), 1e-12 * scale)
            << "n=" << n << " key=" << key << " alpha=" << a[0] << a[1] << a[2];
      }
    }
}

TEST(StochasticDraws, GammaThenBetaAndSimplexInTheirOrder) {
  // Key 2: the radius of replication i is sqrt(2 G_i), G_i the gamma deviate drawn before
  // the n(n+1)/2 - 1 normals of its simplex.
  const int n = 3, key = 2, maxvls = 6 * n + 7;
  seed(5);
  // The same deviates drawn by R itself: one gamma and 3 * 4 / 2 - 1 = 5 normals per replication.
  // The extra uniform marks where the stream must stand afterwards.
  r_eval("g <- numeric(3); for (i in 1:3) { g[i] <- rgamma(1, 2.5); rnorm(5) }; u <- runif(1)");
  seed(5);
  points.clear();
  record = true;
  stochastic(n, key, maxvls, 1);
  record = false;
  // An assertion, since the indexing below relies on this count: one leading point, then three
  // replications of 8.
  ASSERT_EQ(points.size(), 1u + 3 * 8);
  for (int i = 0; i < 3; ++i) {
    const Vec& x = points[1 + 8 * i];
    double r2 = 0;
    for (double c : x) r2 += c * c;
    EXPECT_NEAR(r2, 2 * r_real("g[" + std::to_string(i + 1) + "]"), 1e-12) << i;
  }
  // The stream continues exactly where R's draws above left it.
  seed(5);
  stochastic(n, key, maxvls, 1);
  // Equal only if the run took exactly as many deviates as the R code, neither more nor fewer.
  EXPECT_EQ(r_real("runif(1)"), r_real("u"));
  // Key 3: the beta deviate comes before the gamma deviate.
  seed(6);
  r_eval("b <- rbeta(1, 5, 1.5); g <- rgamma(1, 6.5)");
  seed(6);
  points.clear();
  record = true;
  stochastic(n, 3, 2 * 28 + 1, 1);
  record = false;
  // The radius r is split into r sin(theta / 2) and r cos(theta / 2), whose squares add up to r^2.
  // The first 14 of the 28 points lie on the first radius and the other 14 on the second.
  const double r = std::sqrt(2 * r_real("g")), theta = std::asin(r_real("b"));
  double r2 = 0;
  for (double c : points[1]) r2 += c * c;
  EXPECT_NEAR(std::sqrt(r2), r * std::sin(theta / 2), 1e-12);  // R2 first
  r2 = 0;
  for (double c : points[1 + 14]) r2 += c * c;
  EXPECT_NEAR(std::sqrt(r2), r * std::cos(theta / 2), 1e-12);
}

class StochasticAccuracy : public ::testing::TestWithParam<int> {};

TEST_P(StochasticAccuracy, NormalExpectationsWithinTheirErrors) {
  const int key = GetParam();
  for (int n : {1, 2, 4}) {
    seed(7 + n);
    Outcome r = stochastic(n, key, 20000);
    // For independent normals E exp(Z1/2 - Z2/3) = exp((1/4 + 1/9) / 2), about 1.198; in one
    // dimension only exp(1/8) remains.
    const double e3 = n > 1 ? std::exp((0.25 + 1.0 / 9) / 2) : std::exp(0.125);
    // E Z1^2 Z2^2 = 1, but with n = 1 the function becomes Z^4, whose mean is 3.
    const double e4 = n > 1 ? 1.0 : 3.0;
    EXPECT_NEAR(r.finest[3], e3, 5 * r.abserr[3]) << key << "," << n;
    // The small constant is for rules that integrate this degree 4 function exactly, where the
    // reported error is itself only rounding.
    EXPECT_NEAR(r.finest[4], e4, 5 * r.abserr[4] + 1e-12) << key << "," << n;
    // Without this bound, a run reporting very large errors would pass the two checks above.
    EXPECT_LT(r.abserr[3], 0.01 * e3);
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, StochasticAccuracy, ::testing::Values(0, 2, 3, 4));

TEST(StochasticRestart, MergesWithThePreviousResult) {
  seed(9);
  Outcome first = stochastic(3, 2, 2000);
  Outcome second = stochastic(3, 2, 2000);
  seed(9);
  // Discarded: it moves the stream to where the second run began, so the fresh part of the merged
  // run equals second.
  stochastic(3, 2, 2000);
  Outcome merged = stochastic(3, 2, 2000, 5, 1e-3, 1, first);
  const int j = 3;
  const double v = second.abserr[j] * second.abserr[j];
  // g is the weight of the new estimate, the inverse of its variance relative to the sum of both
  // inverses; equal errors give 1/2.
  const double g = 1 / (v / (first.abserr[j] * first.abserr[j]) + 1);
  EXPECT_DOUBLE_EQ(merged.finest[j], first.finest[j] + g * (second.finest[j] - first.finest[j]));
  EXPECT_DOUBLE_EQ(merged.abserr[j], std::sqrt(g * v));
  // A previous error of zero (or below) marks no usable estimate: the new one replaces it.
  Outcome exact = first;
  // This differs from the shell rule's merge, where an old error of zero keeps the old value.
  exact.abserr.assign(5, 0.0);
  seed(9);
  stochastic(3, 2, 2000);
  Outcome replaced = stochastic(3, 2, 2000, 5, 1e-3, 1, exact);
  EXPECT_EQ(replaced.finest[j], second.finest[j]);
  EXPECT_EQ(replaced.abserr[j], second.abserr[j]);
  // Too small a budget leaves the previous result as it was.
  Outcome kept = stochastic(3, 2, 5, 5, 1e-3, 1, first);
  EXPECT_EQ(kept.inform, 2);
  EXPECT_EQ(kept.finest, first.finest);
}

TEST(StochasticBlocks, ReplicationsSpanningBlocksGiveTheSameBits) {
  // Key 4 in 20 dimensions: a replication has 7924 points, several blocks.
  for (int key : {2, 4}) {
    const int n = 20, numfun = 4;
    // Key 4 gets the minimum of two replications, 2 * 7924 + 1 = 15849 points; key 2 has small
    // replications, so it takes 60 of them to fill blocks.
    const int maxvls = (key == 2 ? 60 : 2) * velquad::spherical::replication_points(n, key) + 1;
    seed(10);
    Outcome one = stochastic(n, key, maxvls, numfun);
    const velquad::BlockIntegrand f = velquad::test::reversed(moments, n, numfun);
    Outcome blocks;
    blocks.finest.assign(numfun, 0);
    blocks.abserr.assign(numfun, 0);
    Vec work(n + 6 * numfun + n * (n + 1));
    seed(10);
    rndstart_();
    velquad::spherical::ranrth(maxvls, f, 0.0, 1e-3, 0, key, blocks.finest.data(),
                               blocks.abserr.data(), blocks.neval, blocks.inform, work.data());
    rndend_();
    // Shows that full blocks did occur, without which the comparison below would prove little.
    EXPECT_EQ(velquad::test::largest_block, velquad::kMaxBlock);
    EXPECT_EQ(blocks.finest, one.finest) << key;
    EXPECT_EQ(blocks.abserr, one.abserr) << key;
    EXPECT_EQ(blocks.neval, one.neval);
  }
}

}  // namespace
