// Modal covariance: exactness on quadratics, extrapolation, evaluation pattern and steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "common/types.hpp"
#include "r_embed.hpp"
#include "transform/modcov.hpp"
#include "velquad.h"

namespace {

using velquad::packed_at;
using velquad::packed_size;

// The log densities below read their problem from here, since the callback takes only x.
struct Problem {
  int n = 0;
  std::vector<double> mean;
  std::vector<double> root;  // packed lower R with precision R^T R
  double top = 0;            // the log posterior at its maximum
  std::vector<std::vector<double>> calls;
};
Problem problem;

// -1/2 |R (y - m)|^2 with R lower triangular: a normal log posterior.
double normal_logpost(const double* y) {
  const int n = problem.n;
  problem.calls.emplace_back(y, y + n);
  double q = 0;
  for (int i = 1; i <= n; ++i) {
    double r = 0;
    for (int j = 1; j <= i; ++j)
      r += problem.root[packed_at(i, j)] * (y[j - 1] - problem.mean[j - 1]);
    q += r * r;
  }
  return problem.top - 0.5 * q;
}

// Root factor of irregular entries; diagonal bounded away from zero.
std::vector<double> make_root(int n) {
  std::vector<double> r(packed_size(n));
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= i; ++j)
      r[packed_at(i, j)] = (i == j) ? 1.0 + 0.5 * std::cos(2.0 * i) : 0.3 * std::sin(i * 1.7 + j);
  return r;
}

void set_normal(int n, std::vector<double> mean, double top = 0) {
  problem.n = n;
  problem.top = top;
  problem.mean = std::move(mean);
  problem.root = make_root(n);
  problem.calls.clear();
}

// Dense precision R^T R of the current problem.
std::vector<std::vector<double>> precision() {
  const int n = problem.n;
  std::vector<std::vector<double>> q(n, std::vector<double>(n, 0.0));
  for (int a = 1; a <= n; ++a)
    for (int b = 1; b <= n; ++b)
      for (int k = std::max(a, b); k <= n; ++k)
        q[a - 1][b - 1] += problem.root[packed_at(k, a)] * problem.root[packed_at(k, b)];
  return q;
}

struct ModeCase {
  const char* name;
  std::vector<double> mode;
  double top;  // a maximum away from zero: F0 must enter every second difference
};

