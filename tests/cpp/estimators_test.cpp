// The shared estimators: the accuracy test with its rule for NaN, the running mean and
// variance of the mean against a two-pass computation, and the inverse-variance merge.
#include "common/estimators.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Holds fixed inputs against expected results for the arithmetic that judges, accumulates and
// combines estimates. Accuracy and merging run through tables of named cases, one parameterised
// test body each. The running mean works on arrays that the test owns: it is cleared, then fed by
// add, or by next followed by take, and the results are read straight from those arrays.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct AccuracyCase {
  // Becomes the suffix of the test's name, so it must be unique in its table and hold only
  // letters, digits and underscores.
  const char* name;
  double abserr, absreq, relreq, estimate;
  bool met;
};

class AccuracyTest : public ::testing::TestWithParam<AccuracyCase> {};

// The two predicates must be exact complements, so a NaN error or estimate is not met and also
// counts as a miss.
TEST_P(AccuracyTest, MeetsTheRequestOnlyWhereItCanBeShown) {
  const AccuracyCase& c = GetParam();
  EXPECT_EQ(velquad::accuracy_met(c.abserr, c.absreq, c.relreq, c.estimate), c.met);
  EXPECT_EQ(velquad::misses_tolerance(c.abserr, c.absreq, c.relreq, c.estimate), !c.met);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AccuracyTest,
    ::testing::Values(AccuracyCase{"below_relative", 0.9e-3, 0, 1e-3, -1.0, true},
                      AccuracyCase{"equal_passes", 0.5, 0, 0.25, 2.0, true},
                      AccuracyCase{"above", 0.6, 0, 0.25, 2.0, false},
                      AccuracyCase{"absolute_is_larger", 0.4, 0.5, 0.01, 2.0, true},
                      AccuracyCase{"zero_error_zero_request", 0, 0, 0, 0, true},
                      AccuracyCase{"nan_error", kNaN, 1, 1, 1, false},
                      AccuracyCase{"nan_estimate", 0, 1, 1, kNaN, false},
                      AccuracyCase{"infinite_estimate", 1, 0, 1e-3, kInf, false},
                      AccuracyCase{"nan_absreq_ignored", 0.1, kNaN, 0.1, 1, true},
                      AccuracyCase{"nan_relreq_gives_way", 0.1, 0.2, kNaN, 1, true},
                      AccuracyCase{"nan_both", 0, kNaN, kNaN, 1, false},
                      AccuracyCase{"infinite_error", kInf, 0, 1, 1e300, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RelativeAccuracy, HasNoAbsoluteFloor) {
  EXPECT_TRUE(velquad::relative_accuracy_met(1e-4, 1e-3, 0.1));
  EXPECT_FALSE(velquad::relative_accuracy_met(2e-4, 1e-3, 0.1));
  // A negative request can never be met, not even by an exact result.
  EXPECT_FALSE(velquad::relative_accuracy_met(0, -1e-3, 1));
  EXPECT_FALSE(velquad::relative_accuracy_met(kNaN, 1e-3, 1));
}

// The mean of the values and the variance of that mean, in two passes.
void two_pass(const std::vector<double>& x, double& mean, double& var) {
  // Needs at least two values: with one, the variance below is 0 / 0, which is why the
  // single-value case has its own test.
  const double l = static_cast<double>(x.size());
  mean = 0;
  for (double v : x) mean += v;
  mean /= l;
  double ss = 0;
  for (double v : x) ss += (v - mean) * (v - mean);
  var = ss / (l - 1) / l;
}

TEST(RunningMean, AgreesWithTwoPassMeanAndVarianceOfTheMean) {
  const std::vector<double> a{1.5, -0.25, 3.0, 2.75, 0.5, 1.0, -1.25};
  std::vector<double> b;
  // Squares near 1e12 are spaced about 1e-4 apart while the squared deviations are near 1e-6, so a
  // variance taken as a difference of sums of squares would be lost here.
  for (double v : a) b.push_back(1e6 + v * 1e-3);  // a large common level
  // Starting from 9 rather than 0 lets leftovers show if clearing failed to discard them.
  double mean[2] = {9, 9}, var[2] = {9, 9};
  velquad::RunningMean running(mean, var, 2);
  running.clear();
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double x[2] = {a[i], b[i]};
    running.add(x);
  }
  EXPECT_EQ(running.count(), 7);
  for (int k = 0; k < 2; ++k) {
    double m, v;
    two_pass(k == 0 ? a : b, m, v);
    EXPECT_NEAR(mean[k], m, 1e-14 * std::fabs(m));
    // At the level 1e6 the deviations keep about 10 of their digits.
    EXPECT_NEAR(var[k], v, (k == 0 ? 1e-13 : 1e-6) * v) << k;
    EXPECT_DOUBLE_EQ(running.standard_error(k), std::sqrt(var[k]));
  }
}

TEST(RunningMean, AfterOneValueTheVarianceIsItsSquare) {
  double mean = 0, var = 0;
  velquad::RunningMean running(&mean, &var, 1);
  running.clear();
  // One next per value, before its take calls.
  running.next();
  running.take(0, -3.0);
  EXPECT_EQ(mean, -3.0);
  EXPECT_EQ(var, 9.0);
  // Overwrites the variances in place with their roots, 9 becoming 3, so variances must be read
  // before this.
  running.to_standard_errors();
  EXPECT_EQ(var, 3.0);
}

TEST(RunningMean, ComponentByComponentIsTheVectorForm) {
  const double values[3][2] = {{1, 2}, {4, -1}, {0.5, 7}};
  double m1[2], v1[2], m2[2], v2[2];
  velquad::RunningMean whole(m1, v1, 2), parts(m2, v2, 2);
  whole.clear();
  parts.clear();
  for (const auto& x : values) {
    whole.add(x);
    parts.next();
    // Components are taken in reverse to show that their order within one value is free; the
    // results must match add bit for bit.
    parts.take(1, x[1]);
    parts.take(0, x[0]);
  }
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(m1[k], m2[k]);
    EXPECT_EQ(v1[k], v2[k]);
  }
}

