// Mixed spherical-radial integration: budgets and paths, the adaptive partition, restarts,
// accuracy on Gaussian integrals and block evaluation.
#include <gtest/gtest.h>

#include <Rinternals.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/host_services.hpp"
#include "driver/driver.hpp"
#include "harness.hpp"
#include "r_embed.hpp"
#include "spherical/mixed.hpp"
#include "velquad.h"

namespace {

using Vec = std::vector<double>;
using velquad::test::r_eval;

void seed(int s) { r_eval("set.seed(" + std::to_string(s) + ")"); }

int evaluations = 0;

// exp(-|x|^2/2) times 1, x1, x1^2, x1 x2 (the last two only when n allows).
void gaussian_moments(const int* n, const double* x, const int* numfun, double* v) {
  ++evaluations;
  double r2 = 0;
  for (int i = 0; i < *n; ++i) r2 += x[i] * x[i];
  const double g = std::exp(-r2 / 2);
  v[0] = g;
  if (*numfun > 1) v[1] = g * (1 + x[0]);
  if (*numfun > 2) v[2] = g * x[0] * x[0];
  if (*numfun > 3) v[3] = g * x[0] * (*n > 1 ? x[1] : 1.0);
}

using velquad::test::Outcome;

// One call with a work store of lenwrk doubles that persists across calls of a test.
Vec store;
Outcome mixed(int n, int numfun, int maxvls, double relreq, int restar, int lenwrk = 200000,
          Outcome previous = {}, velquad::Integrand f = gaussian_moments) {
  if (static_cast<int>(store.size()) < lenwrk) store.resize(lenwrk);
  Outcome r = previous;
  if (r.finest.empty()) r.finest.assign(numfun, -5);
  if (r.abserr.empty()) r.abserr.assign(numfun, -5);
  const double absreq = 0;
  evaluations = 0;
  rndstart_();
  rnrtmx_(&n, &numfun, &maxvls, f, &absreq, &relreq, &restar, r.finest.data(), r.abserr.data(),
          &r.neval, &r.inform, &lenwrk, store.data());
  rndend_();
  return r;
}

long long minimum_budget(int n) {
  const int k = 20 / n;
  const int radord = std::min(k + 3, 7), nsampl = std::min(k + 5, 10);
  return static_cast<long long>(nsampl) * (n + 1) * (4 * radord + 3);
}

TEST(MixedBudget, TooSmallABudgetOrStoreGivesStatusThree) {
  for (int n : {1, 3, 5}) {
    Outcome r = mixed(n, 2, 3 * (n + 1) - 1, 1e-3, 0);
    EXPECT_EQ(r.inform, 3);
    EXPECT_EQ(r.neval, 0);
    EXPECT_EQ(r.finest, Vec(2, 1.0));
    EXPECT_EQ(r.abserr, Vec(2, 1.0));
  }
  // LIMIT = 0: not even one interval fits after the rules' scratch.
  const int n = 3, numfun = 2;
  const int head = n * (n + 3) + 6 * numfun;
  Outcome r = mixed(n, numfun, 100000, 1e-3, 0, head + 2 * numfun + 4);
  EXPECT_EQ(r.inform, 3);
}

TEST(MixedBudget, SmallBudgetsTakeTheSingleTailPath) {
  for (int n : {1, 2, 5}) {
    const int budgets[] = {3 * (n + 1), static_cast<int>(minimum_budget(n)) - 1};
    for (int maxvls : budgets) {
      seed(1);
      Outcome r = mixed(n, 4, maxvls, 1e-12, 0);
      EXPECT_EQ(r.neval, (maxvls / (n + 1)) * (n + 1)) << n << "," << maxvls;
      EXPECT_EQ(evaluations, r.neval);
      EXPECT_EQ(r.inform, 2);  // 1e-12 is out of reach
      const double exact = std::pow(2 * M_PI, n / 2.0);
      // Three samples say little about their own spread; the larger budget must be close.
      if (maxvls > 3 * (n + 1))
        EXPECT_NEAR(r.finest[0], exact, 5 * r.abserr[0]) << n << "," << maxvls;
    }
  }
  // One interval of store: the single tail whatever the budget.
  const int n = 2, numfun = 2;
  const int head = n * (n + 3) + 6 * numfun;
  seed(2);
  Outcome r = mixed(n, numfun, 100000, 1e-12, 0, head + 2 * numfun + 5);
  EXPECT_EQ(r.neval, 100000 / 3 * 3);
  EXPECT_EQ(r.inform, 2);
}

TEST(MixedBudget, InitialPartitionCostsTheMinimumBudget) {
  const int n = 5, numfun = 2;
  const int budget = static_cast<int>(minimum_budget(n));
  EXPECT_EQ(budget, 1674);
  seed(3);
  Outcome r = mixed(n, numfun, budget, 1e-12, 0);
  EXPECT_EQ(r.neval, 1674);
  EXPECT_EQ(evaluations, 1674);
  EXPECT_EQ(r.inform, 1);
}

// The partition itself, run through adonrs with a store of our own.
struct Store {
  int n, numfun, limit;
  Vec work, intval, interr, rlower, rupper, degidx, raderr, spherr;
  int numint = 0;
  Store(int n_, int numfun_, int limit_)
      : n(n_), numfun(numfun_), limit(limit_), work(n_ * (n_ + 3) + 6 * numfun_),
        intval(numfun_ * limit_), interr(numfun_ * limit_), rlower(limit_), rupper(limit_),
        degidx(limit_), raderr(limit_), spherr(limit_) {}
  Outcome run(int maxvls, double relreq, int restar, velquad::Integrand f, int key, int radord,
          int nsampl) {
    Outcome r;
    r.finest.assign(numfun, 0);
    r.abserr.assign(numfun, 0);
    const double absreq = 0;
    evaluations = 0;
    rndstart_();
    adonrs_(&n, &numfun, f, &maxvls, &absreq, &relreq, &key, &radord, &nsampl, &restar,
            r.finest.data(), r.abserr.data(), &r.neval, &r.inform, work.data(), &numint, &limit,
            intval.data(), interr.data(), rlower.data(), rupper.data(), degidx.data(),
            raderr.data(), spherr.data());
    rndend_();
    return r;
  }
};

// A heavy radial tail in one dimension: 1/(1 + x^2)^2, integral pi/2.
void heavy_1d(const int*, const double* x, const int*, double* v) {
  ++evaluations;
  v[0] = 1 / ((1 + x[0] * x[0]) * (1 + x[0] * x[0]));
}

TEST(MixedPartition, ShellsTileTheRadiusAndTheTailMovesOutInSteps) {
  Store s(1, 1, 400);
  seed(4);
  Outcome r = s.run(20000, 1e-7, 0, heavy_1d, 3, 7, 10);
  EXPECT_EQ(evaluations, r.neval);
  EXPECT_LE(r.neval, 20000);
  ASSERT_GE(s.numint, 3);
  // Sum of the intervals is the result; finite intervals tile [0, tail start].
  std::vector<std::pair<double, double>> finite;
  double total = s.intval[0];
  for (int k = 2; k <= s.numint; ++k) {
    finite.push_back({s.rlower[k - 1], s.rupper[k - 1]});
    total += s.intval[k - 1];
  }
  EXPECT_NEAR(r.finest[0], total, 1e-14);
  std::sort(finite.begin(), finite.end());
  EXPECT_EQ(finite.front().first, 0.0);
  for (size_t k = 1; k < finite.size(); ++k) EXPECT_EQ(finite[k].first, finite[k - 1].second);
  EXPECT_EQ(finite.back().second, s.rlower[0]);
  // h = 1 here: the tail starts at 3 and moves out by whole steps.
  EXPECT_GE(s.rlower[0], 3.0);
  EXPECT_EQ(s.rlower[0], std::round(s.rlower[0]));
  EXPECT_GT(s.rlower[0], 3.0);  // the tail dominates such an integrand at first
  EXPECT_NEAR(r.finest[0], M_PI / 2, 5 * r.abserr[0]);
  EXPECT_EQ(r.abserr[0] <= 1e-7 * std::fabs(r.finest[0]), r.inform == 0);
}

// A partition set up by hand: the tail [6, inf) and two shells, with the given errors.
Store crafted(double err2, double err3, double sph2, double sph3, double deg) {
  Store s(2, 1, 10);
  s.numint = 3;
  s.rlower = {6, 0, 3, 0, 0, 0, 0, 0, 0, 0};
  s.rupper = {0, 3, 6, 0, 0, 0, 0, 0, 0, 0};
  s.degidx = {3, deg, deg, 0, 0, 0, 0, 0, 0, 0};
  s.raderr = {0, err2, err3, 0, 0, 0, 0, 0, 0, 0};
  s.spherr = {0, sph2, sph3, 0, 0, 0, 0, 0, 0, 0};
  s.intval = {0.1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
  s.interr = {0, sph2, sph3, 0, 0, 0, 0, 0, 0, 0};
  return s;
}

TEST(MixedRefinement, EqualWeightedErrorsRefineTheLaterInterval) {
  // Rule cost at n = 2, degree 3: 15 points x 10 repetitions x 6 directions = 900.
  Store s = crafted(1, 1, 1, 1, 3);
  seed(13);
  Outcome r = s.run(1800, 0.0, 1, gaussian_moments, 3, 7, 10);
  EXPECT_EQ(r.neval, 1800);
  EXPECT_EQ(r.inform, 1);
  EXPECT_EQ(s.numint, 4);
  EXPECT_EQ(s.rlower[1], 0.0);
  EXPECT_EQ(s.rupper[1], 3.0);  // interval 2 untouched
  EXPECT_EQ(s.rupper[2], 4.5);  // interval 3 bisected
  EXPECT_EQ(s.rlower[3], 4.5);
  EXPECT_EQ(s.rupper[3], 6.0);
  EXPECT_EQ(s.degidx[3], 3.0);
}

TEST(MixedRefinement, SphericalErrorRaisesTheDegreeThenTheRepetitions) {
  // Spherical error ten times the radial one: degree 3 becomes 4 with one repetition set.
  Store s = crafted(0.01, 0, 1, 0, 3);
  seed(14);
  const int cost4 = 15 * 10 * 6;  // degree 4 has 6 directions in the plane
  Outcome r = s.run(cost4, 0.0, 1, gaussian_moments, 3, 7, 10);
  EXPECT_EQ(r.neval, cost4);
  EXPECT_EQ(s.degidx[1], 4.0);
  EXPECT_EQ(s.numint, 3);
  // At the top degree with nothing to compare against (CMP = 0) it takes ten repetitions.
  Store top = crafted(0, 0, 1, 0, 6);
  seed(15);
  const int cost6 = 15 * 10 * 12;
  Outcome t = top.run(10 * cost6 + 5, 0.0, 1, gaussian_moments, 3, 7, 10);
  EXPECT_EQ(t.neval, 10 * cost6);
  EXPECT_EQ(evaluations, 10 * cost6);
  EXPECT_EQ(top.degidx[1], 6.0);
  // The budget caps the repetitions.
  Store capped = crafted(0, 0, 1, 0, 6);
  Outcome c = capped.run(3 * cost6 + 5, 0.0, 1, gaussian_moments, 3, 7, 10);
  EXPECT_EQ(c.neval, 3 * cost6);
}

TEST(MixedRefinement, TailPushNeedsMoreThanTwiceTheRuleCost) {
  // The tail is chosen when its error dominates; a budget of exactly 2 x 900 leaves it alone.
  Store s = crafted(0, 0, 0, 0, 3);
  s.raderr[0] = s.spherr[0] = s.interr[0] = 1;
  seed(16);
  Outcome r = s.run(1800, 0.0, 1, gaussian_moments, 3, 7, 10);
  EXPECT_EQ(r.neval, 0);
  EXPECT_EQ(r.inform, 1);
  EXPECT_EQ(s.rlower[0], 6.0);
  Outcome pushed = s.run(1801, 0.0, 1, gaussian_moments, 3, 7, 10);
  EXPECT_EQ(s.rlower[0], 7.0);  // h = 1 in the plane
  EXPECT_EQ(s.rlower[3], 6.0);
  EXPECT_EQ(s.rupper[3], 7.0);
  EXPECT_EQ(pushed.neval, 3 * 10 + 900);
}

TEST(MixedPartition, FullStoreGivesStatusTwo) {
  Store s(2, 1, 3);
  seed(5);
  Outcome r = s.run(1000000, 1e-12, 0, gaussian_moments, 3, 7, 10);
  EXPECT_EQ(r.inform, 2);
  EXPECT_EQ(s.numint, 3);
  EXPECT_EQ(evaluations, r.neval);
}

TEST(MixedPartition, RestartContinuesTheStoredPartition) {
  Store s(3, 2, 500);
  seed(6);
  Outcome first = s.run(5000, 1e-9, 0, gaussian_moments, 3, 7, 10);
  const int numint = s.numint;
  Outcome second = s.run(20000, 1e-9, 1, gaussian_moments, 3, 7, 10);
  EXPECT_EQ(second.neval, evaluations);  // counted afresh in this call
  EXPECT_GE(s.numint, numint);
  EXPECT_LT(second.abserr[0], first.abserr[0]);
  // A restart that already meets the new tolerance does nothing.
  Outcome third = s.run(20000, 1.0, 1, gaussian_moments, 3, 7, 10);
  EXPECT_EQ(third.neval, 0);
  EXPECT_EQ(third.inform, 0);
  EXPECT_EQ(third.finest, second.finest);
}

TEST(MixedRestart, RetainedCountAllowsContinuationAndZeroStartsAfresh) {
  const int n = 2, numfun = 4;
  const int minbud = static_cast<int>(minimum_budget(n));
  seed(7);
  Outcome first = mixed(n, numfun, 3 * minbud, 1e-9, 0);
  Outcome cont = mixed(n, numfun, 3 * minbud, 1e-9, 1, 200000, first);
  EXPECT_EQ(cont.neval, evaluations);
  // Continuing a partition spends no evaluations on a new initial partition: the errors
  // only improve on the earlier ones.
  EXPECT_LE(cont.abserr[0], first.abserr[0]);
  // After the single-tail path there is no partition: a restart builds one from scratch,
  // whose result does not depend on the earlier call.
  mixed(n, numfun, 3 * (n + 1), 1e-9, 0);
  seed(8);
  Outcome afresh = mixed(n, numfun, minbud, 1e-12, 1);
  seed(8);
  Outcome fresh = mixed(n, numfun, minbud, 1e-12, 0);
  EXPECT_EQ(afresh.finest, fresh.finest);
  EXPECT_EQ(afresh.neval, minbud);
  // A restart with another number of components has no partition of its shape either.
  mixed(n, numfun, 3 * minbud, 1e-9, 0);
  seed(9);
  Outcome other = mixed(n, 2, minbud, 1e-12, 1);
  seed(9);
  Outcome other_fresh = mixed(n, 2, minbud, 1e-12, 0);
  EXPECT_EQ(other.finest, other_fresh.finest);
}

class MixedAccuracy : public ::testing::TestWithParam<int> {};

TEST_P(MixedAccuracy, GaussianMomentsWithinTheirErrors) {
  const int n = GetParam();
  seed(10 + n);
  Outcome r = mixed(n, 4, 60000, 1e-6, 0);
  const double c = std::pow(2 * M_PI, n / 2.0);
  const double exact[4] = {c, c, c, 0.0};
  EXPECT_LE(r.neval, 60000);
  for (int j = 0; j < 4; ++j) {
    EXPECT_NEAR(r.finest[j], exact[j], 5 * r.abserr[j] + 1e-12 * c) << n << "," << j;
    EXPECT_LT(r.abserr[j], 1e-3 * c) << n << "," << j;
  }
}

INSTANTIATE_TEST_SUITE_P(Dimensions, MixedAccuracy, ::testing::Values(1, 2, 3, 5, 8));

TEST(MixedDispatch, StatusTwoIsReportedAsOne) {
  const int pru = 0, method = 20, n = 2, numfun = 2, maxvls = 30, restar = 0;
  const double relreq = 1e-12;
  Vec finest(numfun), abserr(numfun);
  int neval = -1, inform = -1;
  seed(11);
  rndstart_();
  intgrt_(&pru, &method, &n, &numfun, &maxvls, gaussian_moments, &relreq, &restar,
          finest.data(), abserr.data(), &neval, &inform);
  rndend_();
  EXPECT_EQ(neval, 30);
  EXPECT_EQ(inform, 1);
}

TEST(MixedBlocks, SameBitsAsOnePointEvaluation) {
  const int n = 4, numfun = 4, maxvls = 30000, lenwrk = 200000;
  seed(12);
  Outcome one = mixed(n, numfun, maxvls, 1e-8, 0);
  const velquad::BlockIntegrand f = velquad::test::reversed(gaussian_moments, n, numfun);
  Outcome blocks;
  blocks.finest.assign(numfun, 0);
  blocks.abserr.assign(numfun, 0);
  seed(12);
  rndstart_();
  velquad::spherical::rnrtmx(maxvls, f, 0.0, 1e-8, 0, blocks.finest.data(),
                             blocks.abserr.data(), blocks.neval, blocks.inform, lenwrk,
                             store.data());
  rndend_();
  EXPECT_GT(velquad::test::largest_block, 1);
  EXPECT_EQ(blocks.finest, one.finest);
  EXPECT_EQ(blocks.abserr, one.abserr);
  EXPECT_EQ(blocks.neval, one.neval);
}

}  // namespace
