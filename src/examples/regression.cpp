// Regressions with small built-in data (bxlpst, nllpst, fllpst, mtlpst, rdlpst) and the
// latent-class model ctlpst.
#include <cmath>

#include "examples/data_small.hpp"
#include "examples/examples.hpp"
#include "examples/helpers.hpp"

namespace velquad::examples {

double bxlpst(const double* x) {
  double a = 60 * logistic(x[0]);
  double b = 6 * logistic(x[1]);
  // The Jacobian of the two scaled logistic maps.
  double jacobian = std::log(a) + std::log(b) - log1p_exp(x[1]) - log1p_exp(x[0]);
  double s = 0;
  for (const auto& obs : data::kBxlpst) {
    double r = obs[1] - a * (1 - std::exp(-b * obs[0]));
    s += r * r;
  }
  return jacobian - 3 * std::log(s) - 7.24085214731852;
}

double nllpst(const double* x) {
  double a = std::exp(x[0]), b = std::exp(x[1]), v = std::exp(x[2]);
  double s = 0;
  for (const auto& obs : data::kNllpst) {
    double r = std::log(obs[1] / (a + times(b, obs[0])));
    // Where a + b t overflows or underflows, its logarithm is formed from x directly.
    if (!std::isfinite(r))
      r = std::log(obs[1]) -
          (obs[0] == 0 ? x[0] : log_sum_exp(x[0], x[1] + std::log(obs[0])));
    s += r * r;
  }
  return minus_ratio(s, 2 * v) + x[0] + x[1] - 3 * x[2];
}

double fllpst(const double* x) {
  double s = 0;
  for (const auto& obs : data::kFllpst) {
    double r = obs[1] - x[0] - times(std::exp(-x[2] * obs[0]), x[1]);
    s += r * r;
  }
  return -6.1 * std::log(10 + 0.5 * s);
}

namespace {
// Reciprocal absolute temperatures and log10 yields, made once from the raw pairs.
struct ArrheniusData {
  double u[40];
  double l[40];
};
Prepared<ArrheniusData> arrhenius;

void arrhenius_scales(ArrheniusData& d) {
  for (int i = 0; i < 40; ++i) {
    d.u[i] = 1000 / (data::kMtlpstT[i] + 273.2);
    d.l[i] = std::log10(data::kMtlpstY[i]);
  }
}
}  // namespace

double mtlpst(const double* x) {
  const ArrheniusData& a = arrhenius.get(arrhenius_scales);
  double sigma = std::exp(x[2]);
  double s = 0;
  for (int i = 0; i < 40; ++i) {
    double r = a.l[i] - x[0] - a.u[i] * x[1];
    s += r * r;
  }
  return -39 * x[2] + minus_ratio(s, 2 * sigma * sigma);
}

double rdlpst(const double* x) {
  double f = 0;
  for (int i = 0; i < 24; ++i) {
    double eta = x[0] + x[1] * data::kRdlpstX[i];
    int n = data::kRdlpstN[i];
    if (eta > 100)
      f += (n - 1) * eta;
    else if (eta < -100)
      f += n * eta;
    else
      f += n * eta - std::log(1 + std::exp(eta));
  }
  return f;
}

namespace {
// (e^a, 1, e^b) / (e^a + 1 + e^b), with every exponent lowered by the largest where that
// is positive, so that no e^a overflows into inf / inf.
void three_categories(double a, double b, double p[3]) {
  double top = std::fmax(0.0, std::fmax(a, b));
  double ea = std::exp(a - top), one = std::exp(-top), eb = std::exp(b - top);
  double total = ea + one + eb;
  p[0] = ea / total;
  p[1] = one / total;
  p[2] = eb / total;
}
}  // namespace

double ctlpst(const double* x) {
  double p = logistic(x[0]) / 2;
  double jacobian = std::log(p) - log1p_exp(x[0]);
  double q[3], s[3], r[3], t[3];
  three_categories(x[1], x[2], q);
  three_categories(x[3], x[4], s);
  three_categories(x[5], x[6], r);
  three_categories(x[7], x[8], t);
  double f = jacobian;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      f += data::kCtlpst[i][j] * std::log(p * q[i] * r[j] + (1 - p) * s[i] * t[j]);
  return f + std::log(q[0] * s[0] * r[0] * t[0]) + std::log(q[2] * s[2] * r[2] * t[2]) +
         std::log(q[1] * s[1] * r[1] * t[1]);
}

}  // namespace velquad::examples
