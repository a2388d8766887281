// Standard normal distribution function (rational and continued-fraction forms) and AS 241.
#include "transform/normal.hpp"

#include <array>
#include <cmath>


namespace velquad::transform {
namespace {

constexpr double kSqrt2Pi = 2.506628274631001;
constexpr double kPhiCut = 37.0;               // exp(-a^2/2) underflows just beyond
constexpr double kRationalEnd = 7.071067811865475;  // sqrt(50)

// Rational approximation of the normal tail on [0, sqrt(50)), lowest degree first.
constexpr std::array<double, 7> kPhiNum = {
    220.2068679123761, 221.2135961699311, 112.0792914978709, 33.912866078383,
    6.37396220353165,  0.7003830644436881, 0.03526249659989109};
constexpr std::array<double, 8> kPhiDen = {
    440.4137358247522, 793.8265125199484, 637.3336333788311, 296.5642487796737,
    86.78073220294608, 16.06417757920695, 1.755667163182642, 0.08838834764831845};

template <std::size_t M>
double horner(const std::array<double, M>& c, double x) {
  double s = c[M - 1];
  for (std::size_t i = M - 1; i-- > 0;) s = s * x + c[i];
  return s;
}

// AS 241's coefficients of the two tails (see normal.hpp for the central ones).
constexpr std::array<double, 8> kNearNum = {
    1.42343711074968357734e0, 4.63033784615654529590e0, 5.76949722146069140550e0,
    3.64784832476320460504e0, 1.27045825245236838258e0, 2.41780725177450611770e-1,
    2.27238449892691845833e-2, 7.74545014278341407640e-4};
constexpr std::array<double, 8> kNearDen = {
    1.0, 2.05319162663775882187e0, 1.67638483018380384940e0, 6.89767334985100004550e-1,
    1.48103976427480074590e-1, 1.51986665636164571966e-2, 5.47593808499534494600e-4,
    1.05075007164441684324e-9};
constexpr std::array<double, 8> kFarNum = {
    6.65790464350110377720e0, 5.46378491116411436990e0, 1.78482653991729133580e0,
    2.96560571828504891230e-1, 2.65321895265761230930e-2, 1.24266094738807843860e-3,
    2.71155556874348757815e-5, 2.01033439929228813265e-7};
constexpr std::array<double, 8> kFarDen = {
    1.0, 5.99832206555887937690e-1, 1.36929880922735805310e-1, 1.48753612908506148525e-2,
    7.86869131145613259100e-4, 1.84631831751005468180e-5, 1.42151175831644588870e-7,
    2.04426310338993978564e-15};

constexpr double kTailSplit = 5.0;
constexpr double kNearShift = 1.6;
constexpr double kFarShift = 5.0;
constexpr double kQuantileClamp = 8.5;  // keeps a sample landing on 0 or 1 finite

// Upper tail p of a >= sqrt(50) by the continued fraction (about 8 digits).
double far_tail(double a, double e) {
  return e / (a + 1 / (a + 2 / (a + 3 / (a + 4 / (a + 0.65))))) / kSqrt2Pi;
}

}  // namespace

double phi(double z) {
  double a = std::fabs(z);
  if (a > kPhiCut) return z > 0 ? 1.0 : 0.0;
  double e = std::exp(-a * a / 2);
  double p = a < kRationalEnd ? e * horner(kPhiNum, a) / horner(kPhiDen, a) : far_tail(a, e);
  return z > 0 ? 1 - p : p;
}

// Phi^{-1}(p) for |q| > 0.425, q = p - 1/2, and for NaN.
double phinv_tail(double p, double q) {
  // The smaller of p and 1 - p, written out: a NaN p gives NaN either way.
  double r = p < 1 - p ? p : 1 - p;
  // NaN falls through this test and propagates; only true boundaries are clamped.
  if (r <= 0) return q < 0 ? -kQuantileClamp : kQuantileClamp;
  r = std::sqrt(-std::log(r));
  double v;
  if (r <= kTailSplit) {
    r -= kNearShift;
    v = horner(kNearNum, r) / horner(kNearDen, r);
  } else {
    r -= kFarShift;
    v = horner(kFarNum, r) / horner(kFarDen, r);
  }
  return q < 0 ? -v : v;
}

double phinv(double p) {
  double w;
  phinv_lanes<1>(&p, &w);
  return w;
}

}  // namespace velquad::transform
