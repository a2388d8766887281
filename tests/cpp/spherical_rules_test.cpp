// Radial Kronrod tables, spherical rules on turned simplices, surface areas, the radial
// weight and the repeated shell rule.
#include <gtest/gtest.h>

#include <Rinternals.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "common/block.hpp"
#include "common/estimators.hpp"
#include "common/host_services.hpp"
#include "harness.hpp"
#include "r_embed.hpp"
#include "spherical/kronrod_table.hpp"
#include "spherical/shell.hpp"
#include "spherical/sphere.hpp"
#include "velquad.h"

namespace {

using Vec = std::vector<double>;
using velquad::test::r_eval;
namespace vs = velquad::spherical;

// Tests seed R's own generator, so a repeated seed replays the same rotations and radii.
void seed(int s) { r_eval("set.seed(" + std::to_string(s) + ")"); }

// ---- Radial Kronrod tables

// Integral over [-1, 1] of x^k by rule m: Kronrod (gauss = false) or its Gauss subset.
double radial_rule_moment(int m, int k, bool gauss) {
  // Rule m sits in row m - 1. Entry 0 belongs to the centre and entries 1..m to the positive
  // nodes, each used with its mirror image, so the rule has 2m + 1 points.
  const auto& x = vs::kRadialNodes[m - 1];
  const auto& w = gauss ? vs::kGaussWeights[m - 1] : vs::kKronrodWeights[m - 1];
  // The centre node is 0, so it contributes to the constant alone; for k > 0 its power vanishes.
  double s = k == 0 ? w[0] : 0.0;
  // For odd k the two powers cancel, which is why odd moments come out as zero whatever the
  // weights are.
  for (int i = 1; i <= m; ++i) s += w[i] * (std::pow(x[i], k) + std::pow(-x[i], k));
  return s;
}

TEST(RadialKronrod, ExactForPolynomialsUpToTheirDegree) {
  for (int m = 1; m <= vs::kMaxRadialOrder; ++m) {
    // Symmetry gives odd degrees for free, so the degree is odd in both cases: m = 2 gives 7 and m
    // = 3 gives 11.
    const int kronrod_degree = m % 2 == 0 ? 3 * m + 1 : 3 * m + 2;
    for (int k = 0; k <= kronrod_degree; ++k) {
      // The integral of x^k over [-1, 1]: odd powers cancel and, for example, k = 4 gives 2 / 5.
      const double exact = k % 2 ? 0.0 : 2.0 / (k + 1);
      EXPECT_NEAR(radial_rule_moment(m, k, false), exact, 4e-16 * 8) << "m=" << m << " k=" << k;
      // The m Gauss points alone reach degree 2m - 1, so higher powers are checked for the Kronrod
      // weights only.
      if (k <= 2 * m - 1)
        EXPECT_NEAR(radial_rule_moment(m, k, true), exact, 4e-16 * 8) << "m=" << m << " k=" << k;
    }
    // One degree beyond the Kronrod degree (the next even power) is no longer exact.
    const int next = kronrod_degree % 2 ? kronrod_degree + 1 : kronrod_degree + 2;
    // The bound lies far above the 3.2e-15 tolerance used above, so a real error of the rule
    // cannot be mistaken for rounding.
    EXPECT_GT(std::fabs(radial_rule_moment(m, next, false) - 2.0 / (next + 1)), 1e-12) << m;
  }
}

TEST(RadialKronrod, GaussSubsetIsGaussLegendre) {
  r_eval("library(statmod)");
  for (int m = 1; m <= vs::kMaxRadialOrder; ++m) {
    // The list must stay protected while the raw pointers into its two vectors are in use;
    // UNPROTECT at the end of the loop body balances each pass.
    SEXP q = PROTECT(r_eval("gauss.quad(" + std::to_string(m) + ", 'legendre')"));
    const double* nodes = REAL(VECTOR_ELT(q, 0));
    const double* weights = REAL(VECTOR_ELT(q, 1));
    // statmod lists the nodes increasingly; the table stores the positive ones decreasingly
    // at even positions, the centre at 0 for odd m.
    const auto& x = vs::kRadialNodes[m - 1];
    const auto& wg = vs::kGaussWeights[m - 1];
    // The g-th largest Gauss node is at table position 2(g + 1). With m = 5, positions 2 and 4
    // match nodes[4] and nodes[3], and the centre matches weights[2].
    for (int g = 0; g < m / 2; ++g) {
      const int i = 2 * (g + 1);
      EXPECT_NEAR(x[i], nodes[m - 1 - g], 1e-14) << m << "," << i;
      EXPECT_NEAR(-x[i], nodes[g], 1e-14) << m << "," << i;
      EXPECT_NEAR(wg[i], weights[m - 1 - g], 1e-14) << m << "," << i;
    }
    if (m % 2) EXPECT_NEAR(wg[0], weights[m / 2], 1e-14) << m;
    // Odd positions hold nodes that only the Kronrod rule uses. Their Gauss weight must be exactly
    // zero, so that one loop over all the nodes can serve both sets of weights.
    for (int i = 1; i <= m; i += 2) EXPECT_EQ(wg[i], 0.0) << m;
    UNPROTECT(1);
  }
}

// ---- Spherical rules

// Monomials on the first few coordinates: exponents, and their means over the unit sphere.
struct Monomials {
  std::vector<std::array<int, 3>> alpha;
  int vars = 0;
};
// The integrand callback has no argument for user data, so the exponents reach it through this
// global. It must be filled before a rule is called, with at least numfun entries.
Monomials active;

// Lists all exponent triples of total degree up to the limit; variables beyond vars keep exponent
// 0. Degree 2 in three variables gives 10 monomials.
Monomials monomials_up_to(int degree, int vars) {
  Monomials m;
  m.vars = vars;
  for (int a = 0; a <= degree; ++a)
    for (int b = 0; b <= (vars > 1 ? degree - a : 0); ++b)
      for (int c = 0; c <= (vars > 2 ? degree - a - b : 0); ++c) m.alpha.push_back({a, b, c});
  return m;
}

// The product is empty for k = 0 and k = 2, giving 1; k = 8 gives 7 * 5 * 3 = 105.
double double_factorial_odd(int k) {  // (k - 1)!! for even k
  double p = 1;
  for (int j = k - 1; j > 1; j -= 2) p *= j;
  return p;
}

// Mean of a monomial over the unit sphere: the product of the odd double factorials over n(n +
// 2)...(n + d - 2), with d the total degree. For x1^2 x2^2 and n = 3 this is 1 / (3 * 5) = 1/15.
// An odd exponent gives 0 by symmetry.
double sphere_mean(const std::array<int, 3>& a, int n) {
  int d = 0;
  double num = 1;
  for (int e : a) {
    if (e % 2) return 0;
    num *= double_factorial_odd(e);
    d += e;
  }
  double den = 1;
  for (int k = 0; k < d / 2; ++k) den *= n + 2 * k;
  return num / den;
}

void monomial_integrand(const int* n, const double* x, const int* numfun, double* v) {
  for (int j = 0; j < *numfun; ++j) {
    const auto& a = active.alpha[j];
    double p = 1;
    for (int i = 0; i < active.vars && i < *n; ++i) p *= std::pow(x[i], a[i]);
    v[j] = p;
  }
}

// The highest total degree that each spherical rule must integrate without error. It depends on
// the dimension too, so the monomial list has to be rebuilt for every pair of ideg and n.
int exact_degree(int ideg, int n) {
  switch (ideg) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 2;
    case 3: return n == 2 ? 5 : 3;
    case 4: return n <= 3 ? 5 : 2;
    case 5: return 5;
    default: return n == 2 ? 2 : 7;
  }
}

