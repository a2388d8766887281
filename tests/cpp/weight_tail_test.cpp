// Weight diagnostics: the kept tail is the largest weights, the effective sample size, and
// the Pareto shape against samples of known tail shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/weight_tail.hpp"

namespace {

using velquad::WeightTail;

// A fixed uniform stream in (0, 1), the same on every platform.
struct Uniform {
  std::uint64_t state;
  double operator()() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return ((state >> 11) + 0.5) * (1.0 / 9007199254740992.0);
  }
};

std::unique_ptr<WeightTail> fed(const std::vector<double>& w) {
  auto tail = std::make_unique<WeightTail>();
  velquad::weight_tail_start(*tail, static_cast<double>(w.size()));
  for (double v : w) velquad::weight_tail_add(*tail, v);
  return tail;
}

std::vector<double> draws(int count, std::uint64_t seed, const std::function<double(double)>& q) {
  Uniform u{seed};
  std::vector<double> w(count);
  for (double& v : w) v = q(u());
  return w;
}

TEST(WeightTail, KeepsTheLargestWeightsAndTheSums) {
  const std::vector<double> w = draws(20000, 7, [](double u) { return -std::log(u); });
  auto tail = fed(w);
  ASSERT_EQ(tail->kept, tail->capacity);
  EXPECT_EQ(tail->capacity, static_cast<int>(std::ceil(3 * std::sqrt(20000.0))) + 1);
  std::vector<double> largest = w;
  std::sort(largest.begin(), largest.end(), std::greater<double>());
  largest.resize(tail->kept);
  std::vector<double> kept(tail->heap, tail->heap + tail->kept);
  std::sort(kept.begin(), kept.end(), std::greater<double>());
  EXPECT_EQ(kept, largest);
  double sum = 0, sum_sq = 0;
  for (double v : w) {
    sum += v;
    sum_sq += v * v;
  }
  EXPECT_DOUBLE_EQ(velquad::effective_sample_size(*tail), sum * sum / sum_sq);
}

TEST(WeightTail, EffectiveSampleSizeOfEqualAndOfOneDominantWeight) {
  EXPECT_DOUBLE_EQ(velquad::effective_sample_size(*fed(std::vector<double>(500, 2.5))), 500);
  std::vector<double> w(1000, 1e-9);
  w[17] = 1;
  EXPECT_NEAR(velquad::effective_sample_size(*fed(w)), 1, 1e-4);
  EXPECT_EQ(velquad::effective_sample_size(*fed(std::vector<double>(10, 0))), 0);
}

// Pareto weights u^(-k) have tail shape k; exponential weights (k = 0) and bounded ones
// (k < 0) are light. With 1e5 weights the tail holds 949, and the estimate's standard
// deviation is about (1 + k) / sqrt(949): each estimate lies within 4 of them.
TEST(WeightTail, ParetoShapeOfSamplesWithAKnownTail) {
  struct Case {
    const char* name;
    double k;
    std::function<double(double)> quantile;
  };
  const Case cases[] = {
      {"Pareto 0.3", 0.3, [](double u) { return std::pow(u, -0.3); }},
      {"Pareto 0.6", 0.6, [](double u) { return std::pow(u, -0.6); }},
      {"Pareto 0.9", 0.9, [](double u) { return std::pow(u, -0.9); }},
      {"Pareto 1.5", 1.5, [](double u) { return std::pow(u, -1.5); }},
      {"exponential", 0.0, [](double u) { return -std::log(u); }},
  };
  for (const Case& c : cases) {
    for (std::uint64_t seed : {1009u, 8929u, 16849u}) {
      auto tail = fed(draws(100000, seed, c.quantile));
      const double sd = (1 + c.k) / std::sqrt(949.0);
      EXPECT_NEAR(velquad::pareto_shape(*tail), c.k, 4 * sd) << c.name << " seed " << seed;
    }
  }
  // Uniform weights: bounded, a clearly negative shape.
  EXPECT_LT(velquad::pareto_shape(*fed(draws(100000, 4, [](double u) { return u; }))), 0);
}

TEST(WeightTail, TooFewWeightsOrNoTailGiveNaN) {
  EXPECT_TRUE(std::isnan(velquad::pareto_shape(*fed({1, 2, 3}))));
  EXPECT_TRUE(std::isnan(velquad::pareto_shape(*fed(std::vector<double>(5000, 1.0)))));
  EXPECT_TRUE(std::isnan(velquad::pareto_shape(*fed(std::vector<double>(5000, 0.0)))));
}

// A continuation keeps what the first part kept and widens the tail for the larger sample:
// the result is the tail of the whole sample.
TEST(WeightTail, ContinuationKeepsTheTailOfTheWholeSample) {
  const std::vector<double> w = draws(40000, 11, [](double u) { return std::pow(u, -0.5); });
  auto whole = fed(w);
  auto parts = std::make_unique<WeightTail>();
  velquad::weight_tail_start(*parts, 10000);
  for (int i = 0; i < 10000; ++i) velquad::weight_tail_add(*parts, w[i]);
  velquad::weight_tail_extend(*parts, 30000);
  for (int i = 10000; i < 40000; ++i) velquad::weight_tail_add(*parts, w[i]);
  EXPECT_EQ(parts->count, whole->count);
  // The first part's tail was short, so the widened one holds the largest of the first
  // part and then of everything: its smallest kept weight is at least the whole's.
  std::vector<double> a(parts->heap, parts->heap + parts->kept);
  std::sort(a.begin(), a.end(), std::greater<double>());
  std::vector<double> b(whole->heap, whole->heap + whole->kept);
  std::sort(b.begin(), b.end(), std::greater<double>());
  const std::size_t shared = std::min<std::size_t>(a.size(), 301);  // the first part's tail
  EXPECT_TRUE(std::equal(a.begin(), a.begin() + shared, b.begin()));
  EXPECT_NEAR(velquad::pareto_shape(*parts), velquad::pareto_shape(*whole), 0.1);
}

TEST(WeightTail, NegativeAndNaNWeightsCountAsZero) {
  auto tail = fed({1, -3, std::nan(""), 1});
  EXPECT_EQ(tail->count, 4);
  EXPECT_DOUBLE_EQ(tail->sum, 2);
  EXPECT_DOUBLE_EQ(velquad::effective_sample_size(*tail), 2);
}

}  // namespace
