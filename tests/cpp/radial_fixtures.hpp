// Integrands of the radially transformed methods' tests: normal integrals with exact answers.
#pragma once

#include <cmath>
#include <vector>

#include "harness.hpp"

namespace velquad::test::radial {

using Vec = std::vector<double>;
using velquad::test::Outcome;

// Integrand calls since the counter was last cleared.
inline int calls = 0;

// 1, x1, x1^2, exp(a.x) with a_i = 0.3 / i, and x1 x_n.
constexpr int kMoments = 5;
inline void normal_moments(const int* n, const double* x, const int*, double* v) {
  ++calls;
  double ax = 0;
  for (int i = 0; i < *n; ++i) ax += 0.3 / (i + 1) * x[i];
  v[0] = 1;
  v[1] = x[0];
  v[2] = x[0] * x[0];
  v[3] = std::exp(ax);
  v[4] = x[0] * x[*n - 1];
}

// Their integrals against the standard normal density: E exp(a.x) = exp(|a|^2 / 2), and
// E x1 x_n = 0 for n >= 2 (x1^2 again for n = 1).
inline Vec exact_moments(int n) {
  double a2 = 0;
  for (int i = 0; i < n; ++i) a2 += std::pow(0.3 / (i + 1), 2);
  return {1, 0, 1, std::exp(a2 / 2), n == 1 ? 1.0 : 0.0};
}

inline void constant(const int*, const double*, const int* numfun, double* v) {
  ++calls;
  for (int k = 0; k < *numfun; ++k) v[k] = 1;
}

}  // namespace velquad::test::radial
