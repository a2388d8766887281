// The shared error estimators: the tail of a converging sequence, the widening of few
// randomised rules, and the error of a ratio of two estimated integrals.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/convergence.hpp"
#include "common/estimators.hpp"
#include "common/ratio.hpp"
#include "common/student_widening.hpp"

namespace {

using velquad::kTailHistory;
using velquad::push_difference;
using velquad::tail_error;

// The kept differences and the tail error after each estimate of a sequence; returns the
// actual error of the last estimate over the estimated one, worst from the sixth on.
double worst_ratio(const std::vector<double>& estimates, double truth) {
  double history[kTailHistory];
  int count = 0;
  double worst = 0;
  for (size_t m = 1; m < estimates.size(); ++m) {
    count = push_difference(history, count, std::fabs(estimates[m] - estimates[m - 1]));
    const double actual = std::fabs(estimates[m] - truth);
    const double ratio = actual / tail_error(history, count);
    if (m >= 6 && ratio > worst) worst = ratio;
  }
  return worst;
}

TEST(TailError, CoversSlowAlgebraicConvergence) {
  // e_m = m^-a: the last difference is about a/m of the error, so by order 30 it is 10 to
  // 30 times too small; the extrapolated tail stays within 4 times.
  for (double a : {1.0, 2.0, 3.0}) {
    std::vector<double> q;
    for (int m = 1; m <= 30; ++m) q.push_back(1 + std::pow(m, -a));
    EXPECT_LT(worst_ratio(q, 1), 4) << "a = " << a;
    EXPECT_GT(std::fabs(q[29] - 1) / std::fabs(q[29] - q[28]), 9 / a);
  }
}

TEST(TailError, CoversOscillatingConvergence) {
  // An error that changes sign and size with the parity of the order.
  std::vector<double> q;
  for (int m = 1; m <= 40; ++m) q.push_back(2 + (m % 2 ? 1.0 : -0.1) * std::pow(m, -1.5));
  EXPECT_LT(worst_ratio(q, 2), 1);
}

TEST(TailError, KeepsGeometricConvergenceSharp) {
  // e_m = 0.3^m: the estimate stays within a small factor of the true error's scale.
  std::vector<double> q;
  for (int m = 1; m <= 20; ++m) q.push_back(5 + std::pow(0.3, m));
  double history[kTailHistory];
  int count = 0;
  for (size_t m = 1; m < q.size(); ++m)
    count = push_difference(history, count, std::fabs(q[m] - q[m - 1]));
  const double actual = std::pow(0.3, 20);
  const double estimated = tail_error(history, count);
  EXPECT_GE(estimated, actual);
  EXPECT_LT(estimated, 200 * actual);
}

TEST(TailError, ExactAndDegenerateSequences) {
  const double zeros[kTailHistory] = {};
  EXPECT_EQ(tail_error(zeros, kTailHistory), 0);
  // Rounding noise stays rounding noise.
  const double noise[kTailHistory] = {2e-16, 1e-16, 3e-16, 2e-16, 1e-16, 2e-16};
  EXPECT_LT(tail_error(noise, kTailHistory), 1e-14);
  const double one[1] = {0.25};
  EXPECT_EQ(tail_error(one, 1), 0.25);
  EXPECT_TRUE(std::isnan(tail_error(one, 0)));
  const double with_nan[3] = {1, std::nan(""), 0.5};
  EXPECT_TRUE(std::isnan(tail_error(with_nan, 3)));
}

TEST(TailError, HistorySlides) {
  double history[kTailHistory];
  int count = 0;
  for (int i = 1; i <= kTailHistory + 3; ++i) count = push_difference(history, count, i);
  EXPECT_EQ(count, kTailHistory);
  EXPECT_EQ(history[0], 4);
  EXPECT_EQ(history[kTailHistory - 1], kTailHistory + 3);
}

TEST(StudentWidening, MatchesQuantiles) {
  // qt(pnorm(3), df) / 3 from R: in the table and beyond it.
  const struct {
    int df;
    double widening;
  } cases[] = {{3, 9.2189405 / 3},  {10, 3.9569367 / 3}, {30, 3.2703339 / 3},
               {31, 3.2609420 / 3}, {40, 3.1987680 / 3}, {100, 3.0767560 / 3},
               {1000, 3.0075170 / 3}};
  for (const auto& c : cases)
    EXPECT_NEAR(velquad::student_widening(c.df), c.widening, 2e-6) << "df " << c.df;
}

TEST(RatioError, CorrelationAndBound) {
  // Perfectly correlated numerator and constant, numerator = 2 constant: the ratio is
  // exact, up to the rounding floor.
  const double se = 0.01;
  EXPECT_LT(velquad::ratio_error(2, 2 * se, 1, se, 2 * se * se), 1e-14);
  // Uncorrelated: the errors add in quadrature.
  EXPECT_NEAR(velquad::ratio_error(2, 0.03, 1, 0.02, 0), std::sqrt(0.03 * 0.03 + 0.04 * 0.04),
              1e-15);
  // Unknown covariance: the bound that no correlation exceeds.
  const double bound = velquad::ratio_error(2, 0.03, 1, 0.02, std::nan(""));
  EXPECT_DOUBLE_EQ(bound, 0.03 + 2 * 0.02);
  EXPECT_GE(bound, velquad::ratio_error(2, 0.03, 1, 0.02, -0.03 * 0.02));
  EXPECT_TRUE(std::isnan(velquad::ratio_error(2, std::nan(""), 1, 0.02, std::nan(""))));
}

TEST(RatioError, PartlySampledErrors) {
  // Errors 0.03 and 0.02 of which 0.01 and 0.005 are sampled, perfectly correlated: the
  // sampled parts cancel in the ratio 2 (0.01 - 2 * 0.005) and the rest is bounded.
  const double r = velquad::ratio_error(2, 0.03, 1, 0.02, 2 * 0.005 * 0.005, 0.01, 0.005);
  EXPECT_NEAR(r, (0.03 - 0.01) + 2 * (0.02 - 0.005), 1e-15);
  // Between the covariance formula on the whole errors and the bound.
  const double lower = velquad::ratio_error(2, 0.03, 1, 0.02, 0);
  const double partial = velquad::ratio_error(2, 0.03, 1, 0.02, 0, 0.015, 0.01);
  const double bound = velquad::ratio_error(2, 0.03, 1, 0.02, std::nan(""));
  EXPECT_GT(partial, lower);
  EXPECT_LT(partial, bound);
  // Sampled parts equal to the whole errors: the covariance formula bit for bit.
  EXPECT_EQ(velquad::ratio_error(2, 0.03, 1, 0.02, 1e-4, 0.03, 0.02),
            velquad::ratio_error(2, 0.03, 1, 0.02, 1e-4));
}

TEST(MergedCovariance, InverseVarianceMerge) {
  // A component merged with itself: the covariance is the variance of the merged estimate,
  // which for an inverse-variance merge is w times the new run's variance, and below both.
  const double old_var = 4e-6, new_var = 1e-6;
  const double w = velquad::merge_weight(std::sqrt(old_var), std::sqrt(new_var));
  EXPECT_NEAR(w, old_var / (old_var + new_var), 1e-15);
  const double merged = velquad::merged_covariance(w, w, old_var, new_var);
  EXPECT_NEAR(merged, w * new_var, 1e-15 * new_var);
  EXPECT_NEAR(merged, 1 / (1 / old_var + 1 / new_var), 1e-15 * new_var);
  // The merged estimate and error are the ones merge_estimate gives with that weight.
  double val = 3, err = std::sqrt(new_var);
  velquad::merge_estimate(1, std::sqrt(old_var), val, err);
  EXPECT_NEAR(val, 1 + w * 2, 1e-15);
  EXPECT_NEAR(err * err, merged, 1e-15 * new_var);
  // An exact earlier value wins (weight 0); a NaN earlier error leaves the weight unknown.
  EXPECT_EQ(velquad::merge_weight(0, 0.1), 0);
  EXPECT_TRUE(std::isnan(velquad::merge_weight(std::nan(""), 0.1)));
}

}  // namespace
