// The lagged-regression family: k3lpst (data folded into fixed constants), k5lpst
// (covariance integrated out) and k8lpst (explicit scales and coupling).
#include <cmath>

#include "common/types.hpp"
#include "examples/data_lagged.hpp"
#include "examples/examples.hpp"
#include "examples/helpers.hpp"

namespace velquad::examples {
namespace {

// The two multinomial-logit weights and the logistic u, all with clipped exponents.
struct LagWeights {
  double w1, w2, w3, u;
};

LagWeights lag_weights(double a, double b, double c) {
  double ea = clipped_exp(a), eb = clipped_exp(b), ec = clipped_exp(c);
  LagWeights w;
  w.w1 = ea / (1 + ea + eb);
  w.w2 = eb / (1 + ea + eb);
  w.w3 = 1 - w.w1 - w.w2;
  w.u = ec / (1 + ec);
  return w;
}

// The shared prior term; a product at or below 1e-40 (a weight at its clip, say) costs a
// fixed 100 instead of its logarithm.
double with_prior(double f0, double q) { return q > 1e-40 ? f0 + std::log(q) : f0 - 100; }

double prior_product(const LagWeights& w) {
  return int_power(w.w3, 11) * w.w1 * w.w2 * w.u * (1 - w.u);
}

// The data vector divided by 1000 once, in place.
template <int N>
struct ScaledData {
  double d[N];
};

template <int N>
void scale(ScaledData<N>& data) {
  for (int i = 0; i < N; ++i) data.d[i] = data::kLagged[i];
  for (double& v : data.d) v /= 1000;
}

Prepared<ScaledData<42>> k5_data;
Prepared<ScaledData<33>> k8_data;

// The residuals of the two equations at time t (1..10): the first series on its lag, the
// second on the first's and on its own lag.
struct LagResiduals {
  double first, second;
};
LagResiduals lag_residuals(const double* d, const double* x, const LagWeights& w, int t) {
  return {d[11 + t] - x[0] - w.w1 * d[t], d[22 + t] - x[1] - w.w2 * d[t] - w.u * d[21 + t]};
}

}  // namespace

double k3lpst(const double* x) {
  LagWeights w = lag_weights(x[0], x[1], x[2]);
  double a = w.w1, b = w.w2, u = w.u;
  // 0.474651 = 0.424716 + 0.049935 and 3.792372 = 2.757635 + 1.034737.
  double g1 = 0.474651 * a + a - 0.424716;
  double g2 = 3.792372 * a - 2.757635;
  double h1 = 0.474651 * b + b - 0.049935;
  double h2 = u - 1.034737 + 3.792372 * b;
  constexpr double c1 = 0.5799304, c2 = 0.1507912, c3 = 0.073946591778, c4 = 0.23746932393,
                   c5 = 0.89754012354, c6 = 1.4176836;
  double q1 = c1 * g2 * g2 + 2 * c2 * g1 * g2 + c3 * a * a + 2 * c4 * (a - 1) * a +
              c5 * (a - 1) * (a - 1) + c6 * g1 * g1;
  double q2 = c1 * h2 * h2 + 2 * c2 * h1 * h2 + c5 * b * b + 2 * c4 * (b - 1) * b +
              c3 * (b - 1) * (b - 1) + c6 * h1 * h1;
  double c12 = c1 * g2 * h2 + c2 * (g2 * h1 + g1 * h2) + c3 * a * (b - 1) +
               c4 * ((a - 1) * (b - 1) + a * b) + c5 * b * (a - 1) + c6 * g1 * h1;
  double f0 = -4.5 * std::log(q1 * q2 - c12 * c12);
  return with_prior(f0, prior_product(w));
}

double k5lpst(const double* x) {
  const double* d = k5_data.get(scale<42>).d;
  LagWeights w = lag_weights(x[2], x[3], x[4]);
  double s11 = 0, s22 = 0, s12 = 0;
  for (int t = 1; t <= 10; ++t) {
    const LagResiduals r = lag_residuals(d, x, w, t);
    const double e1 = r.first, e2 = r.second;
    s11 += e1 * e1;
    s22 += e2 * e2;
    s12 += e1 * e2;
  }
  double f0 = -5 * std::log(s11 * s22 - s12 * s12);
  return with_prior(f0, prior_product(w));
}

double k8lpst(const double* x) {
  const double* d = k8_data.get(scale<33>).d;
  LagWeights w = lag_weights(x[2], x[3], x[4]);
  double s1 = clipped_exp(x[5]), rho = x[6], s2 = clipped_exp(x[7]);
  double s = 0;
  for (int t = 1; t <= 10; ++t) {
    const LagResiduals r = lag_residuals(d, x, w, t);
    double e1 = r.first / s1;
    double e2 = (r.second - rho * e1) / s2;
    s += e1 * e1 + e2 * e2;
  }
  double f0 = -0.5 * s;
  return with_prior(f0, prior_product(w) / int_power(s1 * s2, 12));
}

}  // namespace velquad::examples
