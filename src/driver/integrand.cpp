// Set-up of the posterior integrand at the mode and its evaluation at a point of a method's
// domain.
#include "driver/integrand.hpp"

#include <cmath>
#include <cstddef>
#include <utility>

#include "common/kernels.hpp"
#include "driver/driver.hpp"
#include "driver/marginals.hpp"
#include "host/bridge.hpp"
#include "transform/lanes.hpp"
#include "transform/modcov.hpp"
#include "transform/packed.hpp"
#include "transform/select.hpp"
#include "transform/transform.hpp"
#include "velquad.h"

namespace velquad::driver {
namespace {
IntegrandSetup setup;
}

IntegrandSetup& integrand_setup() { return setup; }

namespace {
void make_plan(int n) {
  transform::make_map_plan(n, setup.factor, setup.mode, setup.numtrn, setup.deltas, setup.types,
                           setup.plan);
}
}  // namespace

const transform::MapPlan& map_plan(int n) {
  if (setup.plan.n != n) make_plan(n);
  return setup.plan;
}

void moment_products(int n, const double* y, double d, double* values) {
  values[0] = d;
  double* first = values + 1;       // D y_i
  double* second = values + n + 1;  // D y_i y_j in packed order, row i after row
  scaled_copy(n, d, y, first);
  for (int i = 1; i <= n; ++i) scaled_copy(i, first[i - 1], y, second + packed_at(i, 1));
}

namespace {

// moment_lanes for the first M lanes (kLanes or fewer): value c of lane k goes to
// out[k * stride + c].
template <int M>
void moment_lanes_of(int n, const double* y, const double* d, std::ptrdiff_t stride,
                     double* out) {
  using transform::kLanes;
  // Each value computed for all lanes, then stored to the points that are there.
  auto put = [&](const double* v) {
    for_lanes<M>([&](int k) { out[k * stride] = v[k]; });
    ++out;
  };
  put(d);
  double first[kMaxDim][kLanes];  // D y_i
  for (int i = 0; i < n; ++i) {
    const double* yi = y + i * kLanes;
    for_lanes<kLanes>([&](int k) { first[i][k] = d[k] * yi[k]; });
    put(first[i]);
  }
  for (int i = 0; i < n; ++i)  // D y_i y_j in packed order
    for (int j = 0; j <= i; ++j) {
      const double* yj = y + j * kLanes;
      double second[kLanes];
      for_lanes<kLanes>([&](int k) { second[k] = first[i][k] * yj[k]; });
      put(second);
    }
}

template <int... M>
void moment_lanes_for(int m, int n, const double* y, const double* d, std::ptrdiff_t stride,
                      double* out, std::integer_sequence<int, M...>) {
  // The one instance for m lanes.
  ((m == M + 1 ? moment_lanes_of<M + 1>(n, y, d, stride, out) : void()), ...);
}

}  // namespace

void moment_lanes(int n, const double* y, const double* d, int numfun, int m, double* values) {
  moment_lanes_for(m, n, y, d, numfun, values,
                   std::make_integer_sequence<int, transform::kLanes>());
}

void moments(int n, const double* y, double logf, int numfun, double* values) {
  // Written so that a NaN log density also yields zeros.
  if (!(logf > -100)) {
    for (int k = 0; k < numfun; ++k) values[k] = 0;
    return;
  }
  const double d = std::exp(logf);
  moment_products(n, y, d, values);
  const int first_extra = packed_size(n) + n + 1;  // 0-based
  const int moments = marginal::moment_part(numfun);
  if (first_extra < moments) meansb_(y, values + first_extra);
  // The marginals see the derived quantities' own values, before the density multiplies them.
  if (moments < numfun)
    marginal::contributions(y, values + moments - marginal::layout().quantities, d,
                            values + moments);
  for (int k = first_extra; k < moments; ++k) values[k] *= d;
}

namespace {

// The set-up worker on n variables; restart keeps the transformations of the last fresh
// set-up and takes the factor and fmin from the caller.
void common_setup(int n, bool restart, int method, int numtrn, double* covmod, double* mu,
                  double* delta, int* types, double& fmin, const BlockDensity& logpst,
                  int& status, int& numtrn_r, double* factor, double* mode, double* deltas,
                  int* types_r, double& fminr) {
  status = 0;
  for (int i = 0; i < n; ++i) mode[i] = mu[i];
  const int np = packed_size(n);
  if (restart) {
    for (int p = 0; p < np; ++p) factor[p] = covmod[p];
    fminr = fmin;
    return;
  }
  numtrn_r = numtrn;
  // Without a covariance step the factor is an earlier set-up's, but the level of the
  // integrand must be this posterior's own: another posterior's maximum would scale the
  // density out of range (or to the all-zero integrand).
  if (numtrn <= 0) fminr = -logpst(mode);
  if (numtrn > 0) {
    transform::modcov(n, factor, mode, fminr, logpst, status);
    transform::cholsk(n, factor);
    // A Hessian that is not negative definite inverts to infinite entries, which the
    // factorisation keeps as infinite pivots; the mapped points would then be infinite and
    // the Jacobian too. A zero entry instead gives the all-zero integrand that reports a
    // non-positive constant.
    for (int p = 0; p < np; ++p)
      if (!std::isfinite(factor[p])) factor[p] = 0;
  }
  transform::transf(n, factor, mode, deltas, types_r, logpst, method, numtrn_r);
  for (int i = 0; i < 2 * n; ++i) {
    types[i] = types_r[i];
    delta[i] = deltas[i];
  }
  for (int i = 0; i < n; ++i) mu[i] = mode[i];
  for (int p = 0; p < np; ++p) covmod[p] = factor[p];
  fmin = fminr;
}

}  // namespace

void set_up_given(int n, int method, int numtrn, const double* centre, const double* factor,
                  double fmin, double* delta, int* types, const BlockDensity& logpst) {
  setup.numtrn = numtrn;
  for (int i = 0; i < n; ++i) setup.mode[i] = centre[i];
  const int np = packed_size(n);
  for (int p = 0; p < np; ++p) setup.factor[p] = factor[p];
  setup.fminr = fmin;
  transform::transf(n, setup.factor, setup.mode, setup.deltas, setup.types, logpst, method,
                    numtrn);
  for (int i = 0; i < 2 * n; ++i) {
    types[i] = setup.types[i];
    delta[i] = setup.deltas[i];
  }
  // The block map follows the new centre, factor and codes.
  make_plan(n);
}

void set_up_integrand(SetupKind kind, int n, int method, int numtrn, double* covmod,
                      double* mu, double* delta, int* types, double& fmin, int& status,
                      const BlockDensity& logpst, MeanFunctions meanfn) {
  common_setup(n, kind == SetupKind::restart, method, numtrn, covmod, mu, delta, types, fmin,
               logpst, status, setup.numtrn, setup.factor, setup.mode, setup.deltas,
               setup.types, setup.fminr);
  make_plan(n);
  if (kind == SetupKind::fresh) bzlpnt_(logpst.point, meanfn);
}

}  // namespace velquad::driver

