// The Gauss-Hermite rules, found once by Newton's method on the three-term recurrence of the
// orthonormal Hermite polynomials (probabilists' form, weight exp(-x^2/2) / sqrt(2 pi)).
#include "hermite/table.hpp"

#include <cmath>

namespace velquad::hermite {
namespace {

HermiteTable table;
bool table_ready = false;

// p_n(x) and p_{n-1}(x) of the orthonormal polynomials p_k = He_k / sqrt(k!); the scaling
// keeps the values of order 49 far from overflow and makes the weight 1 / (n p_{n-1}^2).
void orthonormal(int n, double x, double& pn, double& pn1) {
  double prev = 0, cur = 1;
  for (int k = 0; k < n; ++k) {
    const double next = (x * cur - std::sqrt(static_cast<double>(k)) * prev) /
                        std::sqrt(static_cast<double>(k + 1));
    prev = cur;
    cur = next;
  }
  pn = cur;
  pn1 = prev;
}

// The positive zeros, largest first, from the classical asymptotic starting values (given in
// the physicists' scale, hence the factor sqrt 2), each polished by Newton steps.
void fill_order(int n) {
  const int half = n / 2;
  const double root2 = std::sqrt(2.0);
  double z = 0;
  for (int i = 0; i < half; ++i) {
    if (i == 0) {
      const double m = 2.0 * n + 1;
      z = root2 * (std::sqrt(m) - 1.85575 * std::pow(m, -1.0 / 6.0));
    } else if (i == 1) {
      z -= 2 * 1.14 * std::pow(static_cast<double>(n), 0.426) / z;
    } else if (i == 2) {
      z = 1.86 * z - 0.86 * table.node[n][0];
    } else if (i == 3) {
      z = 1.91 * z - 0.91 * table.node[n][1];
    } else {
      z = 2 * z - table.node[n][i - 2];
    }
    double pn = 0, pn1 = 0;
    for (int iter = 0; iter < 100; ++iter) {
      orthonormal(n, z, pn, pn1);
      const double step = pn / (std::sqrt(static_cast<double>(n)) * pn1);
      z -= step;
      if (std::fabs(step) <= 1e-15 * std::fabs(z)) break;
    }
    orthonormal(n, z, pn, pn1);
    table.node[n][i] = z;
    table.weight[n][i] = 1 / (n * pn1 * pn1);
  }
  if (n % 2 == 1) {
    double pn = 0, pn1 = 0;
    orthonormal(n, 0.0, pn, pn1);
    table.weight[n][half] = 1 / (n * pn1 * pn1);
  }
}

}  // namespace

const HermiteTable& hermite_table() {
  if (!table_ready) {
    for (int n = 1; n <= kMaxOrder; ++n) fill_order(n);
    table_ready = true;
  }
  return table;
}

void one_dimensional_rule(int order, double* nodes, double* weights) {
  const HermiteTable& t = hermite_table();
  const int half = order / 2;
  for (int i = 0; i < half; ++i) {
    nodes[i] = -t.node[order][i];
    nodes[order - 1 - i] = t.node[order][i];
    weights[i] = weights[order - 1 - i] = t.weight[order][i];
  }
  if (order % 2 == 1) {
    nodes[half] = 0;
    weights[half] = t.weight[order][half];
  }
}

}  // namespace velquad::hermite