// Scratch arrays handed over as bare pointers, so the sizes here must match what the routines
// write. dirmat holds n + 1 simplex vertices of n coordinates each.
struct Work {
  Vec dirmat, direct, radval, sphsum, radwrk;
  explicit Work(int n, int numfun)
      : dirmat(n * (n + 1)), direct(n), radval(numfun), sphsum(numfun),
        radwrk(n + 4 * numfun) {}
};

// Counts the points one spherical rule evaluates.
int evaluations = 0;
void counting_integrand(const int* n, const double* x, const int* numfun, double* v) {
  ++evaluations;
  monomial_integrand(n, x, numfun, v);
}

class SphericalRuleExactness : public ::testing::TestWithParam<int> {};

TEST_P(SphericalRuleExactness, MonomialMeansUnderRandomRotations) {
  const int n = GetParam();
  const double rlo = 0.5, rhi = 1.5;
  const int order = 7;
  // Seeded once per dimension, before the loops: later rules and repetitions continue the stream
  // and so get new rotations.
  seed(10 + n);
  for (int ideg = 0; ideg <= 6; ++ideg) {
    const int degree = exact_degree(ideg, n);
    active = monomials_up_to(degree, n < 3 ? n : 3);
    const int numfun = static_cast<int>(active.alpha.size());
    Work w(n, numfun);
    for (int rep = 0; rep < 3; ++rep) {  // three independent rotations
      double direrr = -1;
      evaluations = 0;
      rndstart_();
      rnsprl_(&rlo, &rhi, &order, &ideg, &n, &numfun, counting_integrand, &direrr,
              w.dirmat.data(), w.direct.data(), w.radval.data(), w.sphsum.data(),
              w.radwrk.data());
      rndend_();
      // Each direction costs a full radial line of 2 * order + 1 = 15 points.
      EXPECT_EQ(evaluations, vs::direction_count(n, ideg) * (2 * order + 1)) << n << "," << ideg;
      for (int j = 0; j < numfun; ++j) {
        const auto& a = active.alpha[j];
        const int d = a[0] + a[1] + a[2];
        // The integral of r^(n-1) r^d over the shell. For n = 2 and d = 0 it is (2.25 - 0.25) / 2
        // = 1. The expected result is this times the mean over the sphere, without the surface
        // area as a factor.
        const double radial = (std::pow(rhi, n + d) - std::pow(rlo, n + d)) / (n + d);
        EXPECT_NEAR(w.sphsum[j], sphere_mean(a, n) * radial, 1e-13 * std::max(1.0, radial))
            << "n=" << n << " ideg=" << ideg << " alpha=" << a[0] << a[1] << a[2];
      }
      // The Gauss part is exact up to degree 2m - 1 in r: no radial error up to there.
      if (n - 1 + degree <= 2 * order - 1) EXPECT_LT(direrr, 1e-12) << n << "," << ideg;
    }
  }
}