using velquad::driver::setup;

extern "C" {

void commun_(const int* n, const int* method, const int* numtrn, double* covmod, double* mu,
             double* delta, int* types, double* fmin, velquad::LogDensity logpst, int* status,
             int* numtrn_r, double* factor, double* mode, double* deltas, int* types_r,
             double* fminr) {
  // A dimension of 0 or below asks for the restart set-up, on |N| variables.
  const int na = *n < 0 ? -*n : *n;
  velquad::driver::common_setup(na, *n <= 0, *method, *numtrn, covmod, mu, delta, types, *fmin,
                                logpst, *status, *numtrn_r, factor, mode, deltas, types_r,
                                *fminr);
}

void postnt_(const int* n, const int* method, const int* numtrn, double* covmod, double* mu,
             double* delta, int* types, double* fmin, int* status, velquad::LogDensity logpst,
             velquad::MeanFunctions meanfn) {
  // A dimension of 0 or below asks for the restart set-up, on |N| variables.
  using velquad::driver::SetupKind;
  velquad::driver::set_up_integrand(*n > 0 ? SetupKind::fresh : SetupKind::restart,
                                    *n < 0 ? -*n : *n, *method, *numtrn, covmod, mu, delta,
                                    types, *fmin, *status, logpst, meanfn);
}

void postsb_(const int* n, const double* z, const int* numfun, double* values) {
  double y[velquad::kMaxDim];
  double logjac;
  // The block map with a block of one: the bits of the same point in any block.
  velquad::transform::map_block(velquad::driver::map_plan(*n), 1, z, y, &logjac);
  const double logf = (setup.fminr + logjac) + bzlpst_(y);
  velquad::driver::moments(*n, y, logf, *numfun, values);
}

void momnts_(const int* n, const double* y, const double* logf, const int* numfun,
             double* values) {
  velquad::driver::moments(*n, y, *logf, *numfun, values);
}

}  // extern "C"
