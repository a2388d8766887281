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

// The same with the logarithm of the product given, for a product beyond the doubles.
double with_log_prior(double f0, double log_q) {
  constexpr double kLog1em40 = -92.10340371976183;  // ln 1e-40
  return log_q > kLog1em40 ? f0 + log_q : f0 - 100;
}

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

namespace {

// The determinant of the residuals' cross-product matrix, s11 s22 - s12^2, as the sum of
// squares sum_{t<u} c_tu^2 of c_tu = e1_t e2_u - e1_u e2_t (Lagrange's identity), each c
// written so that the intercepts enter only through differences of the data: far from the
// mode the residuals are nearly constant, and both s11 s22 - s12^2 and e1_t e2_u - e1_u e2_t
// would then cancel to nothing or below zero. Its logarithm is taken with the largest c
// factored out, so that no square overflows.
double log_residual_determinant(const double* p, const double* q, double x1, double x2) {
  constexpr int kT = 10;
  double c[kT * (kT - 1) / 2];
  int count = 0;
  double top = 0;
  for (int t = 0; t < kT; ++t)
    for (int u = t + 1; u < kT; ++u) {
      // e1 = p - x1 and e2 = q - x2.
      double v = (p[t] * q[u] - p[u] * q[t]) - x2 * (p[t] - p[u]) + x1 * (q[t] - q[u]);
      if (!std::isfinite(v)) return HUGE_VAL;  // a determinant beyond the doubles
      top = std::fmax(top, std::fabs(v));
      c[count++] = v;
    }
  if (top == 0) return -HUGE_VAL;
  double sum = 0;
  for (int k = 0; k < count; ++k) sum += (c[k] / top) * (c[k] / top);
  return 2 * std::log(top) + std::log(sum);
}

}  // namespace

double k5lpst(const double* x) {
  const double* d = k5_data.get(scale<42>).d;
  LagWeights w = lag_weights(x[2], x[3], x[4]);
  double p[10], q[10];  // the residuals without their intercepts
  for (int t = 1; t <= 10; ++t) {
    p[t - 1] = d[11 + t] - w.w1 * d[t];
    q[t - 1] = d[22 + t] - w.w2 * d[t] - w.u * d[21 + t];
  }
  const double log_det = log_residual_determinant(p, q, x[0], x[1]);
  // Residuals in exact proportion (a set of no volume) give no finite value; the density is
  // taken as zero there.
  if (log_det == -HUGE_VAL) return -HUGE_VAL;
  return with_prior(-5 * log_det, prior_product(w));
}

double k8lpst(const double* x) {
  const double* d = k8_data.get(scale<33>).d;
  LagWeights w = lag_weights(x[2], x[3], x[4]);
  double s1 = clipped_exp(x[5]), rho = x[6], s2 = clipped_exp(x[7]);
  double s = 0;
  for (int t = 1; t <= 10; ++t) {
    double e1 = (d[11 + t] - x[0] - w.w1 * d[t]) / s1;
    double e2 = (d[22 + t] - x[1] - w.w2 * d[t] - w.u * d[21 + t] - rho * e1) / s2;
    s += e1 * e1 + e2 * e2;
  }
  // A sum that overflowed (NaN where an infinite e1 met rho = 0) is a zero density.
  if (!(s < HUGE_VAL)) return -HUGE_VAL;
  double f0 = -0.5 * s;
  // (s1 s2)^12 underflows for small scales: the prior term is formed in logarithms.
  return with_log_prior(f0, std::log(prior_product(w)) - 12 * std::log(s1 * s2));
}

}  // namespace velquad::examples
