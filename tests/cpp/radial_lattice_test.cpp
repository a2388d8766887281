// Lattice rules through the radial transformation: one shifted rule (exact for constants,
// antithetic, unbiased over shifts), stages and lattice start, a retained lattice index and
// shift count of its own, normal integrals with exact answers.
#include <gtest/gtest.h>

#include <Rinternals.h>

#include <cmath>
#include <cstdlib>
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

struct Run {
  int n;
  int maxvls;
  int restar = 0;
  int minvls = 0;
  double relreq = 1e-9;
};

Outcome radial_lattice(const Run& run, velquad::Integrand f = normal_moments) {
  Outcome r;
  const int numfun = kMoments;
  r.finest.assign(numfun, 99.0);
  r.abserr.assign(numfun, 99.0);
  Vec work(2 * numfun);
  const double absreq = 0;
  calls = 0;
  rndstart_();
  vkrbvr_(&run.n, &numfun, &run.minvls, &run.maxvls, f, &absreq, &run.relreq, &run.restar,
          r.finest.data(), r.abserr.data(), &r.neval, &r.inform, work.data());
  rndend_();
  return r;
}

Outcome plain_lattice(const Run& run, velquad::Integrand f = normal_moments) {
  Outcome r;
  const int numfun = kMoments;
  r.finest.assign(numfun, 99.0);
  r.abserr.assign(numfun, 99.0);
  Vec work(2 * numfun), lower(run.n, 0.0), upper(run.n, 1.0);
  const double absreq = 0;
  rndstart_();
  vkrobv_(&run.n, &numfun, lower.data(), upper.data(), &run.minvls, &run.maxvls, f, &absreq,
          &run.relreq, &run.restar, r.finest.data(), r.abserr.data(), &r.neval, &r.inform,
          work.data());
  rndend_();
  return r;
}

void seed(int s) { r_eval("set.seed(" + std::to_string(s) + ")"); }

// One randomly shifted rule of p points through the radial map, on the integrand f.
Vec shifted_rule(int n, const Vec& vk, int p, velquad::Integrand f) {
  const int numfun = kMoments;
  Vec rulval(numfun), funval(numfun), sh(n), pt(n);
  rndstart_();
  vkrsmr_(&n, &p, vk.data(), &numfun, f, rulval.data(), funval.data(), sh.data(), pt.data());
  rndend_();
  return rulval;
}

// One rule: each lattice point and its reflection (2p evaluations) after a shift of n
// uniforms. A constant is exact, an odd integrand cancels in one dimension (the reflection
// is -x there), and the rule is an unbiased estimate: averaged over independent shifts it
// agrees with the exact normal moments within the spread of the shifts.
TEST(RadialLatticeRule, OneShiftedRuleIsExactForConstantsAndUnbiased) {
  for (int n : {1, 2, 5, 20}) {
    const int p = 397, numfun = kMoments;
    Vec vk(n);
    long kp = 1;
    for (int i = 0; i < n; ++i) {
      vk[i] = (1.0 / p) * kp;
      kp = (kp * 163) % p;
    }
    const double next = REAL(r_eval("set.seed(4); runif(" + std::to_string(n + 1) + ")"))[n];
    seed(4);
    calls = 0;
    Vec one = shifted_rule(n, vk, p, normal_moments);
    EXPECT_EQ(calls, 2 * p);
    EXPECT_EQ(Rf_asReal(r_eval("runif(1)")), next) << n;  // n shifts drawn, no more
    if (n == 1) EXPECT_LT(std::fabs(one[1]), 1e-15);
    for (double v : shifted_rule(n, vk, p, constant)) EXPECT_NEAR(v, 1.0, 1e-15) << n;

    const int shifts = 100;
    Vec sum(numfun, 0.0), sum2(numfun, 0.0);
    for (int s = 0; s < shifts; ++s) {
      const Vec r = shifted_rule(n, vk, p, normal_moments);
      for (int j = 0; j < numfun; ++j) {
        sum[j] += r[j];
        sum2[j] += r[j] * r[j];
      }
    }
    const Vec exact = exact_moments(n);
    for (int j = 0; j < numfun; ++j) {
      const double mean = sum[j] / shifts;
      const double spread = std::sqrt(std::max(0.0, sum2[j] / shifts - mean * mean) / shifts);
      EXPECT_NEAR(mean, exact[j], 5 * spread + 1e-12) << n << " " << j;
    }
  }
}

