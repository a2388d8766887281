// pglpst: a five-component normal mixture fitted to 21 grouped counts, with ordered means
// and stick-breaking weights. Everything is formed so that no point of the doubles gives
// NaN or +inf: the weights and the gaps between means in logarithms, and each component's
// bin probabilities from the tail on the far side of its mean.
#include <cmath>

#include "examples/data_mixture.hpp"
#include "examples/examples.hpp"
#include "examples/helpers.hpp"
#include "transform/normal.hpp"

namespace velquad::examples {
namespace {

constexpr int kEdges = 22;  // the bin edges 9, 10, ..., 30

struct Mixture {
  double mu[5], sigma[5], log_w[5];
};

Mixture mixture_of(const double* x) {
  Mixture m;
  m.mu[0] = x[0] + 11;
  for (int k = 1; k < 5; ++k) m.mu[k] = m.mu[k - 1] + std::exp(x[3 * k]);
  for (int k = 0; k < 5; ++k) m.sigma[k] = std::exp(x[3 * k + 1]);
  // Stick breaking: w_k = rest_k v_k and rest_(k+1) = rest_k (1 - v_k) with v_k the
  // logistic of X, so that no weight is a difference of numbers near one.
  double log_rest = 0;
  for (int k = 0; k < 4; ++k) {
    const double t = x[3 * k + 2];
    m.log_w[k] = log_rest - log1p_exp(-t);
    log_rest -= log1p_exp(t);
  }
  m.log_w[4] = log_rest;
  return m;
}

// (q - mu) / sigma; a component whose mean or spread is beyond the doubles puts no mass in
// any bin (the NaN of inf / inf becomes 0, as both edges of a bin then are).
double standardised(double q, double mu, double sigma) {
  const double d = q - mu;
  if (d == 0) return 0;
  const double z = d / sigma;
  return std::isnan(z) ? 0 : z;
}

// The bin probabilities of the mixture (bins[b] for [9 + b, 10 + b]) and its probability of
// [9, 30]. At each edge a component keeps the tail away from its mean, which stays accurate
// where the distribution function itself rounds to 1.
void bin_masses(const Mixture& m, double bins[kEdges - 1], double& total) {
  for (int b = 0; b < kEdges - 1; ++b) bins[b] = 0;
  total = 0;
  double tail[kEdges];
  bool upper[kEdges];
  for (int k = 0; k < 5; ++k) {
    for (int e = 0; e < kEdges; ++e) {
      const double z = standardised(9 + e, m.mu[k], m.sigma[k]);
      upper[e] = z > 0;
      tail[e] = transform::phi(upper[e] ? -z : z);
    }
    // Between edges a < b. A component spread far wider than the bins gives differences at
    // the rounding level of its tails, which must not come out below zero.
    auto mass = [&](int a, int b) {
      const double p = upper[a] ? tail[a] - tail[b]
                     : !upper[b] ? tail[b] - tail[a]
                                 : (0.5 - tail[a]) + (0.5 - tail[b]);
      return std::fmax(p, 0.0);
    };
    const double w = std::exp(m.log_w[k]);
    for (int b = 0; b < kEdges - 1; ++b) bins[b] += w * mass(b, b + 1);
    total += w * mass(0, kEdges - 1);
  }
}

// ln(e^a + e^b + ...) of the gaps X_(3k) between successive means.
double log_gap(const double* x, int from, int to) {
  double t[4];
  int count = 0;
  for (int k = from; k <= to; ++k) t[count++] = x[3 * k];
  return log_sum_exp(t, count);
}

}  // namespace

double pglpst(const double* x) {
  Mixture m = mixture_of(x);
  double bins[kEdges - 1], total;
  bin_masses(m, bins, total);
  // Data in no bin's reach of any component: the density is zero to double precision.
  if (!(total > 0)) return -HUGE_VAL;
  double likelihood = 0;
  for (int b = 0; b < kEdges - 1; ++b) likelihood += data::kPglpstCounts[b] * std::log(bins[b]);
  likelihood -= data::kPglpstTotal * std::log(total);
  // X[k] below is 1-based X_k.
  auto X = [x](int k) { return x[k - 1]; };
  double prior = X(3) + 2 * X(4) + X(6) + 3 * X(7) + X(9) + 3 * X(10) + X(12) + 2 * X(13);
  for (int k = 1; k <= 4; ++k) {
    double log_ratio = 0.5 + (m.log_w[k] - m.log_w[k - 1]);
    double log_sd_step = X(3 * k + 2) - X(3 * k - 1) + 0.2;  // ln sigma_(k+1) - ln sigma_k
    prior -= 0.5 * log_ratio * log_ratio + 0.5 * log_sd_step * log_sd_step;
  }
  prior -= 5 * log1p_exp(X(3)) + 4 * log1p_exp(X(6)) + 3 * log1p_exp(X(9)) + 2 * log1p_exp(X(12));
  // ln(mu_5 - mu_1), ln(mu_3 - mu_1), ln(mu_4 - mu_2), ln(mu_5 - mu_3) from the gaps.
  prior -= 4 * log_gap(x, 1, 4) + 2 * log_gap(x, 1, 2) + 2 * log_gap(x, 2, 3) +
           2 * log_gap(x, 3, 4);
  return likelihood + prior;
}

}  // namespace velquad::examples
