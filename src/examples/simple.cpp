// The simple densities (normal, logistic, extreme-value, arctangent-type) and flogit.
#include <cmath>

#include "examples/examples.hpp"
#include "examples/helpers.hpp"
#include "velquad.h"  // the data blocks lglblk, exblck, stpblk

namespace velquad::examples {

double flogit(double x) {
  if (x < -40) return 2e-17;
  if (x > 40) return 1;
  double e = std::exp(x);
  return e / (e + 1);
}

double nrlpst(const double* x) {
  double sum = 0;
  for (int i = 0; i < 6; ++i) sum += x[i] * x[i];
  return -0.5 * sum - 5.513631199228037;  // 3 ln(2 pi)
}

double lglpst(const double* x) {
  lglblk = 5;
  double linear = 0, logs = 0;
  for (int i = 0; i < 5; ++i) {
    linear += x[i];
    logs += log1p_exp(-x[i]);  // finite far in the left tail, where e^-x overflows
  }
  return -linear - 2 * logs;
}

double exlpst(const double* x) {
  exblck = 5;
  double sum = 0;
  for (int i = 0; i < 5; ++i) sum += x[i] + std::exp(-x[i]);
  return -sum;
}

double pslpst(const double* x) {
  double z = x[0] / 2;
  // pi/2 in single precision: the density's own constant, not a rounding to mend.
  return 80 * (std::atan(z) - 1.5707963705062866) - 2.5 * std::log1p(z * z);
}

}  // namespace velquad::examples
