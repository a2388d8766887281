// The radial transformation: the chi tail inverse and its Halley step against R's chi-square
// functions, the map of the cube onto the whole space, and the block wrapper.
#include <gtest/gtest.h>

#include <Rinternals.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/block.hpp"
#include "common/types.hpp"
#include "r_embed.hpp"
#include "radialcube/transform.hpp"
#include "velquad.h"

namespace {

using velquad::test::r_eval;
using Vec = std::vector<double>;
namespace vr = velquad::radialcube;

std::string num(double x) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", x);
  return buf;
}

double r_real(const std::string& code) { return Rf_asReal(r_eval(code)); }

double tchinv(int n, double p) { return tchinv_(&n, &p); }

// The error of r as the radius of upper-tail probability p, relative to r, from one Newton
// step on R's log chi-square tail (or log lower tail for p > 1/2, where 1 - p is exact).
double radius_error(int n, double p, double r) {
  r_eval(
      "radius_error <- function(r, n, p) {"
      "  upper <- p <= 0.5;"
      "  lq <- pchisq(r^2, n, lower.tail = !upper, log.p = TRUE);"
      "  target <- if (upper) log(p) else log1p(-p);"
      "  slope <- exp(log(2 * r) + dchisq(r^2, n, log = TRUE) - lq);"
      "  (if (upper) lq - target else target - lq) / slope / r }");
  return r_real("radius_error(" + num(r) + ", " + std::to_string(n) + ", " + num(p) + ")");
}

std::vector<double> normal_point(const std::vector<double>& z);
double norm(const std::vector<double>& x, int from = 0, int to = -1);

const double kProbabilities[] = {1e-300, 1e-250, 1e-200, 1e-150, 1e-100, 1e-50, 1e-20,
                                 1e-12,  1e-8,   1e-3,   0.05,   0.3,    0.5};

TEST(ChiTailInverse, FullAccuracyForEveryDimensionDownToTinyProbabilities) {
  for (int n = 1; n <= 20; ++n)
    for (double p : kProbabilities) {
      const double r = tchinv(n, p);
      EXPECT_LT(std::fabs(radius_error(n, p, r)), 4e-15) << "n " << n << " p " << p;
    }
}

// Close to 1 the upper tail carries 1 - p only to an absolute rounding of p, so the radius is
// as good as p itself when its lower-tail probability is 1 - p to that rounding.
TEST(ChiTailInverse, NearOneReproducesTheLowerTailToTheRoundingOfP) {
  for (int n = 2; n <= 20; ++n)
    for (double q : {1e-15, 1e-9, 1e-4, 0.01, 0.2}) {
      const double p = 1 - q;  // q as stored: 1 - p is exact
      const double r = tchinv(n, p);
      const double lower = r_real("pchisq(" + num(r * r) + ", " + std::to_string(n) + ")");
      EXPECT_NEAR(lower, 1 - p, 1e-15) << "n " << n << " q " << q;
    }
}

TEST(ChiTailInverse, AgreesWithChiSquareQuantiles) {
  for (int n = 1; n <= 20; ++n)
    for (double p : {1e-6, 0.05, 0.5, 0.95}) {
      const double q = r_real("sqrt(qchisq(" + num(p) + ", " + std::to_string(n) +
                              ", lower.tail = FALSE))");
      EXPECT_NEAR(tchinv(n, p), q, 1e-12 * q) << "n " << n << " p " << p;
    }
}

TEST(ChiTailInverse, TellingValues) {
  EXPECT_NEAR(tchinv(2, 0.05), 2.4477468307, 1e-10);
  EXPECT_NEAR(tchinv(3, 0.05), 2.7954834829, 1e-10);
  EXPECT_NEAR(tchinv(4, 0.05), 3.0802157452, 1e-10);
  EXPECT_NEAR(tchinv(1, 0.5), 0.6744897501960817, 1e-16);
  EXPECT_EQ(tchinv(2, 0.25), std::sqrt(2 * std::log(4.0)));
  for (int n : {1, 2, 3, 8}) EXPECT_EQ(tchinv(n, 1.0), 0.0) << n;
}

// A cube point on the boundary z_n = 0 (a shifted lattice point can land there) maps to a
// finite point: the radius of the smallest normal probability.
TEST(ChiTailInverse, ZeroProbabilityGivesAFiniteRadius) {
  for (int n = 2; n <= 20; ++n) {
    EXPECT_EQ(tchinv(n, 0.0), tchinv(n, DBL_MIN)) << n;
    EXPECT_LT(tchinv(n, 0.0), 40.0) << n;
    Vec z(n, 0.3);
    z[n - 1] = 0;
    EXPECT_TRUE(std::isfinite(norm(normal_point(z)))) << n;
  }
  EXPECT_EQ(tchinv(1, 0.0), 8.5);
}

