// Student t distribution function, quantile and reciprocal density against R's pt, qt, dt.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "transform/student.hpp"
#include "velquad.h"

// Last: Rmath.h maps short names such as dt and beta to macros.
#include <Rmath.h>

namespace {

using velquad::transform::stdinv;
using velquad::transform::stdjac;
using velquad::transform::studnt;

constexpr int kMaxK = 29;
const double kPoints[] = {-40.0, -7.5, -3.0, -1.25, -0.3, 0.0, 0.02, 0.9, 2.0, 4.5, 11.0, 60.0};

TEST(StudentStudnt, MatchesPt) {
  for (int k = 1; k <= kMaxK; ++k)
    for (double t : kPoints)
      // (1 + x) / 2 forms: accurate in absolute terms, not relative in the far lower tail.
      EXPECT_NEAR(studnt(k, t), Rf_pt(t, k, 1, 0), 1e-14) << "k = " << k << ", t = " << t;
}

TEST(StudentStdjac, IsTheReciprocalDensity) {
  for (int k = 1; k <= kMaxK; ++k)
    for (double t : kPoints)
      EXPECT_NEAR(stdjac(k, t) * Rf_dt(t, k, 0), 1.0, 1e-13) << "k = " << k << ", t = " << t;
}

TEST(StudentStdjac, RetainedConstantHasNoVisibleEffect) {
  const int ks[] = {7, 12, 7, 3, 3, 28, 12};
  double first[kMaxK + 1] = {};
  for (int k : ks) {
    double t = 1.7;
    double value = stdjac_(&k, &t);
    if (first[k] == 0) first[k] = value;
    EXPECT_EQ(value, first[k]) << "k = " << k;
  }
}

// Quantile error allowed by a probability known to about 1e-15 absolute, plus 14 digits.
double quantile_tolerance(int k, double t) { return 1e-15 / Rf_dt(t, k, 0) + 1e-14 * std::fabs(t); }

TEST(StudentStdinv, InvertsStudnt) {
  for (int k = 3; k <= kMaxK; ++k)
    for (double t : {-5.0, -2.2, -0.7, -0.05, 0.4, 1.3, 3.1, 6.0})
      EXPECT_NEAR(stdinv(k, studnt(k, t)), t, quantile_tolerance(k, t))
          << "k = " << k << ", t = " << t;
}

TEST(StudentStdinv, MatchesQt) {
  for (int k = 1; k <= kMaxK; ++k)
    for (double p : {0.001, 0.01, 0.05, 0.2, 0.45, 0.5, 0.55, 0.8, 0.95, 0.99, 0.999}) {
      double ref = Rf_qt(p, k, 1, 0);
      EXPECT_NEAR(stdinv_(&k, &p), ref, quantile_tolerance(k, ref)) << "k = " << k << ", p = " << p;
    }
}

TEST(StudentStdinv, OutsideTheUnitIntervalGivesAFarFiniteQuantile) {
  EXPECT_NEAR(stdinv(3, 0.0), -181551.75, 0.005);
  EXPECT_NEAR(stdinv(3, 1.0), 181551.75, 0.005);
  for (int k = 1; k <= kMaxK; ++k) {
    double upper = stdinv(k, 1.0);
    EXPECT_TRUE(std::isfinite(upper)) << "k = " << k;
    EXPECT_GT(upper, Rf_qt(1e-12, k, 0, 0)) << "k = " << k;
    EXPECT_EQ(stdinv(k, -0.5), -upper) << "k = " << k;
    EXPECT_EQ(stdinv(k, 2.0), upper) << "k = " << k;
    EXPECT_EQ(stdinv(k, std::numeric_limits<double>::quiet_NaN()), upper) << "k = " << k;
  }
}

}  // namespace
