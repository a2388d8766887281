// Diagnostics of the weights a sampling method averages: the effective sample size and the
// Pareto shape k of their upper tail, as Pareto-smoothed importance sampling judges a sample.
//
// The sample's sums and its largest weights (about 3 sqrt(S) of S, in a min-heap of fixed
// size) are kept as the weights arrive, at the cost of one comparison for most of them; the
// generalised Pareto fit to the largest weights is made once, when the result is read.
// k < 0.5: the weights have a finite variance and the error estimate can be trusted;
// k > 0.7: the variance estimate is unreliable; k >= 1: the mean itself may not exist.
#pragma once

#include "common/types.hpp"

namespace velquad {

// Most weights kept: the tail of 3 sqrt(S) weights is exact up to S of about 1.8 million;
// beyond that the fit uses the 4096 largest, plenty for the shape.
constexpr int kTailCapacity = 4096;

struct WeightTail {
  double count = 0;   // weights seen
  double sum = 0;     // their sum and sum of squares
  double sum_sq = 0;
  int kept = 0;       // the largest weights, a min-heap in heap[0..kept-1]
  int capacity = 0;   // how many the tail may keep, fixed by the expected sample size
  double heap[kTailCapacity] = {};
};

// Empties the tail for a sample of about expected weights.
void weight_tail_start(WeightTail& tail, double expected);
// A continuation: the sample grows by about more weights; what is kept stays.
void weight_tail_extend(WeightTail& tail, double more);

// Adds one weight (a NaN or negative one counts as zero).
inline void weight_tail_add(WeightTail& tail, double w) {
  if (!(w > 0)) w = 0;
  tail.count += 1;
  tail.sum += w;
  tail.sum_sq += w * w;
  double* h = tail.heap;
  if (tail.kept < tail.capacity) {
    // Sift up from the new leaf.
    int i = tail.kept++;
    while (i > 0) {
      const int parent = (i - 1) / 2;
      if (!(h[parent] > w)) break;
      h[i] = h[parent];
      i = parent;
    }
    h[i] = w;
  } else if (tail.capacity > 0 && w > h[0]) {
    // Replace the smallest kept weight and sift down.
    const int n = tail.kept;
    int i = 0;
    for (;;) {
      int child = 2 * i + 1;
      if (child >= n) break;
      if (child + 1 < n && h[child + 1] < h[child]) ++child;
      if (!(h[child] < w)) break;
      h[i] = h[child];
      i = child;
    }
    h[i] = w;
  }
}

// (sum w)^2 / sum w^2; 0 for an empty or all-zero sample.
double effective_sample_size(const WeightTail& tail);

// The Pareto shape k of the largest min(S/5, 3 sqrt(S)) weights over the next largest, or
// NaN when the sample is too small (fewer than 5 in the tail) or holds too few positive
// weights. Sorts the kept weights in place (a sorted array is still a min-heap).
double pareto_shape(WeightTail& tail);

// The generalised Pareto fit to the exceedances x[0..n-1] (sorted ascending, positive) of
// a threshold: Zhang and Stephens' profile-likelihood estimate of the shape, drawn towards
// 0.5 by a weak prior worth 10 observations, as Pareto-smoothed importance sampling does.
double pareto_shape_fit(const double* x, int n);

// The weights of the current integration: the driver starts or extends them, the sampling
// methods feed them point by point (the others leave them empty), the front end reads them.
// sample_weights() holds each point's density (the weight of the constant and the means),
// second_moment_weights() the sum of its second moments D y_i^2 (the weight of the
// covariance, whose estimate needs a finite fourth moment where the means need a second).
WeightTail& sample_weights();
WeightTail& second_moment_weights();

// Feeds both from the MomentVector of one point (or one replication) of n parameters.
inline void add_sample(WeightTail& first, WeightTail& second_moments, int n,
                       const double* values) {
  weight_tail_add(first, values[0]);
  const double* second = values + n + 1;
  double trace = 0;
  for (int i = 1, at = 0; i <= n; at += ++i) trace += second[at];  // at = packed_diag(i)
  weight_tail_add(second_moments, trace);
}
inline void add_sample(int n, const double* values) {
  add_sample(sample_weights(), second_moment_weights(), n, values);
}

// add_sample of count points in turn, the MomentVector of point k at values + k numfun.
void add_samples(int n, int numfun, int count, const double* values);

}  // namespace velquad
