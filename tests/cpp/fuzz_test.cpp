// Randomised property checks, with fixed seeds, of the exported kernels, transformations and
// normal and Student t functions: random and extreme inputs must not crash (the sanitizer
// build catches any bad access), and what must hold does hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "common/types.hpp"
#include "velquad.h"

namespace {

using velquad::kMaxDim;
using velquad::packed_at;
using velquad::packed_size;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kTiny = std::numeric_limits<double>::denorm_min();
constexpr double kMinNormal = std::numeric_limits<double>::min();

// Values at the edges of the double range and of each function's domain.
constexpr double kExtremes[] = {0.0,  -0.0,  kTiny,  -kTiny, kMinNormal, 1e-300, 0.5,   1.0,
                                -1.0, 1e308, -1e308, kMax,   -kMax,      kInf,   -kInf, kNaN};

// A small generator of our own, so the cases are the same with every standard library.
struct Random {
  uint64_t state;
  explicit Random(uint64_t seed) : state(seed * 0xD1B54A32D192ED03ull) {}
  uint64_t next() {  // splitmix64
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double unit() { return ((next() >> 11) + 0.5) * 0x1.0p-53; }  // in (0, 1)
  double uniform(double a, double b) { return a + (b - a) * unit(); }
  int integer(int lo, int hi) { return lo + static_cast<int>(next() % uint64_t(hi - lo + 1)); }
  double extreme() { return kExtremes[next() % std::size(kExtremes)]; }
  // Mostly ordinary numbers of all magnitudes, sometimes an extreme.
  double any() {
    if (next() % 4 == 0) return extreme();
    return (next() % 2 ? 1 : -1) * std::pow(10.0, uniform(-300, 300));
  }
};

constexpr uint64_t kSeeds[] = {1, 2, 3, 5, 8, 13, 21, 34};

using Packed = std::vector<double>;

// A lower factor with positive diagonal of moderate condition.
Packed random_factor(Random& rng, int n) {
  Packed l(packed_size(n));
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= i; ++j)
      l[packed_at(i, j)] = i == j ? rng.uniform(0.5, 2.0) : rng.uniform(-1.0, 1.0) / n;
  return l;
}

Packed lower_times_transpose(int n, const Packed& l) {
  Packed s(packed_size(n), 0.0);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= i; ++j)
      for (int k = 1; k <= j; ++k) s[packed_at(i, j)] += l[packed_at(i, k)] * l[packed_at(j, k)];
  return s;
}

double at_sym(const Packed& s, int i, int j) {
  return i >= j ? s[packed_at(i, j)] : s[packed_at(j, i)];
}
double at_low(const Packed& l, int i, int j) { return i >= j ? l[packed_at(i, j)] : 0.0; }

double max_abs(const Packed& a) {
  double m = 0;
  for (double x : a) m = std::max(m, std::fabs(x));
  return m;
}

// ---- Packed kernels -------------------------------------------------------------------

TEST(FuzzPacked, ExtremeEntriesNeverCrashAndPivotsStayNonNegative) {
  for (uint64_t seed : kSeeds) {
    Random rng(seed);
    for (int round = 0; round < 40; ++round) {
      int n = rng.integer(1, kMaxDim);
      Packed a(packed_size(n));
      for (double& x : a) x = rng.any();
      Packed guard = a;
      guard.push_back(12345.0);  // a sentinel right after the matrix
      cholsk_(&n, guard.data());
      for (int i = 1; i <= n; ++i) {
        double d = guard[packed_at(i, i)];
        EXPECT_TRUE(d >= 0) << "seed " << seed << " n " << n << " pivot " << i << " = " << d;
      }
      EXPECT_EQ(guard.back(), 12345.0);
      // The other kernels take anything, including what cholsk made of it.
      for (auto kernel : {cholnv_, cholpd_, cholpi_, syminv_}) {
        Packed b = a;
        b.push_back(12345.0);
        kernel(&n, b.data());
        EXPECT_EQ(b.back(), 12345.0);
        Packed c = guard;
        kernel(&n, c.data());
      }
    }
  }
}

