// Normal distribution function and quantile against R's pnorm and qnorm.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "transform/lanes.hpp"
#include "transform/normal.hpp"
#include "velquad.h"

// Last: Rmath.h maps short names such as dt and beta to macros.
#include <Rmath.h>

namespace {

using velquad::transform::phi;
using velquad::transform::phinv;

double r_pnorm(double z) { return Rf_pnorm5(z, 0.0, 1.0, 1, 0); }
double r_qnorm(double p) { return Rf_qnorm5(p, 0.0, 1.0, 1, 0); }

TEST(NormalPhi, FixedValues) {
  EXPECT_EQ(phi(0.0), 0.5);
  EXPECT_EQ(phi(-37.5), 0.0);
  EXPECT_EQ(phi(40.0), 1.0);
  EXPECT_EQ(phi(-std::numeric_limits<double>::infinity()), 0.0);
  double deep = phi(-37.0);  // still inside the continued fraction, not yet cut off
  EXPECT_NEAR(deep / 5.73e-300, 1.0, 1e-3);
  EXPECT_NEAR(deep / r_pnorm(-37.0), 1.0, 1e-8);
}

// Fifteen digits of the value, i.e. absolute: relative accuracy fades in the lower tail.
TEST(NormalPhi, RationalRegionHasFifteenDigits) {
  for (double z = -7.07; z <= 7.07; z += 0.0137) {
    EXPECT_NEAR(phi(z), r_pnorm(z), 1e-15) << "z = " << z;
    EXPECT_NEAR(phi(z), r_pnorm(z), 1e-8 * r_pnorm(z)) << "z = " << z;
  }
}

TEST(NormalPhi, ContinuedFractionTailHasEightDigits) {
  for (double a = 7.0710678118655; a <= 37.0; a += 0.173) {
    double ref = r_pnorm(-a);
    EXPECT_NEAR(phi(-a), ref, 1e-8 * ref) << "z = " << -a;
    EXPECT_NEAR(1 - phi(a), ref, 1e-8 * ref + 1e-16) << "z = " << a;
  }
}

TEST(NormalPhi, PhidIsBitIdentical) {
  const double points[] = {0.0, -0.0, 1e-300, -2.5, 3.75, 7.071067811865475, -7.07106781186547,
                           20.0, -36.999, 37.0, -37.0001, 1e300,
                           std::numeric_limits<double>::quiet_NaN()};
  for (double z : points) {
    double a = phi_(&z), b = phid_(&z);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "z = " << z;
    double c = phi(z);
    EXPECT_EQ(std::memcmp(&a, &c, sizeof a), 0) << "z = " << z;
  }
}

TEST(NormalPhinv, Boundaries) {
  struct Case {
    double p, expected;
  };
  const Case cases[] = {{0.5, 0.0}, {0.0, -8.5}, {1.0, 8.5}, {1.5, 8.5}, {-0.25, -8.5},
                        {-std::numeric_limits<double>::infinity(), -8.5}};
  for (const Case& c : cases) EXPECT_EQ(phinv_(&c.p), c.expected) << "p = " << c.p;
  EXPECT_NEAR(phinv(1e-300), -37.047, 5e-4);
  EXPECT_TRUE(std::isnan(phinv(std::numeric_limits<double>::quiet_NaN())));
}

// Probabilities on both sides of the break points: the central region ends at p = 0.075,
// the intermediate tail at p = exp(-25).
void expect_matches_qnorm(double p) {
  double ref = r_qnorm(p);
  EXPECT_NEAR(phinv(p), ref, 1e-15 * std::fabs(ref)) << "p = " << p;
}

// The block map's lanes give the bits of one probability at a time, central, tail, boundary
// and NaN lanes mixed.
TEST(NormalPhinv, LanesGiveTheBitsOfOnePoint) {
  constexpr int kLanes = velquad::transform::kLanes;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double values[] = {0.5,  0.1,   0.074, 0.925, 0.0, 1.0,   1e-300, 0.999999, nan,
                           -0.2, 0.3,   1.5,   0.42,  0.58, 1e-20, 0.0751, 0.9249,  0.77};
  constexpr int m = sizeof values / sizeof values[0];
  for (int first = 0; first + kLanes <= m; ++first) {
    double w[kLanes];
    velquad::transform::phinv_lanes<kLanes>(values + first, w);
    for (int k = 0; k < kLanes; ++k) {
      const double one = phinv(values[first + k]);
      EXPECT_EQ(std::memcmp(&one, w + k, sizeof one), 0) << "p = " << values[first + k];
    }
  }
}

TEST(NormalPhinv, MatchesQnormEverywhere) {
  for (double p = 0.0005; p < 1.0; p += 0.0005) expect_matches_qnorm(p);
  for (double e = -1; e >= -300; e -= 0.25) {
    double p = std::pow(10.0, e);
    expect_matches_qnorm(p);
    if (p > 1e-15) expect_matches_qnorm(1 - p);  // 1 - p must stay below 1
  }
  const double breaks[] = {0.075, 0.925, std::exp(-25.0)};
  for (double b : breaks) {
    expect_matches_qnorm(b);
    expect_matches_qnorm(std::nextafter(b, 0.0));
    expect_matches_qnorm(std::nextafter(b, 1.0));
  }
}

}  // namespace
