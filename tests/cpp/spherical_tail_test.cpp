// Radial tails: probabilities against R's distribution functions, exact truncated radius
// draws, and the importance-sampled integral outside a ball.
#include <gtest/gtest.h>

#include <Rinternals.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "common/host_services.hpp"
#include "r_embed.hpp"
#include "spherical/tail.hpp"
#include "velquad.h"

namespace {

using Vec = std::vector<double>;
using velquad::test::r_eval;

// 17 significant digits are enough for a double to survive the trip through decimal text, so R
// evaluates its reference at exactly the argument given to the C++ routine.
std::string num(double x) {
  std::ostringstream s;
  s.precision(17);
  s << x;
  return s.str();
}
double r_real(const std::string& code) { return Rf_asReal(r_eval(code)); }
void seed(int s) { r_eval("set.seed(" + std::to_string(s) + ")"); }

TEST(TailProbabilities, StudentTailMatchesPt) {
  for (int nu = 1; nu <= 12; ++nu)
    for (double t : {0.0, 0.3, 1.0, 2.5, 10.0}) {
      const double want =
          r_real("pt(" + num(t) + "," + std::to_string(nu) + ", lower.tail = FALSE)");
      // The tolerance mixes an absolute floor with a relative part: at t = 0 the tail is 0.5 and
      // the relative part dominates, while for tiny tails the floor takes over.
      EXPECT_NEAR(sttail_(&nu, &t), want, 1e-14 + 1e-12 * want) << nu << "," << t;
    }
  // A check that does not depend on R: for three degrees of freedom the CDF is 1/2 + (a + sin a
  // cos a) / pi with a = atan(t / sqrt(3)). At t = 1, a = pi/6 and the product is sqrt(3)/4, which
  // leaves a tail of about 0.1955.
  const int three = 3;
  const double one = 1;
  EXPECT_NEAR(sttail_(&three, &one), 0.5 - (M_PI / 6 + std::sqrt(3.0) / 4) / M_PI, 1e-15);
}

TEST(TailProbabilities, MultivariateStudentTailMatchesPf) {
  // |T|^2 / n is F(n, nu) for T an n-variate Student t.
  for (int n = 1; n <= 20; ++n)
    for (int nu : {1, 2, 3, 4, 5, 8})
      for (double r : {0.0, 0.5, 1.0, 2.0, 5.0, 20.0}) {
        const double want =
            r <= 0 ? 1.0
                   : r_real("pf(" + num(r * r / n) + "," + std::to_string(n) + "," +
                            std::to_string(nu) + ", lower.tail = FALSE)");
        EXPECT_NEAR(fdtail_(&n, &nu, &r), want, 1e-13 + 1e-10 * want)
            << "n=" << n << " nu=" << nu << " r=" << r;
      }
}

TEST(TailProbabilities, LogChiTailMatchesPchisqForEveryDimension) {
  // Includes n = 1 and radii beyond 37, where the normal tail itself underflows.
  for (int n = 1; n <= 30; ++n)
    for (double r : {0.0, 0.2, 1.0, 3.0, 6.0, 10.0, 36.5, 37.5, 45.0, 100.0}) {
      // The reference stays in logs because the probability itself is not representable at the
      // largest radii: for n = 2 the log tail is exactly -r^2/2, so r = 100 gives -5000.
      const double want =
          r <= 0 ? 0.0
                 : r_real("pchisq(" + num(r * r) + "," + std::to_string(n) +
                          ", lower.tail = FALSE, log.p = TRUE)");
      // The max makes the tolerance absolute while the log is below 1 in size and relative beyond
      // that; at -5000 it allows 5e-9.
      EXPECT_NEAR(lctail_(&n, &r), want, 1e-12 * std::max(1.0, std::fabs(want)))
          << "n=" << n << " r=" << r;
    }
}

// Kolmogorov-Smirnov p-value of draws against the truncated radial distribution, whose log
// survival function (an R expression in x) is given: logs keep far tails from underflowing.
double ks_pvalue(const Vec& draws, const std::string& survival, double radius) {
  // The vector must stay protected while Rf_install may allocate. Once it is bound in the global
  // environment R can reach it, so it can be unprotected before the evaluation that reads it.
  SEXP v = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(draws.size())));
  for (size_t i = 0; i < draws.size(); ++i) REAL(v)[i] = draws[i];
  Rf_defineVar(Rf_install("tail_draws"), v, R_GlobalEnv);
  UNPROTECT(1);
  const std::string s = "function(x) " + survival;
  // With log survival s, the CDF given X >= R is 1 - exp(s(x) - s(R)), and expm1 keeps it accurate
  // just above R. The pmax clamps x to R, so the CDF is 0 below the truncation point.
  return r_real("local({ s <- " + s + "; ks.test(tail_draws, function(x) -expm1(s(pmax(x, " +
                num(radius) + ")) - s(" + num(radius) + ")))$p.value })");
}