// The dimensions lie on both sides of the n == 2 and n <= 3 cases in exact_degree.
INSTANTIATE_TEST_SUITE_P(Dimensions, SphericalRuleExactness,
                         ::testing::Values(2, 3, 4, 5, 6, 7, 9));

TEST(SphericalRules, DegreeSevenRuleIsNotExactForDegreeEight) {
  // x1^8 has a non-zero error for some rotation; a rule that were exact there would be a
  // sign that the test above cannot tell rules apart.
  const int n = 4, ideg = 6, order = 7, numfun = 1;
  // Set by hand to the single function x1^8, so numfun must be 1.
  active.alpha = {{8, 0, 0}};
  active.vars = 1;
  const double rlo = 0, rhi = 1;
  Work w(n, numfun);
  seed(3);
  double direrr;
  rndstart_();
  rnsprl_(&rlo, &rhi, &order, &ideg, &n, &numfun, monomial_integrand, &direrr, w.dirmat.data(),
          w.direct.data(), w.radval.data(), w.sphsum.data(), w.radwrk.data());
  rndend_();
  // The sphere mean is 105 / (4 * 6 * 8 * 10) = 0.0546875 and the radial integral of r^11 over [0,
  // 1] is 1/12. Order 7 handles r^11 exactly, so the difference tested below comes from the
  // spherical rule.
  const double exact = sphere_mean({8, 0, 0}, n) / (n + 8);
  EXPECT_GT(std::fabs(w.sphsum[0] - exact), 1e-10);
}

TEST(SphericalRules, SimplexVerticesAreUnitWithProductsMinusOneOverN) {
  // Many draws: a reflection vector nearly along a coordinate must not lose orthogonality.
  seed(4);
  for (int draw = 0; draw < 400; ++draw)
  for (int n : {1, 2, 3, 6, 20}) {
    // Vertex k occupies n consecutive entries starting at k * n.
    Vec dirmat(n * (n + 1)), z(n);
    rndstart_();
    ransmp_(&n, dirmat.data(), z.data());
    rndend_();
    for (int k = 0; k <= n; ++k)
      for (int l = 0; l <= n; ++l) {
        // In the plane the three vertices are 120 degrees apart, with product -1/2; on the line
        // they are +1 and -1, with product -1.
        double dot = 0;
        for (int i = 0; i < n; ++i) dot += dirmat[k * n + i] * dirmat[l * n + i];
        ASSERT_NEAR(dot, k == l ? 1.0 : -1.0 / n, 1e-13) << n << ":" << k << "," << l;
      }
  }
}

