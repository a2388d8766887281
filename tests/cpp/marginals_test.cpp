// The marginal components beside the moment vector: the grid, the step and smooth forms,
// and the same bits from one point at a time and from a block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "common/block.hpp"
#include "driver/driver.hpp"
#include "driver/integrand.hpp"
#include "driver/marginals.hpp"
#include "host/bridge.hpp"
#include "r_embed.hpp"
#include "velquad.h"

namespace {

namespace m = velquad::driver::marginal;

double skewed_2d(const double* x) {
  // log of a gamma(3) variate in x[0], a normal x[1] around it: unequal tails in x[0].
  return 3 * x[0] - std::exp(x[0]) - 0.5 * (x[1] - x[0]) * (x[1] - x[0]);
}
void one_quantity(const double* x, double* f) { f[0] = x[0] * x[1]; }

// Sets up skewed_2d for the method with one derived quantity and marginals on; returns the
// number of components the integrand then has.
int set_up(int method) {
  const int n = 2, numtrn = 20;
  double covmod[3], mu[2] = {std::log(3.0), std::log(3.0)}, delta[4], fmin;
  int types[4], status = -1;
  postnt_(&n, &method, &numtrn, covmod, mu, delta, types, &fmin, &status, skewed_2d,
          one_quantity);
  m::set_request({true, 1});
  m::prepare(2, 3, method, false);
  return velquad::moment_count(2, 3) + m::layout().count;
}

struct Cleared {
  ~Cleared() {
    m::set_request({});
    m::prepare(2, 3, 0, false);
  }
};

}  // namespace

TEST(Marginals, LayoutAndGridFollowTheModeTheScalesAndTheTails) {
  Cleared cleared;
  const int numfun = set_up(0);
  const m::Layout& l = m::layout();
  ASSERT_TRUE(l.active);
  EXPECT_EQ(l.variables, 3);
  EXPECT_EQ(l.count, 3 * velquad::kMarginalGrid + 1);
  EXPECT_EQ(m::moment_part(numfun), velquad::moment_count(2, 3));
  // A caller asking for the moments alone gets them alone.
  EXPECT_EQ(m::moment_part(velquad::moment_count(2, 3)), velquad::moment_count(2, 3));
  const auto& s = velquad::driver::integrand_setup();
  for (int v = 0; v < 3; ++v) {
    const double* t = l.grid[v];
    for (int g = 1; g < velquad::kMarginalGrid; ++g) EXPECT_LT(t[g - 1], t[g]) << v << g;
    EXPECT_LT(t[0], l.centre[v]);
    EXPECT_GT(t[velquad::kMarginalGrid - 1], l.centre[v]);
  }
  EXPECT_EQ(l.centre[0], s.mode[0]);
  // The quantity's centre is its value at the mode.
  EXPECT_DOUBLE_EQ(l.centre[2], s.mode[0] * s.mode[1]);
  // The log-gamma's long lower tail reaches further than its upper one.
  EXPECT_GT(l.centre[0] - l.grid[0][0], l.grid[0][velquad::kMarginalGrid - 1] - l.centre[0]);
}

TEST(Marginals, OnePointAndBlockEvaluationGiveTheSameBits) {
  Cleared cleared;
  for (int method : {0, 30}) {
    const int n = 2, numfun = set_up(method);
    const int points = 37;
    std::vector<double> z(n * points), one(numfun * points), block(numfun * points);
    for (int k = 0; k < points; ++k) {
      z[n * k] = (k + 0.5) / points;
      z[n * k + 1] = std::fmod(0.618 * (k + 1), 1.0);
    }
    for (int k = 0; k < points; ++k) postsb_(&n, &z[n * k], &numfun, &one[numfun * k]);
    const velquad::BlockIntegrand f = velquad::driver::posterior_block(n, numfun);
    EXPECT_EQ(f.passengers, m::layout().count);
    f(points, z.data(), block.data());
    EXPECT_EQ(std::memcmp(one.data(), block.data(), sizeof(double) * one.size()), 0)
        << "method " << method;
  }
}

TEST(Marginals, StepAndSmoothFormsOfTheCdf) {
  Cleared cleared;
  const int g = velquad::kMarginalGrid;
  for (int method : {0, 30}) {
    set_up(method);
    const m::Layout& l = m::layout();
    EXPECT_EQ(l.form, method == 0 ? m::Form::step : m::Form::smooth);
    const double y[2] = {l.grid[0][10] + 1e-9, l.centre[1]};
    double q[1] = {y[0] * y[1]};
    std::vector<double> out(l.count);
    m::contributions(y, q, 0.5, out.data());
    for (int k = 0; k < g; ++k) {
      if (method == 0) {
        EXPECT_EQ(out[k], k <= 10 ? 0 : 0.5) << k;  // the indicator of y <= t
      } else {
        // A smooth step of width h about y, 0 far below and d far above, which a
        // sixth-order kernel overshoots by about 5 per cent of d on either side.
        EXPECT_GE(out[k], -0.03);
        EXPECT_LE(out[k], 0.53);
        if (l.grid[0][k] < y[0] - 9 * l.width[0]) EXPECT_EQ(out[k], 0);
        if (l.grid[0][k] > y[0] + 9 * l.width[0]) EXPECT_EQ(out[k], 0.5);
      }
    }
    // The quantity enters the moments standardised, and its second moment follows it.
    const double u = 1 + (y[0] * y[1] - l.centre[2]) / l.scale[2];
    EXPECT_DOUBLE_EQ(q[0], u);
    EXPECT_DOUBLE_EQ(out[3 * g], 0.5 * u * u);
  }
}

TEST(Marginals, TheDriverReportsRatiosToTheConstantAndKeepsTheGridOnARestart) {
  Cleared cleared;
  set_up(0);
  const double t10 = m::layout().grid[0][10];
  // A continuation of the same integration keeps the grid it began with, whatever the
  // set-up says now.
  m::prepare(2, 3, 0, true);
  EXPECT_EQ(m::layout().grid[0][10], t10);
  EXPECT_FALSE(m::estimates().valid);
  m::set_request({});
  m::prepare(2, 3, 0, true);
  EXPECT_FALSE(m::layout().active);
}
