// Posterior marginals carried beside the MomentVector: the CDF of every parameter and
// derived quantity on a grid fixed before the integration.
//
// The CDF of x at t is the integral of the density times a step at t over the constant; the
// methods integrate these further components with the moments, as passengers that none of
// their error-driven choices see and that their accuracy tests judge against the constant.
// The front end takes quantiles and the density (the derivative) from the CDF on the grid.
// The grid of each variable comes from its centre (the mode, or a derived quantity's value
// there) and its scales below and above, widened by the probed tail deltas, so that it
// reaches kReach scales into either tail. A density of its own on the grid would double
// the components, and with them the cost, for an estimate no better than the derivative.
//
// Two forms: the sample-average methods (Monte Carlo, lattice, the stochastic and radial
// sampled ones) take the indicator of x <= t; their errors hold for any integrand. The
// rules (adaptive, spherical-radial, Gauss-Hermite) converge only on smooth integrands, so
// they take the integral of a sixth-order normal-based kernel of width kSmoothWidth scales:
// the CDF of x plus that kernel's noise, with its h^2 and h^4 bias terms cancelled.
#pragma once

#include "common/types.hpp"

namespace velquad::driver::marginal {

enum class Form { step, smooth };

constexpr double kReach = 8;          // scales covered on either side of the centre
// The smooth kernel's width, in scales: wide enough for the rules to resolve (a product
// Gauss-Hermite rule of order 40 has its nodes 0.35 apart near the mode), narrow enough that
// its bias, h^6 / 48 times the CDF's sixth derivative (1e-4 here on a normal posterior), is
// well described by that of a locally normal CDF, which the front end removes.
constexpr double kSmoothWidth = 0.4;

// What the host asks for one computation: marginals on or off, and how many of the last
// additional mean functions are derived quantities (whose marginals are wanted too).
struct Request {
  bool on = false;
  int quantities = 0;
};
void set_request(const Request& request);

// The components of the running computation. Variable v (the parameters, then the derived
// quantities) has its CDF at component offset v * G + g, g = 0..G-1 with G = kMarginalGrid;
// the second moments of the derived quantities follow.
struct Layout {
  bool active = false;
  int n = 0;
  int mn = 0;
  int moments = 0;     // MomentVector length: the marginal components start there
  int quantities = 0;  // the last additional means that are derived quantities
  int variables = 0;   // n + quantities
  int count = 0;       // marginal components
  Form form = Form::step;
  double grid[kMaxMarginalVariables][kMarginalGrid] = {};
  // Each variable's centre and scale, and the smooth kernel's width h (0 in the step form).
  // A derived quantity q enters the moments as 1 + (q - centre) / scale, of unit spread near
  // 1 like the parameters in the library's coordinates, so that the accuracy tests can
  // judge its mean.
  double centre[kMaxMarginalVariables] = {};
  double scale[kMaxMarginalVariables] = {};
  double width[kMaxMarginalVariables] = {};
  double inverse_width[kMaxMarginalVariables] = {};
};
const Layout& layout();

// The form a method gets.
Form form_of(int method);

// Fixes the layout and grid of a computation of n parameters and mn means with the method,
// from the integrand's set-up; the derived quantities are evaluated at a few probe points
// for their centres and scales. keep: a continuation of the same integration, which keeps
// the grid it was begun with. Without a request the layout is inactive.
void prepare(int n, int mn, int method, bool keep);

// The MomentVector length of an integrand of numfun components: the layout's when numfun
// includes the marginal components, numfun itself otherwise (a caller that wants moments
// only).
int moment_part(int numfun);

// The marginal components of a point with parameters y, raw derived-quantity values q (the
// last quantities additional means, before they are multiplied by the density) and
// density d, into out[0..count-1]; q is replaced by the standardised quantities.
void contributions(const double* y, double* q, double d, double* out);

// The marginals of the last computation with a positive constant: component ratios to the
// constant and their errors, in the layout's order.
struct Estimates {
  bool valid = false;
  double value[kMaxMarginal] = {};
  double error[kMaxMarginal] = {};
};
Estimates& estimates();

}  // namespace velquad::driver::marginal