TEST(SphericalRules, DirectionCountsMatchTheRules) {
  for (int n = 2; n <= 20; ++n)
    for (int ideg = 0; ideg <= 6; ++ideg) {
      const vs::SphericalRule rule = vs::make_rule(n, ideg);
      // The zero matrix gives no meaningful directions, but the callback ignores them: only the
      // number of calls and the weights count here.
      Vec dirmat(n * (n + 1), 0.0), direction(n);
      int count = 0;
      double total = 0;
      vs::for_each_direction(rule, dirmat.data(), direction.data(), [&](const double*, double w) {
        ++count;
        total += w;
      });
      EXPECT_EQ(count, vs::direction_count(n, ideg)) << n << "," << ideg;
      // Weights must sum to 1 for the rule to return a mean, with a constant reproduced.
      EXPECT_NEAR(total, 1.0, 1e-13) << n << "," << ideg;
    }
}

TEST(SphericalRules, SurfaceAreaRecurrenceMatchesGammaForm) {
  for (int n = 1; n <= 25; ++n) {
    // The closed form gives 2 for n = 1, 2 pi for n = 2 and 4 pi for n = 3.
    const double exact = 2 * std::pow(M_PI, n / 2.0) / std::tgamma(n / 2.0);
    EXPECT_NEAR(vs::surface_area(n), exact, 1e-14 * exact) << n;
  }
  EXPECT_EQ(vs::surface_area(3), vs::surface_area(3));  // cached value reused
}

// ---- Radial weight

// Radii whose power leaves the range of doubles take the logarithms: a value survives where
// the power alone would overflow or underflow.
TEST(RadialWeight, PowerOfTheRadius) {
  struct Case {
    int n;
    double radius;
  };
  // The list includes r = 0 with and without a vanishing power, and a negative radius, where the
  // absolute value counts.
  const Case cases[] = {{1, 0.0}, {1, 2.5}, {2, 0.0}, {3, 2.0}, {5, -1.5}, {20, 30.0},
                        {20, 1e-3}};
  for (const Case& c : cases) {
    Vec v = {1.5, -2.0, 0.0, 1e-300};
    const int numfun = 4;
    rscale_(&c.n, &c.radius, &numfun, v.data());
    // At r = 0 with n = 2 the power is 0, and so are the tolerances below: the scaled values must
    // then be exactly zero.
    const double power = c.n == 1 ? 1.0 : std::pow(std::fabs(c.radius), c.n - 1);
    EXPECT_NEAR(v[0], 1.5 * power, 1e-13 * 1.5 * power) << c.n << "," << c.radius;
    EXPECT_NEAR(v[1], -2.0 * power, 1e-13 * 2 * power) << c.n << "," << c.radius;
    EXPECT_EQ(v[2], 0.0);
    // With n = 20 and radius 1e-3 the product 1e-300 * 1e-57 is below the range of doubles, so the
    // only demand on this entry is that it is not NaN.
    EXPECT_FALSE(std::isnan(v[3]));
    if (c.n == 1) EXPECT_EQ(v[0], 1.5);  // r^0 = 1, also at r = 0
  }
  const int n = 20, numfun = 2;
  const double huge = 1e20, tiny = 1e-20;  // powers 1e380 and 1e-380
  Vec v = {1e-300, -2e-300};
  rscale_(&n, &huge, &numfun, v.data());
  // 1e-300 * 1e380 = 1e80 is representable, although the power itself would be infinite.
  EXPECT_NEAR(v[0], 1e80, 1e-12 * 1e80);
  EXPECT_NEAR(v[1], -2e80, 2e-12 * 1e80);
  // The scaling works in place, so the values are set again before the second call.
  v = {1e300, -2e300};
  rscale_(&n, &tiny, &numfun, v.data());
  EXPECT_NEAR(v[0], 1e-80, 1e-12 * 1e-80);
  EXPECT_NEAR(v[1], -2e-80, 2e-12 * 1e-80);
}

// ---- Repeated shell rule

struct ShellOutcome {
  Vec val, err;
  double raderr = -1, spherr = -1;
};

