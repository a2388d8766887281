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

}  // namespace velquad::examples