TEST(ChiTailInverse, RemembersOnlyTheLastArguments) {
  const double p = 0.37;
  const double r3 = tchinv(3, p);
  const double r2 = tchinv(2, p);
  EXPECT_NE(r2, r3);
  EXPECT_EQ(tchinv(3, p), r3);
  EXPECT_EQ(tchinv(3, 0.38), tchinv(3, 0.38));
  EXPECT_NE(tchinv(3, 0.38), r3);
}

TEST(ChiConstant, NormalisesTheChiDensity) {
  for (int n = 2; n <= 20; ++n) {
    const double exact = r_real("1 / (2^(" + std::to_string(n) + " / 2 - 1) * gamma(" +
                                std::to_string(n) + " / 2))");
    EXPECT_NEAR(vr::chi_constant(n), exact, 4e-15 * exact) << n;
  }
}

// The Halley step: its fixed point is the exact radius (the tail and density agree with R's),
// and it converges cubically onto it.
TEST(HalleyStep, FixedPointIsTheExactRadiusAndConvergenceIsCubic) {
  for (int n = 3; n <= 20; ++n) {
    const double chicon = vr::chi_constant(n);
    for (double r : {0.3, 1.0, 2.5, 6.0, 12.0, 25.0, 37.0}) {
      const double p = r_real("pchisq(" + num(r * r) + ", " + std::to_string(n) +
                              ", lower.tail = FALSE)");
      if (p < 1e-300 || p > 0.5) continue;
      EXPECT_NEAR(tchnvc_(&chicon, &n, &p, &r), r, 4e-15 * r) << "n " << n << " r " << r;
      // A start that changes the log tail by about 1e-3: one step leaves about its cube.
      const double start = r + 1e-3 / (1 + r);
      const double one = tchnvc_(&chicon, &n, &p, &start);
      const double two = tchnvc_(&chicon, &n, &p, &one);
      EXPECT_LT(std::fabs(one - r), 1e-8) << "n " << n << " r " << r;
      EXPECT_NEAR(two, r, 4e-15 * r) << "n " << n << " r " << r;
    }
  }
}

// The cube point z as a whole-space point.
Vec normal_point(const Vec& z) {
  Vec x(z.size());
  vr::to_normal(static_cast<int>(z.size()), z.data(), x.data());
  return x;
}

double norm(const Vec& x, int from, int to) {
  if (to < 0) to = static_cast<int>(x.size());
  double s = 0;
  for (int i = from; i < to; ++i) s += x[i] * x[i];
  return std::sqrt(s);
}

TEST(RadialMap, TellingValues) {
  const Vec x = normal_point({0.25, 0.5});
  EXPECT_NEAR(x[0], 0.0, 1e-15);
  EXPECT_NEAR(x[1], 1.1774100225154747, 1e-15);
  const struct {
    int n;
    double median;
  } medians[] = {{3, 1.5381722545}, {4, 1.8321282652}, {5, 2.0860153861},
                 {10, 3.0564387391}, {20, 4.3974343917}};
  for (const auto& m : medians)
    EXPECT_NEAR(norm(normal_point(Vec(m.n, 0.5))), m.median, 1e-10) << m.n;
}

// A fixed cube point per dimension, with every coordinate distinct.
Vec fixed_point(int n) {
  Vec z(n);
  for (int i = 0; i < n; ++i) z[i] = std::fmod(0.137 + 0.618034 * (i + 1) * (i + 2), 1.0);
  return z;
}

TEST(RadialMap, LengthIsTheChiQuantileOfTheLastCoordinate) {
  for (int n = 2; n <= 20; ++n)
    for (double last : {1e-12, 0.01, 0.5, 0.97}) {
      Vec z = fixed_point(n);
      z[n - 1] = last;
      const double q = r_real("sqrt(qchisq(" + num(last) + ", " + std::to_string(n) +
                              ", lower.tail = FALSE))");
      EXPECT_NEAR(norm(normal_point(z)), q, 1e-12 * q) << "n " << n << " z " << last;
    }
}

// Each cube coordinate is one quantile of the uniform direction: with m = 2k + (n mod 2)
// leading coordinates, the share of their squared length among the first m + 2 is
// Beta(m/2, 1), the odd coordinate's share of the first three is uniform on [-1, 1], and the
// angle of each pair is uniform.
TEST(RadialMap, DirectionCoordinatesAreTheUniformDirectionsQuantiles) {
  for (int n = 2; n <= 20; ++n) {
    const Vec z = fixed_point(n);
    const Vec x = normal_point(z);
    const int nodd = n % 2, nh = n / 2;
    for (int k = 1; k <= nh - 1; ++k) {
      const int m = 2 * k + nodd;
      const double share = std::pow(norm(x, 0, m) / norm(x, 0, m + 2), 2);
      EXPECT_NEAR(r_real("pbeta(" + num(share) + ", " + std::to_string(m) + " / 2, 1)"),
                  z[k - 1], 1e-13)
          << "n " << n << " k " << k;
      const double angle = std::atan2(x[m + 1], x[m]) / (2 * M_PI);
      EXPECT_NEAR(angle < 0 ? angle + 1 : angle, z[nh + nodd + k - 1], 1e-13)
          << "n " << n << " k " << k;
    }
    if (nodd == 1) EXPECT_NEAR((x[0] / norm(x, 0, 3) + 1) / 2, z[nh - 1], 1e-13) << n;
    const double angle = std::atan2(x[nodd + 1], x[nodd]) / (2 * M_PI);
    EXPECT_NEAR(angle < 0 ? angle + 1 : angle, z[nh + nodd - 1], 1e-13) << n;
  }
}

