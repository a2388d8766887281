// pglpst: a five-component normal mixture fitted to 21 grouped counts, with ordered means
// and stick-breaking weights.
#include <cmath>

#include "examples/data_mixture.hpp"
#include "examples/examples.hpp"
#include "examples/helpers.hpp"
#include "transform/normal.hpp"

namespace velquad::examples {
namespace {

struct Mixture {
  double mu[5], sigma[5], w[5];
};

Mixture mixture_of(const double* x) {
  Mixture m;
  m.mu[0] = x[0] + 11;
  for (int k = 1; k < 5; ++k) m.mu[k] = m.mu[k - 1] + std::exp(x[3 * k]);
  for (int k = 0; k < 5; ++k) m.sigma[k] = std::exp(x[3 * k + 1]);
  double rest = 1;
  for (int k = 0; k < 4; ++k) {
    m.w[k] = rest * logistic(x[3 * k + 2]);
    rest -= m.w[k];
  }
  m.w[4] = 1 - m.w[0] - m.w[1] - m.w[2] - m.w[3];
  return m;
}

double mixture_cdf(const Mixture& m, double x) {
  double g = 0;
  for (int k = 0; k < 5; ++k) g += m.w[k] * transform::phi((x - m.mu[k]) / m.sigma[k]);
  return g;
}

}  // namespace

double pglpst(const double* x) {
  Mixture m = mixture_of(x);
  double likelihood = 0;
  for (int b = 1; b <= 21; ++b)
    likelihood +=
        data::kPglpstCounts[b - 1] * std::log(mixture_cdf(m, 9 + b) - mixture_cdf(m, 8 + b));
  likelihood -= data::kPglpstTotal * std::log(mixture_cdf(m, 30) - mixture_cdf(m, 9));
  // X[k] below is 1-based X_k.
  auto X = [x](int k) { return x[k - 1]; };
  double prior = X(3) + 2 * X(4) + X(6) + 3 * X(7) + X(9) + 3 * X(10) + X(12) + 2 * X(13);
  for (int k = 1; k <= 4; ++k) {
    double log_ratio = 0.5 + std::log(m.w[k] / m.w[k - 1]);
    double log_sd_step = X(3 * k + 2) - X(3 * k - 1) + 0.2;  // ln sigma_(k+1) - ln sigma_k
    prior -= 0.5 * log_ratio * log_ratio + 0.5 * log_sd_step * log_sd_step;
  }
  prior -= 5 * log1p_exp(X(3)) + 4 * log1p_exp(X(6)) + 3 * log1p_exp(X(9)) + 2 * log1p_exp(X(12));
  prior -= 4 * std::log(m.mu[4] - m.mu[0]) + 2 * std::log(m.mu[2] - m.mu[0]) +
           2 * std::log(m.mu[3] - m.mu[1]) + 2 * std::log(m.mu[4] - m.mu[2]);
  return likelihood + prior;
}

}  // namespace velquad::examples
