// Small numerical helpers shared by the examples.
#pragma once

#include <cmath>

namespace velquad::examples {

// The clip of the lagged-regression weights and scales: exponents outside [-40, 40] are
// taken at the nearer end.
constexpr double kExpMinus40 = 4.248354255291589e-18;
inline double clipped_exp(double t) {
  if (t < -40) return kExpMinus40;
  if (t > 40) t = 40;
  return std::exp(t);
}

// e^t / (1 + e^t), written so that neither large nor small t overflows to inf / inf.
inline double logistic(double t) {
  if (t >= 0) return 1 / (1 + std::exp(-t));
  double e = std::exp(t);
  return e / (1 + e);
}

// Data an example derives from its built-in table on its first call and keeps for the life
// of the library; nothing resets it.
template <class Data>
class Prepared {
 public:
  // The data, made by fill(data) on the first call.
  template <class Fill>
  const Data& get(Fill fill) {
    if (!ready_) {
      fill(data_);
      ready_ = true;
    }
    return data_;
  }

 private:
  bool ready_ = false;
  Data data_{};
};

// ln(1 + e^t) without overflow for large t.
inline double log1p_exp(double t) {
  return t > 35 ? t + std::log1p(std::exp(-t)) : std::log1p(std::exp(t));
}

// ln ln(1 + e^t), finite wherever t is: below -36, ln(1 + e^t) is e^t to double precision.
inline double log_log1p_exp(double t) { return t < -36 ? t : std::log(log1p_exp(t)); }

// ln(e^t[0] + ... + e^t[count - 1]) without overflow or underflow; -inf terms are zeros.
inline double log_sum_exp(const double* t, int count) {
  double top = t[0];
  for (int i = 1; i < count; ++i) top = std::fmax(top, t[i]);
  if (top == -HUGE_VAL) return top;
  double sum = 0;
  for (int i = 0; i < count; ++i) sum += std::exp(t[i] - top);
  return top + std::log(sum);
}
inline double log_sum_exp(double a, double b) {
  const double t[2] = {a, b};
  return log_sum_exp(t, 2);
}

// -s / d for a sum of squares s over a positive scale d, with the limits the ratio has where
// either overflows or underflows: an overflowing s (NaN only where a residual was inf - inf,
// that is where it overflowed too) gives -inf whatever d, a zero s gives -0.
inline double minus_ratio(double s, double d) {
  if (!(s < HUGE_VAL)) return -HUGE_VAL;
  return s == 0 ? -0.0 : -s / d;
}

// a * t where a may have overflowed and t may be zero: a zero t keeps the product zero.
inline double times(double a, double t) { return t == 0 ? 0 : a * t; }

}  // namespace velquad::examples
