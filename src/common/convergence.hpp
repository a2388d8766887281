// The error of the last of a sequence of estimates that converge to an integral (rules of
// rising order, levels, passes of an adaptive method), from their recent differences.
//
// The difference of the last two estimates understates the error of the last one whenever
// the sequence converges slowly: for an error falling like m^-a the difference is about
// a/m of it, ten times too small by order 20 (heavy tails under Gauss-Hermite rules), and a
// sequence that oscillates can show a small difference by chance. So the largest of the last
// few differences is extrapolated as a geometric tail, with the rate of decrease measured
// from the differences before them. A fast, geometrically converging sequence keeps about
// its last difference; an exact one keeps its rounding differences (times at most
// 1 / (1 - kMaxRate)).
#pragma once

#include <cmath>

namespace velquad {

// Differences kept per component: two windows of kTailWindow.
constexpr int kTailWindow = 3;
constexpr int kTailHistory = 2 * kTailWindow;
// The largest rate of decrease believed: a sequence that has not begun to converge gets
// 1 / (1 - kMaxRate), about 33 times its largest recent difference (an error falling like
// 1/m is about m times the last difference: this covers it to order 30 or so).
constexpr double kMaxRate = 0.97;

// d[0..count-1]: the latest absolute differences of successive estimates, oldest first
// (count at most kTailHistory; with none there is nothing to say: NaN). A NaN difference
// gives a NaN error.
inline double tail_error(const double* d, int count) {
  if (count < 1) return std::nan("");
  for (int i = 0; i < count; ++i)
    if (!(d[i] >= 0)) return std::nan("");
  const double last = d[count - 1];
  const int w = count / 2 < kTailWindow ? count / 2 : kTailWindow;
  if (w == 0) return last;
  double recent = 0, before = 0;
  for (int i = count - w; i < count; ++i) recent = d[i] > recent ? d[i] : recent;
  for (int i = count - 2 * w; i < count - w; ++i) before = d[i] > before ? d[i] : before;
  if (recent == 0) return 0;  // the estimates stand still: exact
  double rate = before > 0 ? std::pow(recent / before, 1.0 / w) : kMaxRate;
  if (rate > kMaxRate) rate = kMaxRate;
  const double tail = recent * rate / (1 - rate);
  return tail > last ? tail : last;
}

// Adds a difference to the kept ones of a component (count of them before), the oldest
// dropped once kTailHistory are kept; returns the count after.
inline int push_difference(double* history, int count, double difference) {
  if (count >= kTailHistory) {
    for (int i = 1; i < kTailHistory; ++i) history[i - 1] = history[i];
    count = kTailHistory - 1;
  }
  history[count] = difference;
  return count + 1;
}

}  // namespace velquad