struct MergeCase {
  const char* name;
  double ov, oe, val, err;
  double merged_val, merged_err;  // NaN: expect a NaN
};

class MergeTest : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeTest, WeighsByInverseVariance) {
  const MergeCase& c = GetParam();
  // Copies, because the merge overwrites the new estimate and error with the merged ones.
  double val = c.val, err = c.err;
  velquad::merge_estimate(c.ov, c.oe, val, err);
  // NaN equals nothing, itself included, so an expected NaN needs its own check.
  const auto expect = [](double got, double want) {
    if (std::isnan(want))
      EXPECT_TRUE(std::isnan(got)) << got;
    else
      EXPECT_DOUBLE_EQ(got, want);
  };
  expect(val, c.merged_val);
  expect(err, c.merged_err);
}

// For ratio_two the new weight is 0.01 / (0.01 + 0.04) = 0.2, giving 1 + 0.2 * (2 - 1) = 1.2. Two
// zero errors would make that weight 0 / 0, so that case is pinned separately.
INSTANTIATE_TEST_SUITE_P(
    Cases, MergeTest,
    ::testing::Values(
        // Equal errors: the average, with the error over root two.
        MergeCase{"equal_errors", 1.0, 0.2, 2.0, 0.2, 1.5, 0.2 / std::sqrt(2.0)},
        // Error ratio 2: weights 1/5 and 4/5 on the new and old estimates.
        MergeCase{"ratio_two", 1.0, 0.1, 2.0, 0.2, 1.2, 0.2 / std::sqrt(5.0)},
        MergeCase{"exact_previous_wins", 1.0, 0.0, 2.0, 0.2, 1.0, 0.0},
        MergeCase{"both_exact_new_stands", 1.0, 0.0, 2.0, 0.0, 2.0, 0.0},
        MergeCase{"nan_previous_error", 1.0, kNaN, 2.0, 0.2, 2.0, kNaN},
        MergeCase{"nan_new_error", 1.0, 0.2, 2.0, kNaN, kNaN, kNaN}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