// Runs the repeated rule once. A non-empty val and err supply the earlier estimate that accum = 1
// merges with; otherwise both start at zero. It does not seed, so successive calls continue the
// same stream.
ShellOutcome shell(int n, double rlo, double rhi, int order, int ideg, int nsampl, int accum,
                   velquad::Integrand f, int numfun, Vec val = {}, Vec err = {}) {
  ShellOutcome r;
  r.val = val.empty() ? Vec(numfun, 0.0) : val;
  r.err = err.empty() ? Vec(numfun, 0.0) : err;
  Work w(n, numfun);
  rndstart_();
  rnspmx_(&rlo, &rhi, &order, &ideg, &nsampl, &n, &numfun, f, &accum, r.val.data(),
          r.err.data(), &r.raderr, &r.spherr, w.dirmat.data(), w.direct.data(),
          w.radval.data(), w.sphsum.data(), w.radwrk.data());
  rndend_();
  return r;
}

// The linear term in x1 integrates to zero over a shell, leaving the mass plus the second moment
// of x1. Two values are written regardless of numfun, so callers must pass 2.
void gaussian_and_tilted(const int* n, const double* x, const int*, double* v) {
  double r2 = 0;
  for (int i = 0; i < *n; ++i) r2 += x[i] * x[i];
  v[0] = std::exp(-r2 / 2);
  v[1] = v[0] * (1 + x[0] + x[0] * x[0]);
}

// std::to_string keeps six decimals, which is enough for the squared radii 0.25 and 4 used here.
double chisq_cdf(double q, int df) {
  return Rf_asReal(r_eval("pchisq(" + std::to_string(q) + "," + std::to_string(df) + ")"));
}

TEST(ShellRule, GaussianShellsAgainstChiSquare) {
  for (int n : {1, 2, 3, 5}) {
    const double rlo = 0.5, rhi = 2.0;
    seed(20 + n);
    ShellOutcome r = shell(n, rlo, rhi, 7, 3, 5, 0, gaussian_and_tilted, 2);
    // The integrand lacks the normal density's constant, so shell probabilities are multiplied by
    // (2 pi)^(n/2).
    const double c = std::pow(2 * M_PI, n / 2.0);
    const double mass = chisq_cdf(rhi * rhi, n) - chisq_cdf(rlo * rlo, n);
    const double second = chisq_cdf(rhi * rhi, n + 2) - chisq_cdf(rlo * rlo, n + 2);
    EXPECT_NEAR(r.val[0], c * mass, 1e-9 * c) << n;
    // E[x1^2; shell] = (1/n) E[|x|^2; shell] = P(chi2_{n+2} in shell).
    EXPECT_NEAR(r.val[1], c * (mass + second), 1e-9 * c) << n;
    EXPECT_LT(r.err[0], 1e-9 * c) << n;  // a radial integrand has no spherical error
    // In one dimension the sphere is just two points, so there is nothing to randomise and no
    // spherical error.
    if (n == 1) {
      EXPECT_EQ(r.spherr, 0.0);
      EXPECT_LT(r.err[1], 1e-9);  // only the radial errors of the two directions
    } else {
      EXPECT_EQ(r.spherr, std::max(r.err[0], r.err[1]));
    }
    EXPECT_LT(r.raderr, 1e-8 * c) << n;
  }
}

// Not symmetric under rotation, so differently turned rules give different values and the spread
// between repetitions is real. It reads x[1] and needs n >= 2.
void wavy(const int* n, const double* x, const int*, double* v) {
  double r2 = 0;
  for (int i = 0; i < *n; ++i) r2 += x[i] * x[i];
  v[0] = std::exp(-r2 / 2) * std::cos(3 * x[0] + x[1] * x[1]);
}

TEST(ShellRule, SingleRepetitionErrorIsItsMagnitude) {
  seed(31);
  // One repetition offers no spread to estimate an error from; the size of the value stands in for
  // it.
  ShellOutcome r = shell(3, 0, 3, 5, 2, 1, 0, wavy, 1);
  EXPECT_DOUBLE_EQ(r.err[0], std::fabs(r.val[0]));
}

