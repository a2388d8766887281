// Per-coordinate transformations, their Jacobians, the map through mode and factor, labels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "common/types.hpp"
#include "transform/normal.hpp"
#include "transform/transform.hpp"
#include "velquad.h"

// Last: Rmath.h maps short names such as dt and beta to macros.
#include <Rmath.h>

namespace {

using velquad::packed_at;
using velquad::transform::covtrn;
using velquad::transform::tran;

double tran_value(double z, const int* codes, const double* deltas) {
  double jac;
  return tran(z, codes, deltas, jac);
}

// Undeltaed maps: R's quantile functions and the reciprocal of R's densities.
TEST(TransformTran, QuantileMapsMatchR) {
  const int normal[2] = {30, 30}, t7[2] = {7, 7}, weighted[2] = {-30, -30};
  const double ones[2] = {1.0, 1.0};
  for (double z : {0.001, 0.2, 0.5, 0.77, 0.999}) {
    double jac;
    double w = tran(z, normal, ones, jac);
    EXPECT_NEAR(w, Rf_qnorm5(z, 0, 1, 1, 0), 1e-15 * std::fabs(w));
    EXPECT_NEAR(jac * Rf_dnorm4(w, 0, 1, 0), 1.0, 1e-14);
    w = tran(z, t7, ones, jac);
    EXPECT_NEAR(w, Rf_qt(z, 7, 1, 0), 1e-13 * (1 + std::fabs(w)));
    EXPECT_NEAR(jac * Rf_dt(w, 7, 0), 1.0, 1e-13);
  }
  for (double z : {-3.0, -0.4, 0.0, 1.2, 5.0}) {
    double jac;
    EXPECT_EQ(tran(z, weighted, ones, jac), z);
    EXPECT_NEAR(jac * Rf_dnorm4(z, 0, 1, 0), 1.0, 1e-14);
  }
}

TEST(TransformTran, TailSplitDependsOnTheCodes) {
  struct Case {
    int codes[2];
    double below, above;  // points on either side of the split
  };
  const Case cases[] = {{{30, 4}, 0.45, 0.55}, {{0, 0}, -0.05, 0.05}, {{-30, -30}, -0.05, 0.05},
                        {{30, 0}, -0.05, 0.05}};
  const double lower_only[2] = {2.0, 1.0}, upper_only[2] = {1.0, 2.0}, ones[2] = {1.0, 1.0};
  for (const Case& c : cases) {
    EXPECT_NE(tran_value(c.below, c.codes, lower_only), tran_value(c.below, c.codes, ones));
    EXPECT_EQ(tran_value(c.above, c.codes, lower_only), tran_value(c.above, c.codes, ones));
    EXPECT_EQ(tran_value(c.below, c.codes, upper_only), tran_value(c.below, c.codes, ones));
    EXPECT_NE(tran_value(c.above, c.codes, upper_only), tran_value(c.above, c.codes, ones));
  }
}

TEST(TransformTran, DeltaMaps) {
  const int identity[2] = {0, 0};
  const double two[2] = {2.0, 2.0};
  EXPECT_EQ(tran_value(1.0, identity, two), 1.5);
  EXPECT_NEAR(tran_value(100.0, identity, two), 199.0, 0.02);
  EXPECT_NEAR(tran_value(-100.0, identity, two), -199.0, 0.02);
  // Near the mode the stretch vanishes.
  EXPECT_NEAR(tran_value(1e-9, identity, two), 1e-9, 1e-17);
}

// A negative code's factor is the derivative times 1 / phi(z), removing the rule's weight.
double log_weight_removed(int code, double z) { return code < 0 ? -Rf_dnorm4(z, 0, 1, 1) : 0.0; }

// The factor returned by tran is the derivative of the value it returns.
TEST(TransformTran, JacobianMatchesFiniteDifferences) {
  struct Case {
    int codes[2];
    double deltas[2];
    double z;
  };
  const Case cases[] = {{{30, 30}, {0.7, 2.3}, 0.13}, {{30, 30}, {0.7, 2.3}, 0.91},
                        {{3, 3}, {1.4, 0.6}, 0.07}, {{12, 12}, {1.4, 0.6}, 0.8},
                        {{1, 2}, {1.1, 0.9}, 0.3}, {{1, 2}, {1.1, 0.9}, 0.6},
                        {{0, 0}, {3.0, 0.5}, -2.0}, {{-30, -30}, {0.8, 1.7}, 1.4}};
  const double h = 1e-6;
  for (const Case& c : cases) {
    double jac;
    tran_(&c.z, c.codes, c.deltas, &jac);
    double numeric = (tran_value(c.z + h, c.codes, c.deltas) -
                      tran_value(c.z - h, c.codes, c.deltas)) / (2 * h);
    double derivative = jac * std::exp(-log_weight_removed(c.codes[0], c.z));
    EXPECT_NEAR(numeric / derivative, 1.0, 1e-6) << "codes " << c.codes[0] << ", z = " << c.z;
  }
}

// A lower triangle with a positive diagonal, row by row.
constexpr int kN = 3;
const double kFactor[6] = {1.5, -0.4, 0.8, 0.3, 0.25, 2.0};
const double kMode[kN] = {0.5, -1.0, 2.0};

TEST(TransformCovtrn, IdentityCodesGiveTheAffineMap) {
  const int types[2 * kN] = {0, 0, 0, 0, 0, 0};
  const double deltas[2 * kN] = {1, 1, 1, 1, 1, 1};
  const double z[kN] = {0.3, -1.2, 2.5};
  for (int numtrn : {0, 10, 20, -1}) {
    double y[kN], logjac;
    covtrn(kN, kFactor, kMode, numtrn, deltas, types, logjac, z, y);
    double expected_logjac = 0;
    for (int i = 1; i <= kN; ++i) {
      double lz = 0;
      for (int j = 1; j <= i; ++j) lz += kFactor[packed_at(i, j)] * z[j - 1];
      EXPECT_NEAR(y[i - 1], kMode[i - 1] + lz, 1e-14) << "numtrn " << numtrn;
      expected_logjac += std::log(kFactor[packed_at(i, i)]);
    }
    EXPECT_NEAR(logjac, expected_logjac, 1e-14);
  }
}

TEST(TransformCovtrn, EmptyDimensionLeavesTheOutputAlone) {
  const int n = 0, numtrn = 0, types[2] = {0, 0};
  const double deltas[2] = {1, 1}, z[1] = {0.3};
  double y[1] = {42.0}, logjac = 7.0;
  covtrn_(&n, kFactor, kMode, &numtrn, deltas, types, &logjac, z, y);
  EXPECT_EQ(logjac, 0.0);
  EXPECT_EQ(y[0], 42.0);
}

void map(int numtrn, const int* types, const double* deltas, const double* z, double* y,
         double& logjac) {
  covtrn(kN, kFactor, kMode, numtrn, deltas, types, logjac, z, y);
}

// Determinant of a 3x3 matrix stored row-major, by cofactors.
double det3(const double m[3][3]) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
         m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

TEST(TransformCovtrn, LogJacobianMatchesFiniteDifferences) {
  struct Case {
    int numtrn;
    int types[2 * kN];
    double deltas[2 * kN];
    double z[kN];
  };
  const Case cases[] = {
      {3, {3, 3, 4, 4, 5, 5}, {0.8, 1.3, 1.0, 2.0, 1.6, 0.9}, {0.2, 0.7, 0.45}},
      {20, {30, 30, 2, 2, 30, 30}, {0.98, 1.4, 1.0, 1.0, 2.2, 0.7}, {0.9, 0.35, 0.1}},
      {0, {-30, -30, 0, 0, -30, -30}, {1.5, 0.6, 1.0, 1.0, 0.9, 1.2}, {-1.1, 0.4, 2.0}}};
  const double h = 1e-6;
  for (const Case& c : cases) {
    double y[kN], logjac;
    map(c.numtrn, c.types, c.deltas, c.z, y, logjac);
    double jacobian[3][3];
    for (int j = 0; j < kN; ++j) {
      double zp[kN], zm[kN], yp[kN], ym[kN], unused;
      std::memcpy(zp, c.z, sizeof zp);
      std::memcpy(zm, c.z, sizeof zm);
      zp[j] += h;
      zm[j] -= h;
      map(c.numtrn, c.types, c.deltas, zp, yp, unused);
      map(c.numtrn, c.types, c.deltas, zm, ym, unused);
      for (int i = 0; i < kN; ++i) jacobian[i][j] = (yp[i] - ym[i]) / (2 * h);
    }
    double expected = std::log(std::fabs(det3(jacobian)));
    for (int j = 0; j < kN; ++j) expected += log_weight_removed(c.types[2 * j], c.z[j]);
    EXPECT_NEAR(logjac, expected, 1e-6) << "numtrn " << c.numtrn;
  }
}

// With t codes numtrn + j - 1 the sequential scaling turns uniform z into a multivariate t
// with numtrn degrees of freedom and scale factor L, so 1 / Jacobian is that density at y.
double multivariate_t_log_density(int nu, const double* y) {
  double x[kN], q = 0, log_det = 0;
  for (int i = 1; i <= kN; ++i) {  // forward substitution: x = L^{-1} (y - mu)
    double s = y[i - 1] - kMode[i - 1];
    for (int j = 1; j < i; ++j) s -= kFactor[packed_at(i, j)] * x[j - 1];
    x[i - 1] = s / kFactor[packed_at(i, i)];
    q += x[i - 1] * x[i - 1];
    log_det += std::log(kFactor[packed_at(i, i)]);
  }
  return Rf_lgammafn((nu + kN) / 2.0) - Rf_lgammafn(nu / 2.0) - kN / 2.0 * std::log(nu * M_PI) -
         log_det - (nu + kN) / 2.0 * std::log1p(q / nu);
}

TEST(TransformCovtrn, SequentialScalingBuildsMultivariateT) {
  const double ones[2 * kN] = {1, 1, 1, 1, 1, 1};
  const double points[][kN] = {{0.5, 0.5, 0.5}, {0.1, 0.8, 0.35}, {0.97, 0.02, 0.6}};
  for (int nu : {1, 3, 7}) {
    int types[2 * kN];
    for (int j = 1; j <= kN; ++j) types[2 * j - 2] = types[2 * j - 1] = nu + j - 1;
    for (const auto& z : points) {
      double y[kN], logjac;
      map(nu, types, ones, z, y, logjac);
      EXPECT_NEAR(-logjac, multivariate_t_log_density(nu, y), 1e-12) << "nu = " << nu;
    }
  }
}

// A delta of exactly 1 on one tail leaves that tail's coordinate and factor untouched while
// the other tail is stretched.
TEST(TransformTran, AUnitDeltaLeavesItsTailExactly) {
  const int normal[2] = {30, 30};
  const double deltas[2] = {1.0, 2.5};
  for (double z : {0.01, 0.2, 0.4999}) {
    double jac;
    const double w = velquad::transform::phinv(z);
    EXPECT_EQ(tran(z, normal, deltas, jac), w);
    EXPECT_EQ(jac, 2.506628274631001 * std::exp(w * w / 2));
  }
  double jac;
  EXPECT_GT(tran(0.9, normal, deltas, jac), velquad::transform::phinv(0.9));
}

// The block map gives every point the bits of its own one-point map, wherever it sits in
// a block and whatever the block's size, for every kind of coordinate and both scalings.
TEST(TransformMapBlock, EveryPointHasTheBitsOfItsOneByOneMap) {
  struct Case {
    const char* name;
    int numtrn;
    int codes[2];    // of every variable; Student codes grow by one per variable
    double delta[2];  // of the first variable; the others get their own
    bool cube;
  };
  const Case cases[] = {{"identity", 0, {0, 0}, {1, 1}, false},
                        {"identity stretched", 20, {0, 0}, {0.7, 2.2}, false},
                        {"weighted", 10, {-30, -30}, {1, 1}, false},
                        {"weighted stretched", 20, {-30, -30}, {1.0, 1.3}, false},
                        {"normal", 10, {30, 30}, {1, 1}, true},
                        {"normal stretched", 20, {30, 30}, {0.98, 1.0}, true},
                        {"normal and t", 20, {30, 4}, {1.2, 0.9}, true},
                        {"t sequential", 3, {3, 3}, {1, 1}, true},
                        {"identity sequential", 2, {0, 0}, {1, 1}, false}};
  constexpr int kN = 7, kCount = 21;  // neither a multiple of the lanes
  double l[velquad::packed_size(kN)], mu[kN];
  for (int i = 1; i <= kN; ++i) {
    mu[i - 1] = 0.3 * i - 1;
    for (int j = 1; j <= i; ++j) l[packed_at(i, j)] = i == j ? 0.5 + 0.2 * i : 0.1 * (i - 2 * j);
  }
  for (const Case& c : cases) {
    int types[2 * kN];
    double deltas[2 * kN];
    for (int j = 0; j < kN; ++j)
      for (int t = 0; t < 2; ++t) {
        const int code = c.codes[t];
        types[2 * j + t] = code > 0 && code < 30 ? code + j : code;
        deltas[2 * j + t] = c.delta[t] == 1 ? 1.0 : c.delta[t] + 0.05 * j;
      }
    double z[kCount * kN];
    for (int p = 0; p < kCount * kN; ++p) {
      const double u = std::fmod(0.137 + 0.618034 * p, 1.0);  // spread over the cube
      z[p] = c.cube ? u : 6 * u - 3;
    }
    z[0] = c.cube ? 0.0 : -40.0;  // a boundary and a far point
    z[kN + 1] = c.cube ? 1.0 : 1e200;
    velquad::transform::MapPlan plan;
    velquad::transform::make_map_plan(kN, l, mu, c.numtrn, deltas, types, plan);
    for (int count : {1, 8, 9, kCount}) {
      double y[kCount * kN], logjac[kCount];
      velquad::transform::map_block(plan, count, z, y, logjac);
      for (int p = 0; p < count; ++p) {
        double y1[kN], logjac1;
        covtrn(kN, l, mu, c.numtrn, deltas, types, logjac1, z + p * kN, y1);
        EXPECT_EQ(std::memcmp(&logjac1, logjac + p, sizeof logjac1), 0)
            << c.name << ", point " << p << " of " << count;
        EXPECT_EQ(std::memcmp(y1, y + p * kN, sizeof y1), 0)
            << c.name << ", point " << p << " of " << count;
      }
    }
  }
}

// The stretch factors are multiplied before their logarithm is taken; strong deltas on
// many coordinates must not overflow or underflow that product.
TEST(TransformMapBlock, StrongDeltasOnEveryCoordinateKeepTheLogJacobianFinite) {
  constexpr int n = velquad::kMaxDim;
  double l[velquad::packed_size(n)] = {}, mu[n] = {}, deltas[2 * n], z[n];
  int types[2 * n] = {};
  for (int i = 1; i <= n; ++i) l[packed_at(i, i)] = 1;
  for (double d : {1e40, 1e-40}) {
    for (int j = 0; j < n; ++j) {
      deltas[2 * j] = 1;
      deltas[2 * j + 1] = d;
      z[j] = 1e100;  // far out, where the factor is d
    }
    double y[n], logjac;
    covtrn(n, l, mu, 0, deltas, types, logjac, z, y);
    double expected = 0;
    for (int j = 0; j < n; ++j) {
      double jac;
      tran(z[j], types + 2 * j, deltas + 2 * j, jac);
      expected += std::log(jac);
    }
    EXPECT_NEAR(logjac, expected, 1e-12 * std::fabs(expected)) << "delta " << d;
  }
}

TEST(TransformDnstyp, Labels) {
  struct Case {
    int code;
    double delta;
    const char* label;
  };
  const Case cases[] = {{7, 1.0, " T-7"},   {5, 0.9, " T-5"},  {1, 1.0, " T-1"},
                        {9, 1.0, " T-9"},   {10, 1.0, "T-10"}, {12, 1.0, "T-12"},
                        {29, 2.0, "T-29"},  {30, 1.0, "Nrml"}, {45, 0.5, "Nrml"},
                        {0, 1.0, "None"},   {0, 1.2, "Scld"},  {-30, 1.0, "None"},
                        {-30, 0.98, "Scld"}};
  const int limit = 30;
  for (const Case& c : cases) {
    velquad::Label4 label = dnstyp_(&c.code, &c.delta, &limit);
    EXPECT_EQ(std::memcmp(label.text, c.label, 4), 0)
        << "code " << c.code << " gave '" << std::string(label.text, 4) << "'";
  }
}

}  // namespace
