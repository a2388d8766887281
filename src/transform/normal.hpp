// Standard normal distribution function and its inverse.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

#include "common/lanes.hpp"

namespace velquad::transform {

double phi(double z);    // Phi(z); exact 0 or 1 beyond |z| = 37
double phinv(double p);  // Phi^{-1}(p); -8.5 / +8.5 outside (0, 1)

// Phi^{-1}(p) of a probability outside the central region (|q| > 0.425, q = p - 1/2) or NaN.
double phinv_tail(double p, double q);

namespace detail {

// Coefficients of Wichura (1988), Applied Statistics algorithm AS 241, PPND16; lowest
// degree first; each denominator's constant term is 1.
constexpr std::array<double, 8> kCentralNum = {
    3.3871328727963666080e0, 1.3314166789178437745e+2, 1.9715909503065514427e+3,
    1.3731693765509461125e+4, 4.5921953931549871457e+4, 6.7265770927008700853e+4,
    3.3430575583588128105e+4, 2.5090809287301226727e+3};
constexpr std::array<double, 8> kCentralDen = {
    1.0, 4.2313330701600911252e+1, 6.8718700749205790830e+2, 5.3941960214247511077e+3,
    2.1213794301586595867e+4, 3.9307895800092710610e+4, 2.8729085735721942674e+4,
    5.2264952788528545610e+3};

constexpr double kCentralHalfWidth = 0.425;
constexpr double kCentralShift = 0.180625;  // 0.425^2

// The polynomial with coefficients c (lowest degree first) at x by Horner's rule, written
// out term by term: without a loop inside, a loop over lanes around it vectorises.
template <std::size_t M, std::size_t... I>
inline double horner_terms(const std::array<double, M>& c, double x, std::index_sequence<I...>) {
  double s = c[M - 1];
  ((s = s * x + c[M - 2 - I]), ...);
  return s;
}
template <std::size_t M>
inline double horner_unrolled(const std::array<double, M>& c, double x) {
  return horner_terms(c, x, std::make_index_sequence<M - 1>());
}

}  // namespace detail

// w[k] = phinv(p[k]) for k < M, bit for bit whatever M. Inline, so that the lanes' arrays
// stay the caller's locals and the loops vectorise there.
template <int M>
inline void phinv_lanes(const double* p, double* w) {
  using namespace detail;
  // The central form for every lane, one pass across the lanes with the polynomials in
  // registers; the tails (about 15 % of uniform points) lane by lane, NaN among them.
  double q[M];
  for_lanes<M>([&](int k) {
    q[k] = (2 * p[k] - 1) * 0.5;
    const double r = kCentralShift - q[k] * q[k];
    w[k] = q[k] * horner_unrolled(kCentralNum, r) / horner_unrolled(kCentralDen, r);
  });
  for (int k = 0; k < M; ++k)
    if (!(std::fabs(q[k]) <= kCentralHalfWidth)) w[k] = phinv_tail(p[k], q[k]);
}

}  // namespace velquad::transform
