// The 15-point Gauss-Kronrod rule and the one-dimensional adaptive integrators: table
// against statmod, exactness, known integrals, budget stops, ties, reversed limits, blocks.
#include <gtest/gtest.h>

#include <Rinternals.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/block.hpp"
#include "common/types.hpp"
#include "cube/kronrod.hpp"
#include "cube/kronrod_table.hpp"
#include "r_embed.hpp"
#include "velquad.h"

namespace {

namespace vc = velquad::cube;
using Vec = std::vector<double>;

// The R expression returns one vector of 14 numbers: the seven nodes in descending order, then
// their weights in that same order. So v[k] is a node, v[7 + k] is its weight, and index 3 in each
// half belongs to the centre.
TEST(KronrodTable, GaussPartMatchesStatmod) {
  SEXP rule = velquad::test::r_eval("local({ r <- statmod::gauss.quad(7); o <- order(-r$nodes);"
                                    " c(r$nodes[o], r$weights[o]) })");
  const double* v = REAL(rule);
  // statmod's nodes, largest first: 3 positive, 0, 3 negative. Ours: the Gauss nodes are
  // Kronrod nodes 2, 4, 6 (1-based), each with its weight.
  const int gauss[3] = {1, 3, 5};
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(vc::kKronrodNodes[gauss[k]], v[k], 2e-16) << k;
    EXPECT_NEAR(vc::kGaussWeights[gauss[k]], v[7 + k], 1e-15) << k;
  }
  EXPECT_NEAR(v[3], 0.0, 1e-15);
  EXPECT_NEAR(vc::kGaussCentre, v[7 + 3], 1e-15);  // statmod's own rounding
}

// sum of weight * x^k over the 15 nodes (or the 7 Gauss nodes) on [-1, 1].
double rule_moment(int k, bool gauss) {
  // The centre node is 0, and 0^k is 1 for k = 0 and 0 otherwise, so the centre weight enters only
  // the zeroth moment.
  double s = (k == 0 ? 1.0 : 0.0) * (gauss ? vc::kGaussCentre : vc::kKronrodCentre);
  for (int j = 0; j < 7; ++j) {
    // The Gauss sum also visits all seven slots, so it relies on kGaussWeights being zero at the
    // nodes that belong to the Kronrod rule alone.
    const double w = gauss ? vc::kGaussWeights[j] : vc::kKronrodWeights[j];
    s += w * (std::pow(vc::kKronrodNodes[j], k) + std::pow(-vc::kKronrodNodes[j], k));
  }
  return s;
}

TEST(KronrodTable, ExactToDegree22AndGaussTo13) {
  for (int k = 0; k <= 22; ++k) {
    // Odd powers cancel over [-1, 1]; an even power integrates to 2 / (k + 1), for example 2/3 for
    // x^2.
    const double exact = k % 2 == 1 ? 0.0 : 2.0 / (k + 1);
    EXPECT_NEAR(rule_moment(k, false), exact, 4e-16) << "Kronrod x^" << k;
    if (k <= 13) EXPECT_NEAR(rule_moment(k, true), exact, 4e-16) << "Gauss x^" << k;
  }
  // The first even degree beyond each rule must miss by a visible amount. This shows that the
  // tolerance above can tell an exact rule from an inexact one.
  EXPECT_GT(std::fabs(rule_moment(24, false) - 2.0 / 25), 1e-10);
  EXPECT_GT(std::fabs(rule_moment(14, true) - 2.0 / 15), 1e-6);
}

// Vector integrands of x: the active one, counted.
using ValueFn = void (*)(double x, double* v);
// The integrand callback has no argument for user data, so the function to evaluate is chosen
// through this global. Each test must set it before integrating, and reset calls when it checks
// the count.
ValueFn active = nullptr;
int calls = 0;
void counted(const int*, const double* x, const int*, double* v) {
  ++calls;
  active(*x, v);
}

void polynomials(double x, double* v) {
  v[0] = std::pow(x, 13) - 2 * std::pow(x, 6) + 1;
  v[1] = 3 * x * x;
}