TEST(RadialMap, OneDimensionIsTheNormalQuantile) {
  for (double z : {1e-300, 1e-10, 0.025, 0.3, 0.5, 0.8, 1 - 1e-12}) {
    const double q = r_real("qnorm(" + num(z) + ")");
    EXPECT_NEAR(normal_point({z})[0], q, 2e-16 * std::fabs(q) + 1e-300) << z;
  }
}

// Uniform points through the map: coordinates with mean 0, variance 1, fourth moment 3 and
// no correlation, each within five standard errors of its sample estimate.
TEST(RadialMap, UniformPointsBecomeStandardNormal) {
  constexpr int kPoints = 40000;
  for (int n : {1, 2, 3, 4, 5, 7, 10}) {
    SEXP u = r_eval("set.seed(" + std::to_string(40 + n) + "); runif(" +
                    std::to_string(kPoints * n) + ")");
    const double* z = REAL(u);
    Vec m1(n), m2(n), m4(n), cross(n * n);
    Vec x(n);
    for (int j = 0; j < kPoints; ++j) {
      vr::to_normal(n, z + j * n, x.data());
      for (int i = 0; i < n; ++i) {
        m1[i] += x[i] / kPoints;
        m2[i] += x[i] * x[i] / kPoints;
        m4[i] += std::pow(x[i], 4) / kPoints;
        for (int l = 0; l < i; ++l) cross[i * n + l] += x[i] * x[l] / kPoints;
      }
    }
    const double se = 1 / std::sqrt(double(kPoints));
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(m1[i], 0, 5 * se) << "n " << n << " i " << i;
      EXPECT_NEAR(m2[i], 1, 5 * std::sqrt(2.0) * se) << "n " << n << " i " << i;
      EXPECT_NEAR(m4[i], 3, 5 * std::sqrt(96.0) * se) << "n " << n << " i " << i;
      for (int l = 0; l < i; ++l) EXPECT_NEAR(cross[i * n + l], 0, 5 * se) << n << i << l;
    }
  }
}

// Block wrapper and one-point routine.
int calls = 0;
void moments3(const int* n, const double* x, const int* numfun, double* v) {
  ++calls;
  v[0] = 1;
  v[1] = x[0] + 2 * x[*n - 1];
  v[2] = x[0] * x[0] * std::exp(0.1 * x[*n - 1]);
  (void)numfun;
}

TEST(RadialBlock, EvaluatesTheInnerIntegrandAtTheMappedPointsInOrder) {
  constexpr int kCount = 2500;  // more than one inner block
  for (int n : {1, 2, 5, 20}) {
    const int numfun = 3;
    SEXP u = r_eval("set.seed(3); runif(" + std::to_string(kCount * n) + ")");
    const double* z = REAL(u);
    const velquad::BlockIntegrand inner = velquad::one_point(moments3, n, numfun);
    const velquad::BlockIntegrand f = vr::radial(inner);
    EXPECT_EQ(f.n, n);
    EXPECT_EQ(f.numfun, numfun);
    Vec block(kCount * numfun, -1.0);
    calls = 0;
    f(kCount, z, block.data());
    EXPECT_EQ(calls, kCount);
    for (int j = 0; j < kCount; ++j) {
      double one[3];
      funtrn_(moments3, &n, z + j * n, &numfun, one);
      for (int k = 0; k < numfun; ++k) ASSERT_EQ(block[j * numfun + k], one[k]) << n << " " << j;
    }
    Vec x(n);
    double direct[3];
    vr::to_normal(n, z + 7 * n, x.data());
    moments3(&n, x.data(), &numfun, direct);
    EXPECT_EQ(block[7 * numfun + 2], direct[2]);
  }
}

TEST(RadialBlock, OnePointRoutineRefusesDimensionsThePointCannotHold) {
  const int numfun = 3;
  const Vec z(40, 0.5);
  double v[3] = {-1, -1, -1};
  calls = 0;
  for (int n : {0, 21, 40}) funtrn_(moments3, &n, z.data(), &numfun, v);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(v[0], -1.0);
}

}  // namespace