TEST(FuzzPacked, NonPositiveOrderLeavesTheArrayAlone) {
  double a[3] = {kNaN, 2, -3};
  for (int n : {0, -1, -1000000}) {
    for (auto kernel : {cholsk_, cholnv_, cholpd_, cholpi_, syminv_}) {
      kernel(&n, a);
      EXPECT_TRUE(std::isnan(a[0]));
      EXPECT_EQ(a[1], 2);
      EXPECT_EQ(a[2], -3);
    }
  }
}

TEST(FuzzPacked, RoundTripsOnRandomPositiveDefiniteMatrices) {
  for (uint64_t seed : kSeeds) {
    Random rng(seed);
    for (int n = 1; n <= kMaxDim; ++n) {
      const Packed l = random_factor(rng, n);
      const Packed s = lower_times_transpose(n, l);
      const double tol = 1e-12 * max_abs(s);

      Packed f = s;  // cholsk then cholpd gives the matrix back
      cholsk_(&n, f.data());
      for (int i = 1; i <= n; ++i)
        EXPECT_NEAR(f[packed_at(i, i)], l[packed_at(i, i)], 1e-12) << "factor is unique";
      cholpd_(&n, f.data());
      for (size_t k = 0; k < s.size(); ++k) EXPECT_NEAR(f[k], s[k], tol) << "n " << n;

      Packed m = l;  // inverting twice gives the factor back; L times its inverse is I
      cholnv_(&n, m.data());
      for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j) {
          double p = 0;
          for (int k = j; k <= i; ++k) p += at_low(l, i, k) * at_low(m, k, j);
          EXPECT_NEAR(p, i == j ? 1.0 : 0.0, 1e-12) << "n " << n << " (" << i << "," << j << ")";
        }
      Packed back = m;
      cholnv_(&n, back.data());
      for (size_t k = 0; k < l.size(); ++k) EXPECT_NEAR(back[k], l[k], 1e-11) << "n " << n;

      Packed inv = s;  // S times syminv(S) is I, and syminv is its own inverse
      syminv_(&n, inv.data());
      for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) {
          double p = 0;
          for (int k = 1; k <= n; ++k) p += at_sym(s, i, k) * at_sym(inv, k, j);
          EXPECT_NEAR(p, i == j ? 1.0 : 0.0, 1e-11) << "n " << n << " (" << i << "," << j << ")";
        }
      Packed twice = inv;
      syminv_(&n, twice.data());
      for (size_t k = 0; k < s.size(); ++k) EXPECT_NEAR(twice[k], s[k], 1e-10 * max_abs(s));

      // cholpi(M) is M^T M: symmetric positive, with diagonal the column sums of squares.
      Packed q = m;
      cholpi_(&n, q.data());
      for (int j = 1; j <= n; ++j) {
        double d = 0;
        for (int k = j; k <= n; ++k) d += at_low(m, k, j) * at_low(m, k, j);
        EXPECT_NEAR(q[packed_at(j, j)], d, 1e-12 * d);
      }
    }
  }
}

TEST(FuzzPacked, ScalingByAPowerOfFourScalesTheFactorExactly) {
  for (uint64_t seed : kSeeds) {
    Random rng(seed);
    int n = rng.integer(1, kMaxDim);
    Packed s = lower_times_transpose(n, random_factor(rng, n));
    Packed f = s, g = s;
    for (double& x : g) x *= 0x1.0p40;
    cholsk_(&n, f.data());
    cholsk_(&n, g.data());
    for (size_t k = 0; k < f.size(); ++k) EXPECT_EQ(g[k], f[k] * 0x1.0p20) << "n " << n;
  }
}

// ---- Normal distribution ---------------------------------------------------------------

std::vector<double> sorted_points(Random& rng, int count, double lo, double hi) {
  std::vector<double> z(count);
  for (double& x : z) x = rng.uniform(lo, hi);
  for (double x : kExtremes)
    if (!std::isnan(x) && x >= lo && x <= hi) z.push_back(x);
  std::sort(z.begin(), z.end());
  return z;
}

TEST(FuzzNormal, PhiIsAMonotoneSymmetricProbability) {
  for (uint64_t seed : kSeeds) {
    Random rng(seed);
    std::vector<double> z = sorted_points(rng, 400, -45, 45);
    z.insert(z.begin(), -kInf);
    z.push_back(kInf);
    double last = 0;
    for (double x : z) {
      double p = phi_(&x);
      EXPECT_EQ(p, phid_(&x));
      EXPECT_TRUE(p >= 0 && p <= 1) << x;
      EXPECT_GE(p, last) << "phi decreases at " << x;
      last = p;
      double m = -x;
      EXPECT_NEAR(phi_(&m), 1 - p, 1e-16) << x;
    }
  }
  double nan = kNaN;
  EXPECT_TRUE(std::isnan(phi_(&nan)));
}