// Degree 13 is within reach of both the Gauss and the Kronrod rule, so their results differ only
// by rounding and the error estimate must be nearly zero. A negative half-width reverses the
// limits: the integrals change sign, the errors do not.
TEST(KronrodInterval, PolynomialsOfDegree13HaveNoErrorAndReversedLimitsFlipSign) {
  active = polynomials;
  const int numfun = 2;
  for (double sign : {1.0, -1.0}) {
    const double center = 0.4, hwidth = sign * 0.9;  // [-0.5, 1.3] or reversed
    double basval[2], rgnerr[2], greate, funvls[4];
    calls = 0;
    krnrdv_(&center, &hwidth, &numfun, counted, basval, rgnerr, &greate, funvls);
    EXPECT_EQ(calls, 15);
    const double a = -0.5, b = 1.3;
    const double exact0 = (std::pow(b, 14) - std::pow(a, 14)) / 14 -
                          2 * (std::pow(b, 7) - std::pow(a, 7)) / 7 + (b - a);
    EXPECT_NEAR(basval[0], sign * exact0, 1e-13);
    EXPECT_NEAR(basval[1], sign * (b * b * b - a * a * a), 1e-14);
    for (int j = 0; j < 2; ++j) {
      EXPECT_GE(rgnerr[j], 0.0);
      EXPECT_LT(rgnerr[j], 1e-13);
    }
    // greate is the largest error over the components, one number for the whole interval.
    EXPECT_EQ(greate, std::max(rgnerr[0], rgnerr[1]));
  }
}

// Known integrals over [0, 1]: smooth, sharply peaked, endpoint singularities.
void hard_cases(double x, double* v) {
  // The last two functions are infinite or undefined at x = 0. They can be integrated because the
  // rule's nodes all lie strictly inside an interval, so the endpoint is not evaluated.
  v[0] = std::exp(x);
  v[1] = 1 / (1e-4 + (x - 0.3) * (x - 0.3));
  v[2] = 1 / std::sqrt(x);
  v[3] = std::log(x);
}
// The peak is 1 / (c^2 + (x - 0.3)^2) with c = 0.01, whose antiderivative is atan((x - 0.3) / c) /
// c. Over [0, 1] that gives (atan(70) + atan(30)) / 0.01, about 309.4.
const Vec kHardExact = {M_E - 1, (std::atan(0.7 / 0.01) + std::atan(0.3 / 0.01)) / 0.01, 2.0,
                        -1.0};

// Owns the interval lists that adonev_ fills, so a second run with restar = 1 can go on from the
// first. The capacity must be at least the largest maxsub passed to run, since the arrays do not
// grow.
struct Pass {
  Vec finest, abserr, rgnvls, rgners, centrs, hwidts, greate;
  int neval = -1, sbrgns = 1, inform = -1;
  explicit Pass(int numfun, int capacity)
      : finest(numfun), abserr(numfun), rgnvls(numfun * capacity), rgners(numfun * capacity),
        centrs(capacity), hwidts(capacity), greate(capacity) {}
  void run(double lower, double upper, int minsub, int maxsub, double relreq, int restar) {
    const int numfun = static_cast<int>(finest.size());
    // With no absolute tolerance, relreq alone decides convergence.
    const double absreq = 0;
    Vec funvls(2 * numfun);
    calls = 0;
    adonev_(&numfun, &lower, &upper, &minsub, &maxsub, counted, &absreq, &relreq, &restar,
            finest.data(), abserr.data(), &neval, &sbrgns, &inform, rgnvls.data(),
            rgners.data(), centrs.data(), hwidts.data(), greate.data(), funvls.data());
  }
};