class ModcovNormal : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ModcovNormal, CovarianceTimesPrecisionIsIdentity) {
  const int n = static_cast<int>(GetParam().mode.size());
  const double top = GetParam().top;
  set_normal(n, GetParam().mode, top);
  std::vector<double> x = GetParam().mode, cov(packed_size(n), -1.0);
  double fmin = 0;
  int status = -99;
  modcov_(&n, cov.data(), x.data(), &fmin, normal_logpost, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(fmin, -top);
  // Rounding of f near its maximum, over the squared step, bounds the accuracy.
  const double tol = 1e-7 + 4e-7 * std::fabs(top);
  auto q = precision();
  for (int a = 1; a <= n; ++a)
    for (int b = 1; b <= n; ++b) {
      double sum = 0;
      for (int k = 1; k <= n; ++k)
        sum += cov[packed_at(std::max(a, k), std::min(a, k))] * q[k - 1][b - 1];
      EXPECT_NEAR(sum, a == b ? 1.0 : 0.0, tol) << "(" << a << "," << b << ")";
    }
}

TEST_P(ModcovNormal, ModeIsRestoredBitForBitAndCountIs4NSquaredPlus2) {
  const int n = static_cast<int>(GetParam().mode.size());
  set_normal(n, GetParam().mode);
  std::vector<double> x = GetParam().mode, cov(packed_size(n));
  double fmin;
  int status;
  modcov_(&n, cov.data(), x.data(), &fmin, normal_logpost, &status);
  EXPECT_EQ(std::memcmp(x.data(), GetParam().mode.data(), n * sizeof(double)), 0);
  EXPECT_EQ(problem.calls.size(), static_cast<size_t>(4 * n * n + 2));
}

INSTANTIATE_TEST_SUITE_P(ModcovModes, ModcovNormal,
                         ::testing::Values(ModeCase{"origin", {0.0}, 0.0},
                                           ModeCase{"large", {-250.0}, 3.75},
                                           ModeCase{"mixed2", {1.0 / 3.0, 250.0}, -12.5},
                                           ModeCase{"mixed3", {0.1, -7.3, 1e3}, 0.625},
                                           ModeCase{"five", {0.0, 0.7, -1.9, 42.0, 0.05}, -2.0},
                                           ModeCase{"eight", {1, -2, 3, -4, 5, -6, 7, -8}, 7.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ModcovKnown, TwoByTwoCovariance) {
  // S = [2 1; 1 2], S^{-1} = [2 -1; -1 2] / 3 = R^T R with R = [a 0; b c].
  problem.n = 2;
  problem.mean = {1.5, -250.0};
  const double c = std::sqrt(2.0 / 3.0);
  const double b = (-1.0 / 3.0) / c;
  problem.root = {std::sqrt(2.0 / 3.0 - b * b), b, c};
  problem.calls.clear();
  const int n = 2;
  std::vector<double> x = problem.mean, cov(3);
  double fmin;
  int status;
  modcov_(&n, cov.data(), x.data(), &fmin, normal_logpost, &status);
  EXPECT_NEAR(cov[0], 2.0, 1e-7);
  EXPECT_NEAR(cov[1], 1.0, 1e-7);
  EXPECT_NEAR(cov[2], 2.0, 1e-7);
}

// Quartic terms give the plain central differences an h^2 error of about 1e-8, which the
// Richardson step removes; so these results are accurate far beyond that.
double quartic_1d(const double* y) { return -0.5 * y[0] * y[0] - 2.0 * std::pow(y[0], 4); }

double quartic_2d(const double* y) {
  const double a = y[0], b = y[1];
  return -0.5 * (a * a + a * b + b * b) - std::pow(a + b, 4);
}

TEST(ModcovExtrapolation, RemovesSecondOrderErrorOnDiagonal) {
  const int n = 1;
  double x = 0, cov = 0, fmin;
  int status;
  modcov_(&n, &cov, &x, &fmin, quartic_1d, &status);
  EXPECT_NEAR(cov, 1.0, 1e-11);
}

TEST(ModcovExtrapolation, RemovesSecondOrderErrorOffDiagonal) {
  // Negated Hessian [1 1/2; 1/2 1], inverse [4 -2; -2 4] / 3.
  const int n = 2;
  double x[2] = {0, 0}, cov[3], fmin;
  int status;
  modcov_(&n, cov, x, &fmin, quartic_2d, &status);
  EXPECT_NEAR(cov[0], 4.0 / 3.0, 1e-10);
  EXPECT_NEAR(cov[1], -2.0 / 3.0, 1e-10);
  EXPECT_NEAR(cov[2], 4.0 / 3.0, 1e-10);
}

TEST(ModcovNotConcave, ConvexLogPosteriorGivesNonFiniteCovariance) {
  const int n = 1;
  double x = 0.5, cov = 0, fmin;
  int status = -1;
  modcov_(
      &n, &cov, &x, &fmin, [](const double* y) { return 0.5 * y[0] * y[0]; }, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(fmin, -0.125);
  EXPECT_FALSE(std::isfinite(cov));
}

struct StepCase {
  double mode;
  double step;
};

class ModcovSteps : public ::testing::TestWithParam<StepCase> {};

// One dimension: X, F0 at X, then x - h, x + h, x - h/2, x + h/2.
TEST_P(ModcovSteps, OneDimensionalPointsUseTheStep) {
  const StepCase& c = GetParam();
  set_normal(1, {c.mode});
  const int n = 1;
  double x = c.mode, cov, fmin;
  int status;
  modcov_(&n, &cov, &x, &fmin, normal_logpost, &status);
  const double offsets[] = {0, 0, -1, 1, -0.5, 0.5};
  ASSERT_EQ(problem.calls.size(), 6u);
  const double tol = 1e-13 * std::fmax(1.0, std::fabs(c.mode));
  for (int k = 0; k < 6; ++k)
    EXPECT_NEAR(problem.calls[k][0], c.mode + offsets[k] * c.step, tol) << "call " << k;
}

INSTANTIATE_TEST_SUITE_P(ModcovStepSizes, ModcovSteps,
                         ::testing::Values(StepCase{0.0, 1e-4}, StepCase{0.5, 1e-4},
                                           StepCase{-0.99, 1e-4}, StepCase{1.0, 1e-4},
                                           StepCase{250.0, 0.025}, StepCase{-3000.0, 0.3},
                                           StepCase{1e-7, 1e-4}));

TEST(ModcovOrder, TwoDimensionalEvaluationSequence) {
  // Rows in increasing order; within row 2 the pair (2,1) precedes the diagonal.
  set_normal(2, {0.2, 500.0});
  const int n = 2;
  const double h1 = 1e-4, h2 = 0.05;
  std::vector<double> x = problem.mean, cov(3);
  double fmin;
  int status;
  modcov_(&n, cov.data(), x.data(), &fmin, normal_logpost, &status);
  // Offsets of (y1, y2) in units of (h1, h2).
  const double expected[][2] = {{0, 0},     {0, 0},                           // FMIN, F0
                                {-1, 0},    {1, 0},    {-0.5, 0}, {0.5, 0},   // diagonal 1
                                {-1, -1},   {1, -1},   {1, 1},    {-1, 1},    // pair, full steps
                                {-.5, -.5}, {.5, -.5}, {.5, .5},  {-.5, .5},  // pair, half steps
                                {0, -1},    {0, 1},    {0, -0.5}, {0, 0.5}};  // diagonal 2
  ASSERT_EQ(problem.calls.size(), std::size(expected));
  for (size_t k = 0; k < std::size(expected); ++k) {
    EXPECT_NEAR(problem.calls[k][0], 0.2 + expected[k][0] * h1, 1e-15) << "call " << k;
    EXPECT_NEAR(problem.calls[k][1], 500.0 + expected[k][1] * h2, 1e-12) << "call " << k;
  }
}

TEST(ModcovCovclc, OwnEntryMatchesModcovWithOneCallLess) {
  set_normal(3, {0.4, -2.0, 30.0});
  const int n = 3;
  std::vector<double> x = problem.mean, via_modcov(6), via_covclc(6);
  double fmin;
  int status;
  modcov_(&n, via_modcov.data(), x.data(), &fmin, normal_logpost, &status);
  const size_t modcov_calls = problem.calls.size();
  problem.calls.clear();
  covclc_(&n, x.data(), normal_logpost, via_covclc.data());
  EXPECT_EQ(problem.calls.size(), modcov_calls - 1);
  EXPECT_EQ(via_modcov, via_covclc);
}

// A step of the differences into zero density (the mode on the edge of the support) is an
// error naming the variables moved, with the mode handed back unchanged.
double edge_below_zero(const double* y) { return y[0] < 0 ? velquad::kZeroDensityLog : -y[0]; }
double edge_on_diagonal(const double* y) {  // only the pair's (-h, -h) corner leaves it
  return y[0] + y[1] < -1.5e-4 ? -INFINITY : -(y[0] * y[0] + y[1] * y[1]) / 2;
}
double outside_everywhere(const double*) { return velquad::kZeroDensityLog; }

struct EdgeCall {
  int n;
  velquad::LogDensity f;
  double x[2];
};
void run_modcov(void* data) {
  auto* c = static_cast<EdgeCall*>(data);
  double cov[3], fmin;
  int status;
  modcov_(&c->n, cov, c->x, &fmin, c->f, &status);
}

TEST(ModcovSupport, ZeroDensityAmongTheDifferencesNamesTheVariables) {
  struct Case {
    EdgeCall call;
    const char* message;
  };
  const Case cases[] = {
      {{1, edge_below_zero, {0.0, 0.0}},
       "steps outside the support of the posterior: the log posterior is -Inf (zero density) "
       "at the last point evaluated, a step along variable 1 (.par[1]) from the mode"},
      {{2, edge_on_diagonal, {0.0, 0.0}},
       "a step along variables 2 (.par[2]) and 1 (.par[1]) from the mode"},
      {{2, outside_everywhere, {0.5, 0.5}},
       "the log posterior is -Inf (zero density) at the mode: the mode must lie inside"},
  };
  for (const Case& c : cases) {
    EdgeCall call = c.call;
    std::string message;
    EXPECT_FALSE(velquad::test::run_catching(run_modcov, &call, &message));
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_EQ(call.x[0], c.call.x[0]);
    EXPECT_EQ(call.x[1], c.call.x[1]);
  }
}

// The gradient comes from the diagonal differences; with the check on, a Newton step of more
// than a twentieth of a modal sd stops the set-up, naming the variables and the distances.
void run_normal_modcov(void* data) {
  auto* x = static_cast<std::vector<double>*>(data);
  const int n = problem.n;
  std::vector<double> cov(packed_size(n));
  double fmin;
  int status;
  modcov_(&n, cov.data(), x->data(), &fmin, normal_logpost, &status);
}

TEST(ModcovModeCheck, ANewtonStepOfMoreThanATwentiethOfASdIsAnError) {
  set_normal(2, {1.0, -2.0});
  // Modal sds of the problem: the square roots of the diagonal of the inverse precision.
  const auto q = precision();
  const double det = q[0][0] * q[1][1] - q[0][1] * q[1][0];
  const double sd1 = std::sqrt(q[1][1] / det);
  struct Case {
    double offset;  // along variable 1, in its modal sds
    bool check;
    bool fails;
  };
  for (const Case& c : {Case{0.5, true, true}, Case{-0.2, true, true}, Case{0.01, true, false},
                        Case{0.0, true, false}, Case{0.5, false, false}}) {
    velquad::transform::set_mode_check(c.check);
    std::vector<double> x = {1.0 + c.offset * sd1, -2.0};
    std::string message;
    const bool ran = velquad::test::run_catching(run_normal_modcov, &x, &message);
    EXPECT_EQ(ran, !c.fails) << "offset " << c.offset << ": " << message;
    if (c.fails) {
      EXPECT_NE(message.find("the point given as the mode is not the maximum of the log "
                             "posterior: a Newton step from it moves variable 1 (.par[1]) by"),
                std::string::npos)
          << message;
      // A normal's Newton step lands on the mode: -offset sds along variable 1, and along
      // variable 2 whatever the correlation asks.
      char moved[64];
      std::snprintf(moved, sizeof moved, "variable 1 (.par[1]) by %.2g", -c.offset);
      EXPECT_NE(message.find(moved), std::string::npos) << message;
    }
  }
  velquad::transform::set_mode_check(false);
}

// A second difference that changes with its step, beyond rounding, marks a kink; smooth and
// locally linear functions are not marked.
TEST(ModcovSmoothness, AKinkAtTheModeIsFoundPerVariable) {
  struct Case {
    const char* name;
    velquad::LogDensity f;
    bool rough[2];
    double change;  // of the rough variable
  };
  const Case cases[] = {
      {"|y1| kink", [](const double* y) { return -std::fabs(y[0]) - y[1] * y[1]; },
       {true, false}, 2.0},
      {"quartic", quartic_2d, {false, false}, 1.0},
      {"linear", [](const double* y) { return 3 * y[0] - 2 * y[1] + 1e3; }, {false, false}, 1.0},
  };
  for (const Case& c : cases) {
    const int n = 2;
    double x[2] = {0, 0}, cov[3];
    covclc_(&n, x, c.f, cov);
    const velquad::transform::HessianCheck check = velquad::transform::last_hessian_check();
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(check.rough[i], c.rough[i]) << c.name << ", variable " << i + 1;
      if (c.rough[i]) EXPECT_NEAR(check.change[i], c.change, 1e-9) << c.name;
    }
  }
}


// A block routine over normal_logpost, recording the size of each block.
std::vector<int> block_sizes;
void normal_block(int n, int count, const double* points, double* values) {
  block_sizes.push_back(count);
  for (int k = 0; k < count; ++k) values[k] = normal_logpost(points + k * n);
}

TEST(ModcovBlocks, OneBlockGivesTheValuesAndPointsOfOnePointAtATime) {
  set_normal(3, {0.4, -2.0, 30.0}, -7.0);
  const int n = 3;
  std::vector<double> x = problem.mean, one(6), block(6);
  double fmin_one, fmin_block;
  int status;
  modcov_(&n, one.data(), x.data(), &fmin_one, normal_logpost, &status);
  const auto calls = problem.calls;
  problem.calls.clear();
  block_sizes.clear();
  velquad::transform::modcov(n, block.data(), x.data(), fmin_block,
                             velquad::BlockDensity(normal_logpost, normal_block), status);
  EXPECT_EQ(block, one);
  EXPECT_EQ(fmin_block, fmin_one);
  EXPECT_EQ(problem.calls, calls);
  EXPECT_EQ(block_sizes, (std::vector<int>{4 * n * n + 2}));
}

// The front end's stencil and arithmetic are the library's own: with the library's steps
// they give its Hessian bit for bit.
TEST(ModcovStencil, PointsAndValuesFromOutsideGiveTheLibrarysHessian) {
  set_normal(3, {0.4, -2.0, 30.0}, 2.5);
  const int n = 3;
  std::vector<double> x = problem.mean, own(6);
  covclc_(&n, x.data(), normal_logpost, own.data());
  const std::vector<std::vector<double>> calls(problem.calls.begin() + 1, problem.calls.end());
  const double h[3] = {1e-4, 2e-4, 30.0 * 1e-4};
  std::vector<double> points(4 * n * n * n), values(4 * n * n), hessian(6), gradient(3);
  std::vector<int> moved(8 * n * n);
  ASSERT_EQ(velquad::transform::hessian_points(n, x.data(), h, points.data(), moved.data()),
            4 * n * n);
  for (int k = 0; k < 4 * n * n; ++k) {
    EXPECT_EQ(std::vector<double>(points.begin() + k * n, points.begin() + (k + 1) * n),
              calls[k])
        << "point " << k;
    values[k] = normal_logpost(points.data() + k * n);
  }
  EXPECT_EQ(moved[0], 0);   // the first point moves variable 1 alone
  EXPECT_EQ(moved[1], -1);
  EXPECT_EQ(moved[8], 1);   // the pair (2, 1)
  EXPECT_EQ(moved[9], 0);
  velquad::transform::hessian_from_values(n, h, problem.top, values.data(), hessian.data(),
                                          gradient.data());
  syminv_(&n, hessian.data());
  EXPECT_EQ(hessian, own);
}

// An offered Hessian whose diagonal the short steps confirm is taken after 4n + 1 points;
// one that is off by more than their rounding is not, and the library's own estimate
// stands.
TEST(ModcovOffer, AnAgreeingHessianIsTakenAndADisagreeingOneIsNot) {
  set_normal(3, {0.4, -2.0, 3.0}, -4.0);
  const int n = 3;
  const auto q = precision();
  std::vector<double> exact(6), own(6);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= i; ++j) exact[packed_at(i, j)] = q[i - 1][j - 1];
  std::vector<double> x = problem.mean;
  double fmin;
  int status;
  modcov_(&n, own.data(), x.data(), &fmin, normal_logpost, &status);
  const velquad::BlockDensity f(normal_logpost, normal_block);
  struct Case {
    double bend;  // relative change of the offered first diagonal entry
    bool taken;
  };
  for (const Case& c : {Case{0, true}, Case{1e-3, false}}) {
    std::vector<double> offered = exact, cov(6);
    offered[0] *= 1 + c.bend;
    velquad::transform::offer_hessian(n, offered.data());
    problem.calls.clear();
    block_sizes.clear();
    velquad::transform::modcov(n, cov.data(), x.data(), fmin, f, status);
    EXPECT_EQ(velquad::transform::offered_hessian_taken(), c.taken) << c.bend;
    if (c.taken) {
      EXPECT_EQ(block_sizes, (std::vector<int>{4 * n + 1}));
      std::vector<double> inverse = offered;
      syminv_(&n, inverse.data());
      EXPECT_EQ(cov, inverse);
    } else {
      EXPECT_EQ(block_sizes, (std::vector<int>{4 * n + 1, 4 * n * n}));
      EXPECT_EQ(cov, own);
    }
    EXPECT_EQ(fmin, -problem.top);
  }
  velquad::transform::offer_hessian(0, nullptr);
}

}  // namespace