TEST(FuzzNormal, PhinvIsMonotoneAntisymmetricAndInvertsPhi) {
  for (uint64_t seed : kSeeds) {
    Random rng(seed);
    std::vector<double> p = sorted_points(rng, 400, 0, 1);
    for (int k = 0; k < 100; ++k) p.push_back(std::pow(10.0, rng.uniform(-320, -1)));
    std::sort(p.begin(), p.end());
    double last = -kInf;
    for (double x : p) {
      double z = phinv_(&x);
      EXPECT_TRUE(std::fabs(z) <= 38.5) << x;
      // Monotone inside (0, 1); the boundaries map to the fixed clamp of 8.5 instead.
      if (x > 0 && x < 1) {
        EXPECT_GE(z, last) << "phinv decreases at " << x;
        last = z;
        double c = 1 - x;
        // 1 - x is exact for x >= 0.5 only; compare there.
        if (x >= 0.5) EXPECT_NEAR(phinv_(&c), -z, 1e-15 * std::max(1.0, std::fabs(z))) << x;
        // phi is accurate to about 15 digits absolutely, to about 8 relatively in the tail.
        double back = phi_(&z);
        if (x > 1e-300) EXPECT_NEAR(back, x, 1e-8 * std::min(x, 1 - x) + 2e-15) << x;
      }
    }
  }
  for (double outside : {-kInf, -1e308, -1.0, -kTiny, 0.0}) EXPECT_EQ(phinv_(&outside), -8.5);
  for (double outside : {1.0, 1.5, 1e308, kInf}) EXPECT_EQ(phinv_(&outside), 8.5);
  double nan = kNaN;
  EXPECT_TRUE(std::isnan(phinv_(&nan)));
}

// ---- Student t --------------------------------------------------------------------------

constexpr int kMaxStudentK = 29;

TEST(FuzzStudent, DistributionIsAMonotoneSymmetricProbability) {
  for (uint64_t seed : kSeeds) {
    Random rng(seed);
    std::vector<double> t = sorted_points(rng, 200, -1e3, 1e3);
    for (int k = 0; k < 60; ++k) {
      double big = std::pow(10.0, rng.uniform(3, 308));
      t.push_back(big);
      t.push_back(-big);
    }
    t.push_back(kInf);
    t.push_back(-kInf);
    std::sort(t.begin(), t.end());
    for (int k = 1; k <= kMaxStudentK + 10; ++k) {
      double last = 0;
      for (double x : t) {
        double p = studnt_(&k, &x);
        // The (1 + x) / 2 forms may round a hair past 0 or 1 in the far tails.
        EXPECT_TRUE(p >= -4e-16 && p <= 1 + 4e-16) << "k " << k << " t " << x << " F " << p;
        EXPECT_GE(p, last - 1e-15) << "k " << k << ": F decreases at " << x;
        last = std::max(last, p);
        double m = -x;
        EXPECT_NEAR(studnt_(&k, &m), 1 - p, 2e-15) << "k " << k << " t " << x;
      }
      EXPECT_EQ(studnt_(&k, &t.front()), 0.0) << k;
      EXPECT_EQ(studnt_(&k, &t.back()), 1.0) << k;
    }
  }
}