TEST(ShellRule, RepetitionsGiveMeanAndWidenedStandardError) {
  const int n = 3, reps = 6;
  Vec single;
  seed(32);
  // Six single runs from one seed use up the stream just as one run with six repetitions does, so
  // these are that run's individual results.
  for (int l = 0; l < reps; ++l) single.push_back(shell(n, 0, 3, 5, 3, 1, 0, wavy, 1).val[0]);
  seed(32);
  ShellOutcome r = shell(n, 0, 3, 5, 3, reps, 0, wavy, 1);
  double mean = 0, ss = 0;
  for (double s : single) mean += s / reps;
  for (double s : single) ss += (s - mean) * (s - mean);
  EXPECT_NEAR(r.val[0], mean, 1e-14);
  // The standard error, widened for its 5 degrees of freedom: qt(pnorm(3), 5) / 3.
  EXPECT_NEAR(r.err[0], 5.5070797 / 3 * std::sqrt(ss / (reps - 1) / reps), 1e-12);
  EXPECT_EQ(r.spherr, r.err[0]);
}

TEST(ShellRule, MergeWithEarlierEstimate) {
  // Inverse-variance weights; an exact side wins.
  const int n = 3;
  seed(33);
  ShellOutcome fresh = shell(n, 0, 3, 5, 3, 4, 0, wavy, 1);
  seed(33);
  ShellOutcome merged = shell(n, 0, 3, 5, 3, 4, 1, wavy, 1, {0.7}, {0.05});
  // The weight of the new estimate is old^2 / (old^2 + new^2) in terms of the errors. If both
  // errors were 0.05, w would be 0.5 and the merged error 0.05 * sqrt(0.5) = 0.035.
  const double w = 1 / (1 + std::pow(fresh.err[0] / 0.05, 2));
  EXPECT_DOUBLE_EQ(merged.val[0], 0.7 + w * (fresh.val[0] - 0.7));
  EXPECT_DOUBLE_EQ(merged.err[0], fresh.err[0] * std::sqrt(w));
  EXPECT_EQ(merged.raderr, fresh.raderr);  // not merged
  seed(33);
  ShellOutcome old_exact = shell(n, 0, 3, 5, 3, 4, 1, wavy, 1, {0.7}, {0.0});
  EXPECT_EQ(old_exact.val[0], 0.7);
  EXPECT_EQ(old_exact.err[0], 0.0);
  double vol = 0;
  double e = 0;
  // In C++ an assignment is an lvalue, so each argument sets the new estimate and then passes the
  // variable itself.
  velquad::merge_estimate(0.7, 0.05, vol = 2.0, e = 0.0);  // new exact value stands
  EXPECT_EQ(vol, 2.0);
  EXPECT_EQ(e, 0.0);
}

TEST(ShellRule, EmptyShellContributesNothing) {
  seed(34);
  // Both radii are equal; the integrand is not zero there, so the exact zeros come from the zero
  // width.
  ShellOutcome r = shell(4, 1.2, 1.2, 7, 3, 3, 0, gaussian_and_tilted, 2);
  EXPECT_EQ(r.val[0], 0.0);
  EXPECT_EQ(r.val[1], 0.0);
  EXPECT_EQ(r.raderr, 0.0);
}

TEST(ShellRule, BlocksGiveTheSameBitsAsOnePointEvaluation) {
  const int n = 5, numfun = 2;
  seed(35);
  ShellOutcome one = shell(n, 0.3, 2.7, 6, 6, 3, 0, gaussian_and_tilted, numfun);
  const velquad::BlockIntegrand f = velquad::test::reversed(gaussian_and_tilted, n, numfun);
  Work w(n, numfun);
  ShellOutcome blocks;
  blocks.val.assign(numfun, 0);
  blocks.err.assign(numfun, 0);
  // The same seed as for the one-point run, so both see the same rotations and any difference
  // would come from the block evaluation.
  seed(35);
  rndstart_();
  vs::rnspmx({{0.3, 2.7, 6}, 6, 3, 0}, f, blocks.val.data(), blocks.err.data(), blocks.raderr,
             blocks.spherr,
             {w.dirmat.data(), w.direct.data(), w.radval.data(), w.sphsum.data(),
              w.radwrk.data()});
  rndend_();
  // One radial line of order 6 has 13 points; a larger block proves that points of several
  // directions are evaluated together.
  EXPECT_GT(velquad::test::largest_block, 13);
  for (int j = 0; j < numfun; ++j) {
    EXPECT_EQ(blocks.val[j], one.val[j]);
    EXPECT_EQ(blocks.err[j], one.err[j]);
  }
  EXPECT_EQ(blocks.raderr, one.raderr);
}

}  // namespace