struct RadiusCase {
  int n;
  double radius;
};

TEST(TailRadii, StudentRadiiFollowTheTruncatedDistribution) {
  const int nu = 3;
  const RadiusCase cases[] = {{1, 0}, {1, 2}, {3, 0}, {3, 1.5}, {3, 6}, {5, 4}, {2, 10}, {12, 3}};
  seed(7);
  for (const RadiusCase& c : cases) {
    Vec draws;
    rndstart_();
    for (int i = 0; i < 3000; ++i) {
      draws.push_back(ctfdrn_(&c.n, &nu, &c.radius));
      ASSERT_GE(draws.back(), c.radius);
    }
    rndend_();
    // The literal 3 is nu from above; the two must change together. Squared radius over n follows
    // F(n, 3).
    const std::string survival = "pf(x^2 / " + std::to_string(c.n) + ", " + std::to_string(c.n) +
                                 ", 3, lower.tail = FALSE, log.p = TRUE)";
    EXPECT_GT(ks_pvalue(draws, survival, c.radius), 1e-3) << c.n << "," << c.radius;
  }
}

TEST(TailRadii, ChiRadiiFollowTheTruncatedDistribution) {
  // The far cases need the log survival function: at n = 3, radius 40 the tail is of the order of
  // exp(-800), below the smallest double.
  const RadiusCase cases[] = {{1, 0}, {1, 1}, {3, 0},  {3, 2},   {25, 6},
                              {2, 5}, {21, 0}, {1, 20}, {3, 40}, {25, 30}};
  seed(8);
  for (const RadiusCase& c : cases) {
    Vec draws;
    rndstart_();
    for (int i = 0; i < 3000; ++i) {
      draws.push_back(ctchrn_(&c.n, &c.radius));
      ASSERT_GE(draws.back(), c.radius);
    }
    rndend_();
    const std::string survival =
        "pchisq(x^2, " + std::to_string(c.n) + ", lower.tail = FALSE, log.p = TRUE)";
    EXPECT_GT(ks_pvalue(draws, survival, c.radius), 1e-3) << c.n << "," << c.radius;
  }
}

// ---- The tail integral

struct TailOutcome {
  Vec val, err;
  // Starting at -1, a value neither output can validly take, makes an output left unwritten fail
  // the comparisons.
  double tailer = -1;
  int neval = -1;
};

// Runs the integral with work arrays sized from n and numfun; f must write exactly numfun values.
// Empty val and err start from zeros. To merge with an earlier run, pass accum = 1 together with
// that run's val and err.
TailOutcome tail(int n, double radius, int nsampl, velquad::Integrand f, int numfun,
                 int accum = 0, Vec val = {}, Vec err = {}) {
  TailOutcome r;
  r.val = val.empty() ? Vec(numfun, 0.0) : val;
  r.err = err.empty() ? Vec(numfun, 0.0) : err;
  Vec dirmat(n * (n + 1)), twork(n + 4 * numfun);
  rndstart_();
  tailnt_(&radius, &n, &numfun, f, &nsampl, &accum, r.val.data(), r.err.data(), &r.tailer,
          &r.neval, dirmat.data(), twork.data());
  rndend_();
  return r;
}

// Writes three values, so callers pass numfun = 3: the normal kernel, the kernel times 1 + x1^2,
// and an odd function whose integral is zero.
void gaussian_tilted(const int* n, const double* x, const int*, double* v) {
  double r2 = 0;
  for (int i = 0; i < *n; ++i) r2 += x[i] * x[i];
  v[0] = std::exp(-r2 / 2);
  v[1] = v[0] * (1 + x[0] * x[0]);
  v[2] = v[0] * x[0];
}

double chisq_tail(double q, int df) {
  return r_real("pchisq(" + num(q) + "," + std::to_string(df) + ", lower.tail = FALSE)");
}