TEST(FuzzStudent, QuantileInvertsTheDistributionAndIsMonotone) {
  for (uint64_t seed : kSeeds) {
    Random rng(seed);
    for (int k = 1; k <= kMaxStudentK; ++k) {
      for (int r = 0; r < 40; ++r) {
        double t = rng.uniform(-8, 8);
        double p = studnt_(&k, &t);
        double back = stdinv_(&k, &p);
        // Round-trip precision is bounded by that of p: lost below the median's far side.
        double tol = k <= 2 ? 1e-9 : 1e-8;
        EXPECT_NEAR(back, t, tol * std::max(1.0, std::fabs(t))) << "k " << k << " p " << p;
        double j = stdjac_(&k, &t);
        EXPECT_GT(j, 0);
        // 1/density against the slope of the distribution function.
        double h = 1e-5 * std::max(1.0, std::fabs(t));
        double up = t + h, down = t - h;
        double slope = (studnt_(&k, &up) - studnt_(&k, &down)) / (2 * h);
        // The difference quotient of F has an absolute rounding error of about 1e-16 / h.
        EXPECT_NEAR(j * slope, 1.0, 1e-5 + 1e-15 * j / h) << "k " << k << " t " << t;
      }
      std::vector<double> p = sorted_points(rng, 200, 0, 1);
      for (int r = 0; r < 40; ++r) {
        double tail = std::pow(10.0, rng.uniform(-320, -2));
        p.push_back(tail);
        p.push_back(1 - tail);
      }
      std::sort(p.begin(), p.end());
      double last = -kInf;
      for (double x : p) {
        double t = stdinv_(&k, &x);
        EXPECT_FALSE(std::isnan(t)) << "k " << k << " p " << x;
        EXPECT_TRUE(std::isfinite(t)) << "k " << k << " p " << x;
        if (x > 0 && x < 1) {  // the boundaries map to a fixed far quantile instead
          EXPECT_GE(t, last - 1e-12 * std::fabs(last)) << "k " << k << ": decreases at " << x;
          last = std::max(last, t);
        }
        double j = stdjac_(&k, &t);
        EXPECT_TRUE(j > 0) << "k " << k << " t " << t;
      }
    }
  }
  double nan = kNaN;
  for (int k = 1; k <= kMaxStudentK; ++k) EXPECT_TRUE(std::isfinite(stdinv_(&k, &nan))) << k;
}

// ---- Transformations --------------------------------------------------------------------

// Codes of every kind: normal, Student t, identity, and identity without the normal weight.
int random_code(Random& rng) {
  switch (rng.integer(0, 3)) {
    case 0:
      return rng.integer(30, 40);
    case 1:
      return rng.integer(1, kMaxStudentK);
    case 2:
      return 0;
    default:
      return -rng.integer(1, 40);
  }
}

double random_delta(Random& rng) { return rng.integer(0, 2) == 0 ? 1.0 : rng.uniform(0.2, 5.0); }

TEST(FuzzTransform, TranIsIncreasingWithItsOwnSlope) {
  for (uint64_t seed : kSeeds) {
    Random rng(seed);
    for (int round = 0; round < 200; ++round) {
      int codes[2];
      // Quantile codes on both tails, or identity-type codes on both: how the set-up pairs them.
      if (rng.integer(0, 1)) {
        codes[0] = rng.integer(0, 1) ? rng.integer(30, 40) : rng.integer(1, kMaxStudentK);
        codes[1] = rng.integer(0, 1) ? rng.integer(30, 40) : rng.integer(1, kMaxStudentK);
      } else {
        codes[0] = -rng.integer(0, 40);
        codes[1] = -rng.integer(0, 40);
      }
      const double deltas[2] = {random_delta(rng), random_delta(rng)};
      const bool cube = codes[0] > 0;
      std::vector<double> z =
          cube ? sorted_points(rng, 60, 0.005, 0.995) : sorted_points(rng, 60, -6, 6);
      double last = -kInf, last_z = -kInf;
      for (double x : z) {
        if (x == last_z) continue;  // 0 and -0
        last_z = x;
        double jac;
        double v = tran_(&x, codes, deltas, &jac);
        EXPECT_TRUE(std::isfinite(v) && jac > 0 && std::isfinite(jac))
            << codes[0] << "," << codes[1] << " z " << x << " v " << v << " J " << jac;
        EXPECT_GT(v, last) << codes[0] << "," << codes[1] << " z " << x;
        last = v;
        double split = cube ? 0.5 : 0.0;
        double h = 1e-6;
        if (std::fabs(x - split) < 10 * h) continue;  // the slope may jump at the split
        double up = x + h, down = x - h, ju, jd;
        double slope =
            (tran_(&up, codes, deltas, &ju) - tran_(&down, codes, deltas, &jd)) / (2 * h);
        // A negative code's factor also removes the standard normal weight.
        int code = codes[x < split ? 0 : 1];
        double weight = code < 0 ? std::sqrt(2 * M_PI) * std::exp(x * x / 2) : 1.0;
        EXPECT_NEAR(slope * weight / jac, 1.0, 1e-4) << codes[0] << "," << codes[1] << " z " << x;
      }
      // The closed cube maps to finite points (the factor may overflow where the density
      // underflows); anything else must not crash.
      for (double x : kExtremes) {
        double jac = -1;
        double v = tran_(&x, codes, deltas, &jac);
        if (cube && x >= 0 && x <= 1) EXPECT_TRUE(std::isfinite(v) && jac > 0) << x;
      }
    }
  }
}

