// Choice of codes and deltas: initial tables, posterior probing, and the improper-tail error.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/types.hpp"
#include "r_embed.hpp"
#include "transform/select.hpp"
#include "velquad.h"

namespace {

using velquad::transform::transf;

constexpr double kStep = 1.5811388;

// Every call of a test log posterior is counted and its point kept.
struct Probes {
  int calls = 0;
  double points[128][2] = {};
  void record(const double* x, int n) {
    if (calls < 128)
      for (int k = 0; k < n; ++k) points[calls][k] = x[k];
    ++calls;
  }
};
Probes probes;

double normal(const double* x) {
  probes.record(x, 1);
  return -x[0] * x[0] / 2;
}
double student3(const double* x) {
  probes.record(x, 1);
  return -2 * std::log(1 + x[0] * x[0] / 3);
}
double student5(const double* x) {
  probes.record(x, 1);
  return -3 * std::log(1 + x[0] * x[0] / 5);
}
double cauchy(const double* x) {
  probes.record(x, 1);
  return -std::log(1 + x[0] * x[0]);
}
double wide_upper(const double* x) {
  probes.record(x, 1);
  double y = x[0] < 0 ? x[0] : x[0] / 3;
  return -y * y / 2;
}

struct OneDimCase {
  const char* name;
  velquad::LogDensity logpst;
  int codes[2];
  double deltas[2];
};

// Deltas are the documented six-decimal values; codes follow from the shape of each tail.
const OneDimCase kOneDimCases[] = {
    {"normal", normal, {30, 30}, {0.984793, 0.984793}},
    {"t3", student3, {3, 3}, {1.0, 1.0}},
    {"t5", student5, {5, 5}, {0.997937, 0.997937}},
    {"cauchy", cauchy, {1, 1}, {0.971825, 0.971825}},
    {"wide upper tail", wide_upper, {30, 30}, {0.984793, 2.954381}},
};

struct Result {
  double l[velquad::kMaxPacked];
  double delta[2 * velquad::kMaxDim];
  int types[2 * velquad::kMaxDim];
};

Result select_1d(velquad::LogDensity logpst, int method, int numtrn) {
  Result r{};
  r.l[0] = 1.0;
  const double mu[1] = {0.0};
  probes = Probes{};
  transf(1, r.l, mu, r.delta, r.types, logpst, method, numtrn);
  return r;
}

TEST(SelectProbe, OneDimensionalPosteriors) {
  for (const OneDimCase& c : kOneDimCases) {
    Result r = select_1d(c.logpst, 0, 20);
    for (int side = 0; side < 2; ++side) {
      EXPECT_EQ(r.types[side], c.codes[side]) << c.name << ", tail " << side;
      EXPECT_NEAR(r.delta[side], c.deltas[side], 5e-7) << c.name << ", tail " << side;
    }
    EXPECT_EQ(r.l[0], 1.0) << c.name;
  }
}

TEST(SelectProbe, NormalProbeSequence) {
  select_1d(normal, 0, 20);
  ASSERT_EQ(probes.calls, 11);  // F0, then per tail: 1 bracket, 2 refinement, 2 shape
  EXPECT_EQ(probes.points[0][0], 0.0);
  for (int side = 0; side < 2; ++side) {
    double sigma = side == 0 ? -1.0 : 1.0;
    const auto* p = probes.points + 1 + 5 * side;
    EXPECT_EQ(p[0][0], sigma * kStep);
    for (int k = 1; k <= 2; ++k) {  // refinements stay inside the bracket (0, S)
      EXPECT_GT(sigma * p[k][0], 0.0);
      EXPECT_LT(sigma * p[k][0], kStep);
    }
    EXPECT_NEAR(p[3][0], sigma * 0.98479, 1e-5);
    EXPECT_NEAR(p[4][0], sigma * 1.96959, 1e-5);
  }
}

TEST(SelectProbe, StudentThreeStopsAfterOneProbePerTail) {
  Result r = select_1d(student3, 0, 20);
  EXPECT_EQ(probes.calls, 1 + 2 * (1 + 2));
  EXPECT_EQ(r.delta[0], 1.0);
  EXPECT_EQ(r.delta[1], 1.0);
}

TEST(SelectProbe, WholeSpaceMethodsKeepTheirCodes) {
  struct Case {
    int method, code;
  };
  for (const Case& c : {Case{20, 0}, Case{29, 0}, Case{30, -30}, Case{35, -30}}) {
    Result r = select_1d(normal, c.method, 20);
    EXPECT_EQ(probes.calls, 1 + 2 * 3) << "method " << c.method;  // no shape evaluations
    for (int side = 0; side < 2; ++side) {
      EXPECT_EQ(r.types[side], c.code) << "method " << c.method;
      EXPECT_NEAR(r.delta[side], 0.984793, 5e-7) << "method " << c.method;
    }
  }
}

// A bivariate normal posterior whose factor is exact: every probe runs along a column of L.
const double kMode2[2] = {1.0, -2.0};
const double kFactor2[3] = {2.0, -0.6, 0.5};  // L = [2 0; -0.6 0.5]

double bivariate_normal(const double* x) {
  probes.record(x, 2);
  double u = (x[0] - kMode2[0]) / kFactor2[0];
  double v = (x[1] - kMode2[1] - kFactor2[1] * u) / kFactor2[2];
  return -(u * u + v * v) / 2;
}

TEST(SelectProbe, ExactFactorGivesTheNormalDeltaOnEveryTail) {
  Result r{};
  for (int k = 0; k < 3; ++k) r.l[k] = kFactor2[k];
  probes = Probes{};
  const int n = 2, method = 10, numtrn = 20;
  transf_(&n, r.l, kMode2, r.delta, r.types, bivariate_normal, &method, &numtrn);
  ASSERT_EQ(probes.calls, 1 + 4 * 5);
  for (int t = 0; t < 4; ++t) {
    EXPECT_EQ(r.types[t], 30);
    EXPECT_NEAR(r.delta[t], 0.984793, 5e-7);
  }
  for (int c = 1; c < probes.calls; ++c) {  // offsets from the mode are parallel to a column
    double dx = probes.points[c][0] - kMode2[0], dy = probes.points[c][1] - kMode2[1];
    if (c <= 10)
      EXPECT_NEAR(dx * kFactor2[1] - dy * kFactor2[0], 0.0, 1e-14) << "probe " << c;
    else
      EXPECT_EQ(dx, 0.0) << "probe " << c;
  }
}

TEST(SelectInitial, StudentControlRescalesTheFactor) {
  const double original[3] = {1.2, 0.4, 0.9};
  for (int method : {0, 1, 10, 19}) {
    Result r{};
    for (int k = 0; k < 3; ++k) r.l[k] = original[k];
    const double mu[2] = {0.0, 0.0};
    probes = Probes{};
    transf(2, r.l, mu, r.delta, r.types, bivariate_normal, method, 3);
    const int codes[4] = {3, 3, 4, 4};
    for (int t = 0; t < 4; ++t) {
      EXPECT_EQ(r.types[t], codes[t]);
      EXPECT_EQ(r.delta[t], 1.0);
    }
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(r.l[k], original[k] * std::sqrt(5.0 / 3.0), 1e-15);
    EXPECT_EQ(probes.calls, 0);
  }
}

// Controls that neither probe nor rescale: (method, numtrn) -> code on every tail.
TEST(SelectInitial, FixedCodes) {
  struct Case {
    int method, numtrn, code;
  };
  const Case cases[] = {{0, 10, 30},  {0, 21, 30},  {5, 99, 30},  {0, 0, 0},   {19, -1, 0},
                        {20, 3, 0},   {20, 10, 0},  {25, 0, 0},   {30, 3, -30}, {33, 21, -30},
                        {35, -1, -30}};
  const double original[3] = {1.2, 0.4, 0.9};
  for (const Case& c : cases) {
    Result r{};
    for (int k = 0; k < 3; ++k) r.l[k] = original[k];
    const double mu[2] = {0.0, 0.0};
    probes = Probes{};
    transf(2, r.l, mu, r.delta, r.types, bivariate_normal, c.method, c.numtrn);
    for (int t = 0; t < 4; ++t) {
      EXPECT_EQ(r.types[t], c.code) << "method " << c.method << ", numtrn " << c.numtrn;
      EXPECT_EQ(r.delta[t], 1.0);
    }
    for (int k = 0; k < 3; ++k) EXPECT_EQ(r.l[k], original[k]);
    EXPECT_EQ(probes.calls, 0);
  }
}

// Variable 1 is normal; variable 2 stops falling on one side.
double flat_upper_2(const double* x) {
  return -x[0] * x[0] / 2 - (x[1] < 0 ? x[1] * x[1] / 2 : 0.0);
}
double flat_lower_1(const double* x) {
  return -(x[0] > 0 ? x[0] * x[0] / 2 : 0.0) - x[1] * x[1] / 2;
}

struct TransfCall {
  velquad::LogDensity logpst;
  double l[3] = {1.0, 0.0, 1.0};
  double mu[2] = {0.0, 0.0};
  double delta[4] = {};
  int types[4] = {};
};

void run_transf(void* data) {
  auto* c = static_cast<TransfCall*>(data);
  transf(2, c->l, c->mu, c->delta, c->types, c->logpst, 0, 20);
}

TEST(SelectImproper, RaisesAnRErrorNamingTheTail) {
  struct Case {
    velquad::LogDensity logpst;
    const char* message;
  };
  const Case cases[] = {
      {flat_upper_2,
       "log posterior does not fall along the upper tail of variable 2 (.par[2]): "
       "is the posterior improper?"},
      {flat_lower_1,
       "log posterior does not fall along the lower tail of variable 1 (.par[1]): "
       "is the posterior improper?"}};
  for (const Case& c : cases) {
    TransfCall call{c.logpst};
    std::string message;
    EXPECT_FALSE(velquad::test::run_catching(run_transf, &call, &message));
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
}


// Supports that end near the mode. The bridge hands the library -1e300 for the user's -Inf;
// the search must find where the density ends (or where it has fallen by C, if first).
double truncated_below(const double* x) {  // a standard normal cut at -1.5
  probes.record(x, 1);
  return x[0] < -1.5 ? velquad::kZeroDensityLog : -x[0] * x[0] / 2;
}
double truncated_both(const double* x) {  // cut at -1.5 and at 0.9
  probes.record(x, 1);
  return x[0] < -1.5 || x[0] > 0.9 ? -INFINITY : -x[0] * x[0] / 2;
}
double beta22(const double* x) {  // Beta(2,2) about 1/2 in units of its modal sd 8^-1/2
  probes.record(x, 1);
  const double p = 0.5 + x[0] / std::sqrt(8.0);
  return p <= 0 || p >= 1 ? velquad::kZeroDensityLog : std::log(p) + std::log(1 - p);
}
double ends_at_mode(const double* x) {
  probes.record(x, 1);
  return x[0] < 0 ? velquad::kZeroDensityLog : -x[0] * x[0] / 2;
}

// The fall of C = 1.2122715725462454 happens at S T = sqrt(2 C) for the normal; the Beta(2,2)
// falls by C where 1 - 4 d^2 = exp(-C), d = (S T) / sqrt(8).
const double kNormalFallT = std::sqrt(2 * 1.2122715725462454) / kStep;
const double kBetaFallT =
    std::sqrt(8.0) * std::sqrt((1 - std::exp(-1.2122715725462454)) / 4) / kStep;

TEST(SelectBounded, DeltaIsWhereTheDensityEndsOrFallsByC) {
  struct Case {
    const char* name;
    velquad::LogDensity logpst;
    double deltas[2];
  };
  const Case cases[] = {
      {"truncated below", truncated_below, {1.5 / kStep, kNormalFallT}},
      {"truncated on both sides", truncated_both, {1.5 / kStep, 0.9 / kStep}},
      {"Beta(2,2)", beta22, {kBetaFallT, kBetaFallT}},
  };
  for (const Case& c : cases) {
    for (int method : {0, 20}) {
      Result r = select_1d(c.logpst, method, 20);
      for (int side = 0; side < 2; ++side) {
        // The search stops within a thousandth; an end of the support is approached from
        // inside, so that the shape probe at the scale still sees the density.
        EXPECT_NEAR(r.delta[side], c.deltas[side], 2e-3 * c.deltas[side])
            << c.name << ", method " << method << ", tail " << side;
        EXPECT_GT(r.delta[side], 0.5) << c.name;
        if (method == 0) EXPECT_EQ(r.types[side], 30) << c.name << ", tail " << side;
      }
    }
  }
}

TEST(SelectBounded, ZeroDensityBisectsInsteadOfTakingTheSecant) {
  select_1d(truncated_below, 20, 20);
  // Lower tail: the bracket's first probe at -S is outside. The secant through H = -1e300
  // would probe next to the mode; halving keeps every later probe in [-S, -S/2].
  ASSERT_GT(probes.calls, 3);
  for (int c = 2; c < probes.calls && !(probes.points[c][0] > 0); ++c)
    EXPECT_LE(probes.points[c][0], -kStep / 2) << "probe " << c;
}

void select_ends_at_mode(void*) { select_1d(ends_at_mode, 0, 20); }

TEST(SelectBounded, SupportEndingAtTheModeIsAnError) {
  std::string message;
  EXPECT_FALSE(velquad::test::run_catching(select_ends_at_mode, nullptr, &message));
  EXPECT_NE(message.find("the support of the posterior ends at the mode along the lower tail "
                         "of variable 1 (.par[1])"),
            std::string::npos)
      << message;
}

// Three variables with the identity factor; the second ends at +1.2 above the mode.
double bounded_second(const double* x) {
  if (x[1] > 1.2) return velquad::kZeroDensityLog;
  return -(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]) / 2;
}

TEST(SelectBounded, OneBoundedCoordinateOfThree) {
  double l[6] = {1, 0, 1, 0, 0, 1}, delta[6], mu[3] = {0, 0, 0};
  int types[6];
  transf(3, l, mu, delta, types, bounded_second, 10, 20);
  const double expected[6] = {0.984793, 0.984793, 0.984793, 1.2 / kStep, 0.984793, 0.984793};
  for (int t = 0; t < 6; ++t) {
    EXPECT_NEAR(delta[t], expected[t], 2e-3 * expected[t]) << "tail " << t;
    EXPECT_EQ(types[t], 30) << "tail " << t;
  }
}


// A block routine over one of the one-point posteriors above, recording the size of each
// block: the set-up hands the probes of all tails to the log posterior together.
velquad::LogDensity block_target = nullptr;
std::vector<int> block_sizes;
void recording_block(int n, int count, const double* points, double* values) {
  block_sizes.push_back(count);
  for (int k = 0; k < count; ++k) values[k] = block_target(points + k * n);
}

TEST(SelectLockstep, BlocksGiveTheCodesAndDeltasOfOnePointAtATime) {
  const velquad::LogDensity posteriors[] = {normal, student3, student5, cauchy, wide_upper,
                                            truncated_below, truncated_both, beta22};
  for (velquad::LogDensity f : posteriors)
    for (int method : {0, 20}) {
      Result one = select_1d(f, method, 20);
      const int one_calls = probes.calls;
      block_target = f;
      block_sizes.clear();
      Result r{};
      r.l[0] = 1.0;
      const double mu[1] = {0.0};
      probes = Probes{};
      transf(1, r.l, mu, r.delta, r.types, velquad::BlockDensity(f, recording_block), method,
             20);
      EXPECT_EQ(probes.calls, one_calls) << "method " << method;
      for (int t = 0; t < 2; ++t) {
        EXPECT_EQ(r.delta[t], one.delta[t]) << "method " << method << ", tail " << t;
        EXPECT_EQ(r.types[t], one.types[t]) << "method " << method << ", tail " << t;
      }
    }
  // The normal's tails step together: the mode with both brackets, two refinements each,
  // then both shapes.
  block_target = normal;
  block_sizes.clear();
  Result r{};
  r.l[0] = 1.0;
  const double mu[1] = {0.0};
  transf(1, r.l, mu, r.delta, r.types, velquad::BlockDensity(normal, recording_block), 0, 20);
  EXPECT_EQ(block_sizes, (std::vector<int>{3, 2, 2, 4}));
}

// Variable 1's upper tail never falls (found after 60 doublings); variable 2's support ends
// at the mode below (found after a few probes). One at a time reports variable 1 first.
double two_failures(const double* x) {
  if (x[1] < 0) return velquad::kZeroDensityLog;
  return -(x[0] < 0 ? x[0] * x[0] / 2 : 0.0) - x[1] * x[1] / 2;
}
void run_two_failures(void* data) {
  auto* batched = static_cast<bool*>(data);
  double l[3] = {1.0, 0.0, 1.0}, mu[2] = {0.0, 0.0}, delta[4];
  int types[4];
  block_target = two_failures;
  transf(2, l, mu, delta, types,
         *batched ? velquad::BlockDensity(two_failures, recording_block)
                  : velquad::BlockDensity(two_failures),
         0, 20);
}

TEST(SelectLockstep, TheFirstTailToFailInOrderIsReported) {
  for (bool batched : {false, true}) {
    std::string message;
    EXPECT_FALSE(velquad::test::run_catching(run_two_failures, &batched, &message));
    EXPECT_NE(message.find("does not fall along the upper tail of variable 1 (.par[1])"),
              std::string::npos)
        << "batched " << batched << ": " << message;
  }
}

}  // namespace
