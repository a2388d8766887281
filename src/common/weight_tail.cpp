// The effective sample size and the generalised Pareto fit to the largest weights.
#include "common/weight_tail.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velquad {

namespace {

// The tail that Pareto-smoothed importance sampling fits: min(S/5, 3 sqrt(S)) weights.
int tail_length(double count) {
  const double m = std::min(0.2 * count, std::ceil(3 * std::sqrt(count)));
  return m < 0 ? 0 : static_cast<int>(m);
}

int capacity_for(double expected) {
  // One more than the tail, for the threshold below it.
  const double want = std::ceil(3 * std::sqrt(expected > 0 ? expected : 0)) + 1;
  return want >= kTailCapacity ? kTailCapacity : static_cast<int>(want);
}

WeightTail current;
WeightTail second;

}  // namespace

void weight_tail_start(WeightTail& tail, double expected) {
  tail.count = 0;
  tail.sum = 0;
  tail.sum_sq = 0;
  tail.kept = 0;
  tail.capacity = capacity_for(expected);
}

void weight_tail_extend(WeightTail& tail, double more) {
  const int wanted = capacity_for(tail.count + (more > 0 ? more : 0));
  // The kept weights are the largest of those seen, so a larger capacity keeps them all;
  // a smaller one would have to drop some, and the tail only grows.
  if (wanted > tail.capacity) tail.capacity = wanted;
}

double effective_sample_size(const WeightTail& tail) {
  if (!(tail.sum_sq > 0)) return 0;
  return tail.sum * tail.sum / tail.sum_sq;
}

double pareto_shape_fit(const double* x, int n) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (n < 5 || !(x[n - 1] > 0)) return nan;
  // Zhang and Stephens (2009): the shape is estimated through theta = -k/sigma, whose
  // profile likelihood is averaged over a grid of m values around its likely range.
  constexpr int kMaxGrid = 30 + 64 + 1;  // 30 + sqrt(kTailCapacity)
  const int m = std::min(kMaxGrid, 30 + static_cast<int>(std::sqrt(double(n))));
  int q = static_cast<int>(std::floor(n / 4.0 + 0.5));  // the first quartile, 1-based
  if (q < 1) q = 1;
  double xq = x[q - 1];
  for (int i = q - 1; !(xq > 0) && i < n; ++i) xq = x[i];  // ties at the threshold
  double theta[kMaxGrid];
  double loglik[kMaxGrid];
  for (int j = 0; j < m; ++j) {
    theta[j] = 1 / x[n - 1] + (1 - std::sqrt(m / (j + 0.5))) / (3 * xq);
    // k(theta) maximises the likelihood for this theta.
    double s = 0;
    for (int i = 0; i < n; ++i) s += std::log1p(-theta[j] * x[i]);
    const double k = s / n;
    loglik[j] = (theta[j] == 0 || k == 0) ? -std::numeric_limits<double>::infinity()
                                          : n * (std::log(-theta[j] / k) - k - 1);
  }
  double estimate = 0;
  for (int j = 0; j < m; ++j) {
    double denominator = 0;
    for (int l = 0; l < m; ++l) denominator += std::exp(loglik[l] - loglik[j]);
    if (std::isfinite(denominator) && denominator > 0) estimate += theta[j] / denominator;
  }
  double s = 0;
  for (int i = 0; i < n; ++i) s += std::log1p(-estimate * x[i]);
  const double k = s / n;
  return (n * k + 10 * 0.5) / (n + 10);
}

double pareto_shape(WeightTail& tail) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const int m = std::min(tail_length(tail.count), tail.kept - 1);
  if (m < 5) return nan;
  std::sort(tail.heap, tail.heap + tail.kept);
  const double* top = tail.heap + tail.kept - m;
  const double threshold = top[-1];
  if (!(top[m - 1] > threshold)) return nan;  // all alike: no tail to fit
  double x[kTailCapacity];
  for (int i = 0; i < m; ++i) x[i] = top[i] - threshold;
  // Exceedances of zero (ties with the threshold) carry no shape; the fit needs positive
  // values, so they are left out.
  int first = 0;
  while (first < m && !(x[first] > 0)) ++first;
  return pareto_shape_fit(x + first, m - first);
}

void add_samples(int n, int numfun, int count, const double* values) {
  for (int k = 0; k < count; ++k)
    add_sample(current, second, n, values + static_cast<long>(k) * numfun);
}

WeightTail& sample_weights() { return current; }
WeightTail& second_moment_weights() { return second; }

}  // namespace velquad