TEST(FuzzTransform, CovtrnLogJacobianIsTheLogOfItsTriangularDeterminant) {
  for (uint64_t seed : kSeeds) {
    Random rng(seed);
    for (int round = 0; round < 30; ++round) {
      int n = rng.integer(1, kMaxDim);
      Packed l = random_factor(rng, n);
      double mu[kMaxDim], delta[2 * kMaxDim], z[kMaxDim], y[kMaxDim], yp[kMaxDim], ym[kMaxDim];
      int types[2 * kMaxDim];
      const bool cube = rng.integer(0, 1) == 1;
      int numtrn = std::vector<int>{-1, 0, 1, 3, 9, 10, 20}[rng.integer(0, 6)];
      for (int j = 0; j < n; ++j) {
        mu[j] = rng.uniform(-5, 5);
        // Student t codes numtrn + j for the sequential scaling, as the set-up picks them.
        for (int t = 0; t < 2; ++t) {
          types[2 * j + t] = cube ? (numtrn >= 1 && numtrn <= 9 ? numtrn + j : rng.integer(1, 40))
                                  : -rng.integer(0, 40);
          delta[2 * j + t] = random_delta(rng);
        }
        z[j] = cube ? rng.uniform(0.02, 0.98) : rng.uniform(-4, 4);
      }
      double logjac;
      covtrn_(&n, l.data(), mu, &numtrn, delta, types, &logjac, z, y);
      ASSERT_TRUE(std::isfinite(logjac));
      // y_k depends on z_1..z_k only, so the Jacobian is triangular: its log determinant is
      // the sum of the logs of dy_k/dz_k.
      double sum = 0;
      for (int k = 0; k < n; ++k) {
        const double keep = z[k];
        const double h = 1e-6;
        double lj;
        z[k] = keep + h;
        covtrn_(&n, l.data(), mu, &numtrn, delta, types, &lj, z, yp);
        z[k] = keep - h;
        covtrn_(&n, l.data(), mu, &numtrn, delta, types, &lj, z, ym);
        z[k] = keep;
        for (int i = 0; i < k; ++i) EXPECT_EQ(yp[i], y[i]) << "y_" << i << " moved with z_" << k;
        sum += std::log((yp[k] - ym[k]) / (2 * h));
        // A negative code's factor also removes the standard normal weight.
        if (types[2 * k + (z[k] < 0 ? 0 : 1)] < 0)
          sum += 0.5 * std::log(2 * M_PI) + z[k] * z[k] / 2;
      }
      EXPECT_NEAR(sum, logjac, 1e-4 * std::max(1.0, std::fabs(logjac))) << "n " << n;
    }
  }
}

TEST(FuzzTransform, CovtrnTakesExtremePointsWithoutCrashing) {
  for (uint64_t seed : kSeeds) {
    Random rng(seed);
    for (int round = 0; round < 30; ++round) {
      int n = rng.integer(1, kMaxDim);
      Packed l(packed_size(n));
      for (double& x : l) x = rng.integer(0, 3) ? rng.uniform(-2, 2) : rng.any();
      double mu[kMaxDim], delta[2 * kMaxDim], z[kMaxDim + 1], y[kMaxDim + 1];
      int types[2 * kMaxDim];
      for (int j = 0; j < n; ++j) {
        mu[j] = rng.any();
        types[2 * j] = random_code(rng);
        types[2 * j + 1] = random_code(rng);
        delta[2 * j] = rng.integer(0, 3) ? random_delta(rng) : rng.any();
        delta[2 * j + 1] = random_delta(rng);
        z[j] = rng.integer(0, 1) ? rng.unit() : rng.any();
      }
      y[n] = 12345.0;
      int numtrn = rng.integer(-2, 21);
      double logjac;
      covtrn_(&n, l.data(), mu, &numtrn, delta, types, &logjac, z, y);
      EXPECT_EQ(y[n], 12345.0);
    }
  }
}

}  // namespace