TEST(KronrodPass, ReachesKnownIntegralsWithinTheirErrors) {
  active = hard_cases;
  Pass p(4, 400);
  p.run(0, 1, 1, 400, 1e-9, 0);
  EXPECT_EQ(p.inform, 0);
  EXPECT_LT(p.sbrgns, 400);
  // The first interval costs 15 evaluations. Each bisection evaluates two halves, 30 points, and
  // adds one interval to the count.
  EXPECT_EQ(p.neval, 15 + 30 * (p.sbrgns - 1));
  EXPECT_EQ(calls, p.neval);
  for (int j = 0; j < 4; ++j) {
    EXPECT_LE(p.abserr[j], 1e-9 * std::fabs(p.finest[j])) << j;
    // The floor of 1e-14 relative allows for rounding where the reported error is smaller than
    // that.
    EXPECT_NEAR(p.finest[j], kHardExact[j], std::max(p.abserr[j], 1e-14 * std::fabs(kHardExact[j])))
        << j;
  }
}

TEST(KronrodPass, BudgetStopsAtMaxsubWithInformOneAndContinues) {
  active = hard_cases;
  Pass p(4, 400);
  p.run(0, 1, 1, 12, 1e-12, 0);
  EXPECT_EQ(p.inform, 1);
  EXPECT_EQ(p.sbrgns, 12);
  EXPECT_EQ(p.neval, 15 + 30 * 11);
  const Vec first_error = p.abserr;
  p.run(0, 1, 1, 40, 1e-12, 1);  // a continued pass keeps the intervals
  EXPECT_EQ(p.sbrgns, 40);
  // maxsub limits the total number of intervals, not the additional ones, and neval counts this
  // pass alone: going from 12 to 40 takes 28 bisections, 840 evaluations.
  EXPECT_EQ(p.neval, 30 * 28);
  EXPECT_LT(p.abserr[2], first_error[2]);
}

TEST(KronrodPass, NoBisectionWhenMaxsubIsReached) {
  active = hard_cases;
  Pass p(4, 10);
  p.run(0, 1, 1, 1, 1e-12, 0);
  EXPECT_EQ(p.neval, 15);
  EXPECT_EQ(p.sbrgns, 1);
  EXPECT_EQ(p.inform, 1);
  // A continued pass that already holds maxsub intervals must return without evaluating anything.
  p.run(0, 1, 1, 1, 1e-12, 1);
  EXPECT_EQ(p.neval, 0);
  EXPECT_EQ(calls, 0);
}

void flat(double, double* v) { v[0] = 2; }

TEST(KronrodPass, EqualPrioritiesBisectTheLastBisectedInterval) {
  active = flat;
  Pass p(1, 10);
  p.run(0, 1, 4, 10, 0.5, 0);  // converged, but MINSUB forces three bisections
  ASSERT_EQ(p.sbrgns, 4);
  EXPECT_EQ(p.inform, 0);
  // The left half stays in the bisected slot and the right half goes to the end of the list. Slot
  // 0 therefore shrinks from [0, 1] to [0, 0.5], [0, 0.25] and [0, 0.125], leaving right halves
  // centred at 0.75, 0.375 and 0.1875. Another choice among ties would give other centres.
  const double centres[4] = {1.0 / 16, 0.75, 0.375, 0.1875};
  for (int r = 0; r < 4; ++r) EXPECT_DOUBLE_EQ(p.centrs[r], centres[r]) << r;
  EXPECT_DOUBLE_EQ(p.finest[0], 2.0);
}

TEST(KronrodPass, ReversedLimitsGiveOppositeEstimatesAndPositiveErrors) {
  active = hard_cases;
  Pass forward(4, 100), backward(4, 100);
  forward.run(0, 1, 1, 30, 1e-12, 0);
  backward.run(1, 0, 1, 30, 1e-12, 0);
  // The same intervals, numbered and so summed in another order.
  for (int j = 0; j < 4; ++j) {
    EXPECT_NEAR(backward.finest[j], -forward.finest[j], 1e-14 * std::fabs(forward.finest[j])) << j;
    EXPECT_NEAR(backward.abserr[j], forward.abserr[j], 1e-12 * forward.abserr[j]) << j;
    EXPECT_GT(backward.abserr[j], 0.0) << j;
  }
}