TEST(TailIntegral, GaussianIntegrandsOutsideABall) {
  // Integral over |x| >= R of exp(-|x|^2/2) (1 + x1^2) = (2 pi)^(n/2) (Q_n(R^2) + Q_{n+2}(R^2)).
  const RadiusCase cases[] = {{3, 2.0}, {3, 0.0}, {1, 1.0}, {4, 3.0}, {6, 1.0}};
  for (const RadiusCase& c : cases) {
    seed(40 + c.n);
    TailOutcome r = tail(c.n, c.radius, 4000, gaussian_tilted, 3);
    const double scale = std::pow(2 * M_PI, c.n / 2.0);
    const double mass = scale * chisq_tail(c.radius * c.radius, c.n);
    const double tilted = mass + scale * chisq_tail(c.radius * c.radius, c.n + 2);
    // A sample evaluates the integrand at the n + 1 vertices of a simplex, so n = 3 costs 16000
    // evaluations.
    EXPECT_EQ(r.neval, 4000 * (c.n + 1));
    EXPECT_NEAR(r.val[0], mass, 4 * r.err[0]) << c.n << "," << c.radius;
    EXPECT_NEAR(r.val[1], tilted, 4 * r.err[1]) << c.n << "," << c.radius;
    // x1 sums to zero over the vertices of a simplex: only rounding is left.
    EXPECT_NEAR(r.val[2], 0.0, 4 * r.err[2] + 1e-13 * mass) << c.n << "," << c.radius;
    // Bounds the reported error, since a hugely overstated one would let the checks above pass
    // trivially.
    EXPECT_LT(r.err[1], 0.05 * tilted);
    EXPECT_EQ(r.tailer, std::max({r.err[0], r.err[1], r.err[2]}));
  }
}

// The reference densities themselves: every sample is the exact tail mass.
void t3_density(const int* n, const double* x, const int*, double* v) {
  double r2 = 0;
  for (int i = 0; i < *n; ++i) r2 += x[i] * x[i];
  v[0] = std::pow(1 + r2 / 3, -(3 + *n) / 2.0);
}

TEST(TailIntegral, ReferenceDensityGivesItsTailMassWithoutError) {
  seed(50);
  const int n = 3;
  // Five samples suffice because the integrand is proportional to the sampling density, so the
  // samples agree up to rounding.
  TailOutcome r = tail(n, 2.5, 5, t3_density, 1);
  // The t3 kernel integrates to Gamma(3/2) (3 pi)^(3/2) / Gamma(3).
  const double total = std::tgamma(1.5) * std::pow(3 * M_PI, 1.5) / std::tgamma(3.0);
  const int nu = 3;
  const double radius = 2.5;
  EXPECT_NEAR(r.val[0], total * fdtail_(&n, &nu, &radius), 1e-12 * total);
  EXPECT_LT(r.err[0], 1e-12 * total);
  // Above 20 parameters the normal reference: its kernel gives (2 pi)^(n/2) Q_n(R^2).
  seed(51);
  const int n21 = 21;
  TailOutcome g = tail(n21, 4.0, 3, gaussian_tilted, 3);
  const double want = std::pow(2 * M_PI, 10.5) * chisq_tail(16.0, 21);
  // Just the first component is compared: it alone equals the reference kernel, so the other two
  // still vary between samples.
  EXPECT_NEAR(g.val[0], want, 1e-10 * want);
  EXPECT_LT(g.err[0], 1e-10 * want);
  EXPECT_EQ(g.neval, 3 * 22);
}

void zero(const int*, const double*, const int*, double* v) { v[0] = 0; }

TEST(TailIntegral, AtLeastThreeSamplesAndExactZeros) {
  seed(52);
  TailOutcome r = tail(2, 1.0, 1, zero, 1);
  // One sample is requested but three are taken, at 2 + 1 vertices each: 9 evaluations.
  EXPECT_EQ(r.neval, 9);
  EXPECT_EQ(r.val[0], 0.0);
  EXPECT_EQ(r.err[0], 0.0);
}

TEST(TailIntegral, MergeOfTwoRuns) {
  seed(53);
  TailOutcome first = tail(3, 1.0, 50, gaussian_tilted, 3);
  TailOutcome second = tail(3, 1.0, 50, gaussian_tilted, 3);
  seed(53);
  // Replays the first run and discards it, which moves the generator to where the second run
  // began. The merged run then draws the same samples as second, so its result can be predicted
  // exactly.
  tail(3, 1.0, 50, gaussian_tilted, 3);
  TailOutcome merged = tail(3, 1.0, 50, gaussian_tilted, 3, 1, first.val, first.err);
  for (int j = 0; j < 3; ++j) {
    // Inverse-variance weight of the new run, e1^2 / (e1^2 + e2^2). With errors 1 and 0.5 it is
    // 0.8, and the merged error is 0.5 * sqrt(0.8), about 0.447, smaller than either.
    const double w = 1 / (1 + std::pow(second.err[j] / first.err[j], 2));
    EXPECT_DOUBLE_EQ(merged.val[j], first.val[j] + w * (second.val[j] - first.val[j]));
    EXPECT_DOUBLE_EQ(merged.err[j], second.err[j] * std::sqrt(w));
  }
}

}  // namespace
