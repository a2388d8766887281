// The radial transformation of the unit cube onto the whole space, and the chi tail inverse
// that gives its radius.
#include "radialcube/transform.hpp"

#include <cfloat>
#include <cmath>

#include "radialcube/state.hpp"
#include "transform/normal.hpp"

namespace velquad::radialcube {
namespace {

constexpr double kSqrt2OverPi = 0.7978845608028654;  // sqrt(2/pi)
constexpr double kTwoPi = 6.283185307179586;
constexpr double kSqrtHalf = 0.7071067811865476;  // 1/sqrt(2)
// A Halley step this small leaves an error of its cube: the radius is then exact.
constexpr double kStepTolerance = 1e-6;
// At most three steps leave the far tail (p near 1e-300, n up to 20) short by up to 1e-5
// relative; five reach full accuracy there, and the step test stops earlier elsewhere.
constexpr int kMaxSteps = 8;


// Where exp(-r^2/2) still has full precision and leaves room for the polynomial beside it:
// up to here the tail and the density share that one exponential, beyond it (radii of
// probabilities below about 1e-260) each is formed in logarithms, apart from the tiny
// exponential, so that neither underflows.
constexpr double kSharedExponentEnd = 1200;  // r^2

// The finite series of the chi-square tail, 1 + r^2/(n-2) (1 + r^2/(n-4) (...)), ending at 2
// (even n) or 3 (odd n), with the reciprocals of the divisors the memory holds for n.
double tail_series(int n, double r2, const RadiusMemory& memory) {
  auto reciprocal = [&](int k) { return k < kMaxDim ? memory.reciprocal[k] : 1.0 / k; };
  double s = 1;
  if (n > 3) {
    s = 1 + r2 * reciprocal(n - 2);
    for (int k = n - 4; k > 1; k -= 2) s = 1 + s * r2 * reciprocal(k);
  }
  return s;
}

// x^k for a small k >= 0 by repeated squaring.
double integer_power(double x, int k) {
  double result = 1;
  while (k > 0) {
    if (k & 1) result *= x;
    x *= x;
    k >>= 1;
  }
  return result;
}

// Starting radius for n >= 3 and 0 < p < 1.
double starting_radius(int n, double p, const RadiusMemory& memory) {
  double e;
  if (p <= memory.normal_start_end) {
    // Cube-root normal approximation of the chi-square quantile, and for a large radius a
    // step of the tail equation chicon * r^(n-2) * exp(-r^2/2) = p instead.
    const double h = memory.h;
    const double z = transform::phinv(p);
    const double base = 1 - z * memory.sqrt_h - h;
    e = n * base * base * base;
    if (e > 2 * n + 6) e = 2 * std::log(memory.chicon / p) + (n - 2) * std::log(e);
  } else {
    // 1 - p tiny, the radius small: the lower tail is about chicon * r^n / n.
    e = std::pow(n * (1 - p) / memory.chicon, 2.0 / n);
  }
  return std::sqrt(e);
}

// What the radius computation needs of n >= 3, computed once for each n.
void prepare_radius(int n, RadiusMemory& memory) {
  memory.chicon = chi_constant(n);
  memory.h = 2.0 / (9 * n);
  memory.sqrt_h = std::sqrt(memory.h);
  // The cube-root start serves while -1.25 log(1 - p) <= n, that is p <= 1 - exp(-0.8 n).
  memory.normal_start_end = -std::expm1(-0.8 * n);
  for (int k = 1; k < kMaxDim; ++k) memory.reciprocal[k] = 1.0 / k;
  memory.chicon_n = n;
}

// r improved by one Halley step towards Prob(chi_n > r) = p, with the memory prepared for n.
double halley_step(int n, double p, double r, const RadiusMemory& memory) {
  const double r2 = r * r;
  const double s = tail_series(n, r2, memory);
  double tail, density;
  if (r2 <= kSharedExponentEnd) {
    const double e = std::exp(-r2 / 2);
    tail = n % 2 == 0 ? s * e : std::erfc(r * kSqrtHalf) + (kSqrt2OverPi * r * s) * e;
    density = memory.chicon * (integer_power(r, n - 1) * e);
  } else {
    // 2 Phi(-r) as erfc(r / sqrt 2): the library's phi keeps about 8 digits beyond 7.07 and
    // stops at 37, which would leave the radius of a small p short of full accuracy.
    tail = n % 2 == 0 ? std::exp(std::log(s) - r2 / 2)
                      : std::erfc(r * kSqrtHalf) +
                            std::exp(std::log(kSqrt2OverPi * r * s) - r2 / 2);
    density = memory.chicon * std::exp((n - 1) * std::log(r) - r2 / 2);
  }
  const double f = p - tail;
  // Halley's step: the density's logarithmic derivative is (n-1)/r - r.
  return r - f / (density + 0.5 * (r - (n - 1) / r) * f);
}

double compute_radius(int n, double p, RadiusMemory& memory) {
  if (n <= 1) return -transform::phinv(p / 2);
  if (p >= 1) return 0;
  // A shifted lattice point can land on 0, since the uniforms have 32 bits: it gets the
  // radius of the smallest normal probability, far out but finite, instead of infinity.
  if (p <= 0) p = DBL_MIN;
  if (n == 2) return std::sqrt(-2 * std::log(p));
  if (memory.chicon_n != n) prepare_radius(n, memory);
  double r = starting_radius(n, p, memory);
  for (int step = 0; step < kMaxSteps; ++step) {
    const double next = halley_step(n, p, r, memory);
    const bool settled = std::fabs(next - r) <= kStepTolerance;
    r = next;
    if (settled) break;
  }
  return r;
}

}  // namespace

double chi_constant(int n) {
  double double_factorial = 1;
  for (int k = n - 2; k > 1; k -= 2) double_factorial *= k;
  return (n % 2 == 0 ? 1.0 : kSqrt2OverPi) / double_factorial;
}

double tchnvc(double chicon, int n, double p, double r) {
  RadiusMemory memory;
  prepare_radius(n, memory);
  memory.chicon = chicon;
  return halley_step(n, p, r, memory);
}

double tchinv(int n, double p) {
  RadiusMemory& memory = radial_state().radius;
  if (memory.remembered && n == memory.last_n && p == memory.last_p) return memory.last_r;
  const double r = compute_radius(n, p, memory);
  memory.remembered = true;
  memory.last_n = n;
  memory.last_p = p;
  memory.last_r = r;
  return r;
}

void to_normal(int n, const double* z, double* x) {
  if (n == 1) {
    x[0] = transform::phinv(z[0]);
    return;
  }
  // 1-based views, so the coordinates read as in the derivation.
  auto Z = [z](int k) { return z[k - 1]; };
  auto X = [x](int k) -> double& { return x[k - 1]; };
  const int nodd = n % 2, nh = n / 2;
  const double r = tchinv(n, Z(n));
  // Z(1..nh-1) split the squared radius among the pairs with power-law fractions, Z(nh)
  // places the odd coordinate, Z(nh+nodd..n-1) turn the pairs.
  double s = 1;
  for (int k = nh - 1; k >= 1; --k) {
    const double b = std::pow(Z(k), 2.0 / (2 * k + nodd));
    const double s_next = s * b;
    const double rho = r * std::sqrt(s - s_next);
    const double theta = kTwoPi * Z(nh + nodd + k);
    X(nodd + 2 * k + 1) = rho * std::cos(theta);
    X(nodd + 2 * k + 2) = rho * std::sin(theta);
    s = s_next;
  }
  double rho = r * std::sqrt(s);
  if (nodd == 1) {
    const double t = Z(nh);
    X(1) = (2 * t - 1) * rho;
    rho = 2 * std::sqrt((1 - t) * t) * rho;
  }
  const double theta = kTwoPi * Z(nh + nodd);
  X(nodd + 1) = rho * std::cos(theta);
  X(nodd + 2) = rho * std::sin(theta);
}

namespace {

// Whole-space points of one block; the inner integrand is done with them before the next.
double mapped[kMaxBlock * kMaxDim];

void radial_block(const BlockIntegrand& self, int count, const double* points,
                  double* values) {
  const int n = self.n;
  for (int first = 0; first < count; first += kMaxBlock) {
    const int m = count - first < kMaxBlock ? count - first : kMaxBlock;
    const double* z = points + static_cast<long>(first) * n;
    for (int k = 0; k < m; ++k) to_normal(n, z + static_cast<long>(k) * n, mapped + k * n);
    (*self.inner)(m, mapped, values + static_cast<long>(first) * self.numfun);
  }
}

}  // namespace

BlockIntegrand radial(const BlockIntegrand& inner) {
  return BlockIntegrand{radial_block, inner.n, inner.numfun, nullptr, &inner, inner.passengers};
}

}  // namespace velquad::radialcube