TEST(RadialLattice, ConstantIntegrandStopsAfterTheFirstStageWithZeroError) {
  for (int n : {1, 3, 8}) {
    seed(2);
    Outcome r = radial_lattice({n, 100000}, constant);
    EXPECT_EQ(r.neval, 8 * 173) << n;
    EXPECT_EQ(r.inform, 0) << n;
    for (int k = 0; k < kMoments; ++k) {
      EXPECT_EQ(r.finest[k], 1.0) << n;
      EXPECT_EQ(r.abserr[k], 0.0) << n;
    }
  }
}

TEST(RadialLattice, FirstStageRunsWhateverTheBudget) {
  seed(2);
  Outcome r = radial_lattice({3, 1000});
  EXPECT_EQ(r.neval, 1384);
  EXPECT_EQ(r.inform, 1);
}

TEST(RadialLattice, MinimumBudgetChoosesTheFirstLattice) {
  seed(2);
  // The smallest prime with 8 P > 8 * 397 is 593.
  Outcome r = radial_lattice({2, 100000, 0, 8 * 397}, constant);
  EXPECT_EQ(r.neval, 8 * 593);
}

// Stages 173 and 263 fit 3488 evaluations; the lattice to use next is then 397.
constexpr int kTwoStages = 8 * 173 + 8 * 263;

TEST(RadialLattice, KeepsItsOwnLatticeIndexAndShiftCount) {
  for (bool interleave : {false, true}) {
    seed(6);
    Outcome first = radial_lattice({3, kTwoStages});
    EXPECT_EQ(first.neval, kTwoStages);
    if (interleave) plain_lattice({3, 100000}, constant);  // a new plain integration: 173
    Outcome next = radial_lattice({3, 100000, 1}, constant);
    EXPECT_EQ(next.neval, 8 * 397) << interleave;
  }
  for (bool interleave : {false, true}) {
    seed(6);
    plain_lattice({3, kTwoStages});
    if (interleave) radial_lattice({3, 100000}, constant);
    Outcome next = plain_lattice({3, 100000, 1}, constant);
    EXPECT_EQ(next.neval, 8 * 397) << interleave;
  }
}

// A stage's error comes from four shifts, a standard error of 3 degrees of freedom: ten of
// them hold with probability 0.998.
TEST(RadialLattice, NormalIntegralsWithinFewReportedErrors) {
  for (int n : {1, 2, 3, 5}) {
    seed(10 + n);
    Outcome r = radial_lattice({n, 60000, 0, 0, 1e-5});
    const Vec exact = exact_moments(n);
    EXPECT_LE(r.neval, 60000);
    for (int k = 0; k < kMoments; ++k) {
      EXPECT_NEAR(r.finest[k], exact[k], 10 * r.abserr[k] + 1e-14) << n << " " << k;
      EXPECT_LT(r.abserr[k], 1e-2) << n << " " << k;
    }
  }
}

TEST(RadialLattice, DimensionsTheTransformationCannotTakeAreRefused) {
  for (int n : {0, 21, 40}) {
    Outcome r = radial_lattice({n, 10000});
    EXPECT_EQ(r.neval, 0) << n;
    EXPECT_EQ(r.inform, 3) << n;
    EXPECT_EQ(calls, 0) << n;
  }
}

}  // namespace

namespace {

// A continuation before this method ever chose a lattice starts a new integration. The
// child process of a thread-safe death test runs this test alone, so the first call of the
// method in it is the continuation.
TEST(RadialLatticeDeathTest, AContinuationBeforeAnyCallStartsANewIntegration) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        seed(2);
        plain_lattice({3, kTwoStages});  // the plain method's state moves to lattice 397
        // Started afresh, the minimum chooses lattice 593 as a new integration would.
        Outcome r = radial_lattice({3, 100000, 1, 8 * 397}, constant);
        std::exit(r.neval == 8 * 593 && r.inform == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