// Chunked blocks: the 15 nodes split over blocks of a few points give the same bits.
void wide_block(const velquad::BlockIntegrand& self, int count, const double* points,
                double* values) {
  // Component j repeats with period 5, so the first five components of a very wide integrand equal
  // those of a five-component one. The points lie in [-0.4, 1], which keeps the denominator
  // positive.
  for (int p = 0; p < count; ++p)
    for (int j = 0; j < self.numfun; ++j)
      values[p * self.numfun + j] = std::sin(points[p] * (1 + j % 5)) / (1.1 + points[p]);
}

TEST(KronrodInterval, ChunkedBlocksGiveTheSameBits) {
  const int wide = 100000;
  // Guards the premise: if all 15 nodes fitted into one block, the wide call would not be split
  // and the comparison would prove nothing.
  ASSERT_LT(velquad::block_view(1, wide).capacity, 15);
  Vec basval(wide), rgnerr(wide), scratch(wide);
  double greate, b5[5], e5[5], s5[5], g5;
  vc::kronrod_interval(0.3, 0.7, velquad::BlockIntegrand{wide_block, 1, wide}, basval.data(),
                       rgnerr.data(), greate, scratch.data());
  vc::kronrod_interval(0.3, 0.7, velquad::BlockIntegrand{wide_block, 1, 5}, b5, e5, g5, s5);
  for (int j = 0; j < 5; ++j) {
    EXPECT_EQ(basval[j], b5[j]) << j;
    EXPECT_EQ(rgnerr[j], e5[j]) << j;
  }
}

// Scalar functions for adone and kronrd.
int scalar_calls = 0;
double exp_x(const double* x) { ++scalar_calls; return std::exp(*x); }
double peak(const double* x) { ++scalar_calls; return 1 / (1e-4 + (*x - 0.3) * (*x - 0.3)); }
double inv_sqrt(const double* x) { ++scalar_calls; return 1 / std::sqrt(*x); }
double wiggle(const double* x) { ++scalar_calls; return std::sin(1 / (*x + 1e-3)); }

TEST(KronrodScalar, AdoneReachesKnownIntegrals) {
  struct Case {
    double (*f)(const double*);
    double exact;
  };
  const double lo = 0, hi = 1;
  // The peak is the same function as component 1 of hard_cases, so its exact value is reused.
  for (const Case& c : {Case{exp_x, M_E - 1}, Case{peak, kHardExact[1]}, Case{inv_sqrt, 2.0}}) {
    const double reltol = 1e-10;
    int neval = -1;
    scalar_calls = 0;
    const double v = adone_(&lo, &hi, c.f, &reltol, &neval);
    EXPECT_EQ(neval, scalar_calls);
    EXPECT_NEAR(v, c.exact, 1e-9 * std::fabs(c.exact));
  }
}

// A zero tolerance cannot be met for this rapidly oscillating function, so the interval limit ends
// the run: 15 + 30 * 499 = 14985 evaluations.
TEST(KronrodScalar, AdoneStopsAt500Intervals) {
  const double lo = 0, hi = 1, reltol = 0;
  int neval = -1;
  scalar_calls = 0;
  adone_(&lo, &hi, wiggle, &reltol, &neval);
  EXPECT_EQ(neval, 14985);
  EXPECT_EQ(scalar_calls, 14985);
}

// Unlike krnrdv_, which takes the centre, kronrd_ takes the left end. Left end 1 and half-width
// 0.5 mean [1, 2], with integral e^2 - e, about 4.67; reading 1 as the centre would give about
// 2.83.
TEST(KronrodScalar, KronrdOnLeftEndAndHalfWidth) {
  const double left = 1, hwidth = 0.5;
  double err = -1;
  scalar_calls = 0;
  const double v = kronrd_(&left, &hwidth, exp_x, &err);
  EXPECT_EQ(scalar_calls, 15);
  EXPECT_NEAR(v, std::exp(2.0) - M_E, 1e-14);
  EXPECT_GE(err, 0.0);
  EXPECT_LT(err, 1e-13);
}

}  // namespace
