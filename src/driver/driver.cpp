// The top-level driver: set-up at the mode, the optimisation report, the integration and the
// conversion of integrated moments into the posterior summaries.
#include <climits>
#include <cmath>

#include "common/estimators.hpp"
#include "common/host_block.hpp"
#include "common/host_services.hpp"
#include "common/ratio.hpp"
#include "common/weight_tail.hpp"
#include "driver/driver.hpp"
#include "driver/integrand.hpp"
#include "driver/marginals.hpp"
#include "driver/report.hpp"
#include "host/bridge.hpp"
#include "transform/packed.hpp"
#include "transform/transform.hpp"
#include "velquad.h"

namespace velquad::driver {
namespace {

// The user's log posterior for the set-up, whose differences and probes go to it in blocks.
BlockDensity set_up_density() { return BlockDensity(usrlgp_, host::setup_log_posterior_block); }

// Working values retained between calls: a restart hands them back to the set-up and to
// the method.
struct DriverState {
  double finest[kMaxComponents] = {};
  double abserr[kMaxComponents] = {};
  double delta[2 * kMaxDim] = {};
  int types[2 * kMaxDim] = {};
  double coverr[kMaxPacked] = {};  // error bounds of the covariance entries
  double fmin = 0;
  int setup_status = 0;
  int numfun = 0;      // the MomentVector's length
  int components = 0;  // what the method integrates: the moments and the marginals
  int neval = 0;
  int print_level = 0;
  int last_method = -1;
  // Counts the calls that may change what a restart continues; a caller that saved the
  // count after its call knows, while it is unchanged, that nothing else ran since. A
  // continuation that evaluates nothing changes nothing, and gives its count back.
  int computations = 0;
  // The set-up of a second stage, which a restart of that computation continues in place of
  // the mode and modal factor the caller hands back.
  bool staged = false;
  double stage_mode[kMaxDim] = {};
  double stage_factor[kMaxPacked] = {};
  // The first stage's estimates, which stand if the second one evaluates nothing.
  double first_finest[kMaxComponents] = {};
  double first_abserr[kMaxComponents] = {};
  // The call under way: still set after a call that an R error or an interrupt ended.
  bool running = false;
  bool running_continues = false;  // it was a continuation of computation `continued`
  int continued = 0;
  // The estimates a continuation starts from, put back if it evaluates nothing (a method
  // that refuses its arguments may have overwritten them).
  double kept_finest[kMaxComponents] = {};
  double kept_abserr[kMaxComponents] = {};
};
DriverState state;
StagePlan plan;
FirstStage first;

constexpr double kSqrt2Pi = 2.5066282746310007;

bool student_scaled(int numtrn, int method) { return numtrn >= 1 && numtrn <= 9 && method <= 19; }

void print_setup_report(int n, const double* mu, const double* covmod, double* covrnc,
                        int numtrn, int method) {
  double laplace = 1;
  if (student_scaled(numtrn, method))
    laplace = 1 / int_power(std::sqrt(double(numtrn + n) / numtrn), n);
  for (int i = 1; i <= n; ++i) laplace = laplace * kSqrt2Pi * covmod[packed_diag(i)];
  laplace = laplace / std::exp(state.fmin);
  const double log_max = -state.fmin;
  const int np = packed_size(n);

  report::label("RADUZO integration results");
  report::label("Optimization Results");
  report::doubles("Laplace Approx. for Constant is", &laplace, 1);
  report::doubles("Log Posterior Max", &log_max, 1);
  report::doubles("Mode Vector", mu, n);
  for (int p = 0; p < np; ++p) covrnc[p] = covmod[p];
  report::doubles("Modal Covariance Matrix Cholesky Factor", covmod, np);
  transform::cholpd(n, covrnc);
  report::doubles("Modal Covariance Matrix", covrnc, np);
  report::label("Integration Results");
  if (method <= 19) {
    report::label("Transformation Types");
    char text[4];
    for (int t = 0; t < 2 * n; ++t) {
      transform::dnstyp(state.types[t], state.delta[t], 30, text);
      host::print_label(text, 4);
    }
  }
  if (numtrn == 20) report::doubles("Delta Scale Factors", state.delta, 2 * n);
}

// The covariance with the constant's estimate of component k, NaN where the method does not
// know it.
double with_constant(int k) {
  const ConstantCovariance& cov = constant_covariance();
  return cov.known && k < cov.numfun ? cov.with_constant[k] : std::nan("");
}

// The error of the ratio of component k to the constant.
double ratio_error_of(int k) {
  const ConstantCovariance& cov = constant_covariance();
  if (cov.known && !cov.whole && k < cov.numfun)
    return ratio_error(state.finest[k], state.abserr[k], state.finest[0], state.abserr[0],
                       cov.with_constant[k], cov.sampled[k], cov.sampled[0]);
  return ratio_error(state.finest[k], state.abserr[k], state.finest[0], state.abserr[0],
                     with_constant(k));
}

// One call of the dispatcher into the driver's arrays.
void run_method(int p, int method, int n, int maxvls, double relreq, int key, int& inform,
                BudgetRule rule) {
  constant_covariance().begin(key != 0);
  integrate(p, method, n, state.components, maxvls, postsb_, relreq, key, state.finest,
            state.abserr, state.neval, inform, rule);
}

// The first stage's posterior mean (centre) and the Cholesky factor of its covariance; false
// where they are not usable: not finite, or a covariance that is not clearly positive
// definite (a pivot below 1e-4 of its sd, as from a few heavy points).
bool stage_moments(int n, const double* finest, double* centre, double* factor) {
  const double c = finest[0];
  if (!(c > 0) || !std::isfinite(c)) return false;
  for (int i = 1; i <= n; ++i) {
    centre[i - 1] = finest[i] / c;
    if (!std::isfinite(centre[i - 1])) return false;
  }
  double sd[kMaxDim];
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= i; ++j) {
      const int q = packed_at(i, j);
      factor[q] = finest[n + 1 + q] / c - centre[i - 1] * centre[j - 1];
      if (i == j) sd[i - 1] = std::sqrt(factor[q] > 0 ? factor[q] : 0);
    }
  transform::cholsk(n, factor);
  for (int i = 1; i <= n; ++i)
    if (!(factor[packed_diag(i)] > 1e-4 * sd[i - 1])) return false;
  for (int q = 0; q < packed_size(n); ++q)
    if (!std::isfinite(factor[q])) return false;
  return true;
}

// How far the first stage's posterior is from the shape at the mode the transformations
// were built on, in the modal factor's own coordinates (u = L^-1 (y - mode)): the distance
// of its mean from the mode, and the largest factor by which its variance along one of those
// coordinates differs from 1, in logarithms. modal is the set-up's factor, whose rows carry
// the stretch of a Student t transformation when the set-up chose one.
void stage_shape(int n, const double* modal, double stretch, const double* mode,
                 const double* centre, const double* factor, double& shift, double& spread) {
  // Forward substitution with the lower factor, in place on one vector of n entries.
  auto solve = [&](double* v) {
    for (int i = 1; i <= n; ++i) {
      double t = v[i - 1];
      for (int j = 1; j < i; ++j) t -= modal[packed_at(i, j)] / stretch * v[j - 1];
      v[i - 1] = t / (modal[packed_diag(i)] / stretch);
    }
  };
  double u[kMaxDim];
  for (int i = 0; i < n; ++i) u[i] = centre[i] - mode[i];
  solve(u);
  shift = 0;
  for (int i = 0; i < n; ++i) shift += u[i] * u[i];
  shift = std::sqrt(shift);
  // The variances are the squared row norms of L^-1 F, F the first stage's factor.
  double variance[kMaxDim] = {};
  for (int j = 1; j <= n; ++j) {
    double column[kMaxDim];
    for (int i = 1; i <= n; ++i) column[i - 1] = i >= j ? factor[packed_at(i, j)] : 0;
    solve(column);
    for (int i = 0; i < n; ++i) variance[i] += column[i] * column[i];
  }
  spread = 0;
  for (int i = 0; i < n; ++i) {
    const double d = std::fabs(std::log(variance[i]));
    if (!(d <= spread)) spread = d;  // a NaN spread stays NaN
  }
}

// The integration in two stages (see StagePlan); the method's name is printed once.
void integrate_in_stages(int p, int method, int n, int maxvls, double relreq, int& inform,
                         BudgetRule rule) {
  first = FirstStage{};
  const int budget = static_cast<int>(plan.first_share * maxvls);
  int first_inform = inform;
  if (budget >= 1) run_method(p, method, n, budget, relreq, 0, first_inform, rule);
  if (budget < 1 || state.neval < 1 || first_inform > 1) {
    // Too small a budget to split: one stage with all of it.
    run_method(budget >= 1 ? 0 : p, method, n, maxvls, relreq, 0, inform, rule);
    return;
  }
  first.ran = true;
  first.constant = state.finest[0];
  first.error = state.abserr[0];
  first.neval = state.neval;
  for (int k = 0; k < state.components; ++k) {
    state.first_finest[k] = state.finest[k];
    state.first_abserr[k] = state.abserr[k];
  }
  double factor[kMaxPacked];
  int key = 1;  // without a usable covariance the method continues its first stage
  bool far = false;
  if (stage_moments(n, state.finest, first.centre, factor)) {
    const IntegrandSetup& modal = integrand_setup();
    const double stretch = student_scaled(modal.numtrn, method)
                               ? std::sqrt(double(modal.numtrn + n) / modal.numtrn)
                               : 1.0;
    stage_shape(n, modal.factor, stretch, modal.mode, first.centre, factor, first.shift,
                first.spread);
    far = !(first.shift <= plan.shift_limit && first.spread <= plan.spread_limit);
  }
  if (far) {
    set_up_given(n, method, plan.numtrn, first.centre, factor, state.fmin, state.delta,
                 state.types, set_up_density());
    const IntegrandSetup& given = integrand_setup();
    for (int i = 0; i < n; ++i) state.stage_mode[i] = given.mode[i];
    for (int q = 0; q < packed_size(n); ++q) state.stage_factor[q] = given.factor[q];
    state.staged = true;
    first.recentred = true;
    key = 0;
    // The second stage's estimate is its own, and so are the weights it averages.
    weight_tail_start(sample_weights(), maxvls - first.neval);
    weight_tail_start(second_moment_weights(), maxvls - first.neval);
  }
  inform = first_inform;
  run_method(0, method, n, maxvls - first.neval, relreq, key, inform, rule);
  if (state.neval < 1 || inform > 1) {
    // Nothing more was evaluated: the first stage's estimates stand.
    for (int k = 0; k < state.components; ++k) {
      state.finest[k] = state.first_finest[k];
      state.abserr[k] = state.first_abserr[k];
    }
    constant_covariance().known = false;
    state.neval = 0;
    inform = first_inform;
  }
  state.neval += first.neval;
}

// Bounds of the errors of the covariance entries: an entry is the ratio of the integral of
// the density times (y_i - m_i)(y_j - m_j), whose error the errors of its four parts bound,
// to the constant; the error of the means moves it only to second order.
void covariance_errors(int n, const double* means, const double* covrnc) {
  const double* finest = state.finest;
  const double* abserr = state.abserr;
  const double c = finest[0];
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= i; ++j) {
      const int q = packed_at(i, j);
      const double mi = means[i - 1], mj = means[j - 1];
      const double centred = abserr[n + 1 + q] + std::fabs(mj) * abserr[i] +
                             std::fabs(mi) * abserr[j] + std::fabs(mi * mj) * abserr[0];
      state.coverr[q] = (centred + std::fabs(covrnc[q]) * abserr[0]) / c;
    }
}

// The marginals as ratios to the constant, with the errors of ratios.
void marginal_estimates() {
  const marginal::Layout& m = marginal::layout();
  if (!m.active) return;
  marginal::Estimates& e = marginal::estimates();
  for (int k = 0; k < m.count; ++k) {
    const int at = state.numfun + k;
    e.value[k] = state.finest[at] / state.finest[0];
    e.error[k] = ratio_error_of(at);
  }
  e.valid = true;
}

}  // namespace

void raduzo(int n, double& relreq, int& maxvls, int& restar, int mn, double* mu,
            double* covmod, int pru, int numtrn, SetupRequest setup, int method,
            double& nrmcon, double* means, double* errors, double* covrnc, int& inform,
            BudgetRule rule) {
  const int p = pru < 0 ? -pru : pru;
  // A computation that an R error ended left R's generator watched; the set-up is not.
  host::unwatch_random_state();
  state.print_level = p;
  const int before = state.computations;
  state.computations = state.computations == INT_MAX ? 1 : state.computations + 1;
  const bool quick_restart =
      restar != 0 && method == state.last_method && setup == SetupRequest::keep_previous;
  state.running = true;
  state.running_continues = quick_restart;
  state.continued = before;
  if (quick_restart && state.staged) {
    // The second stage's centre and factor, which the caller does not have.
    double centre[kMaxDim], factor[kMaxPacked];
    for (int i = 0; i < n; ++i) centre[i] = state.stage_mode[i];
    for (int q = 0; q < packed_size(n); ++q) factor[q] = state.stage_factor[q];
    set_up_integrand(SetupKind::restart, n, method, numtrn, factor, centre, state.delta,
                     state.types, state.fmin, state.setup_status, set_up_density(), usrmns_);
  } else {
    state.staged = false;
    set_up_integrand(quick_restart ? SetupKind::restart : SetupKind::fresh, n, method, numtrn,
                     covmod, mu, state.delta, state.types, state.fmin, state.setup_status,
                     set_up_density(), usrmns_);
  }
  if (p >= 1 && !quick_restart) print_setup_report(n, mu, covmod, covrnc, numtrn, method);

  state.numfun = moment_count(n, mn);
  int key = 0;
  if (method == state.last_method) key = restar;
  state.last_method = method;
  // The marginals' grid is fixed here, before the integration, and a continuation keeps it.
  marginal::prepare(n, mn, method, key != 0);
  const marginal::Layout& marginals = marginal::layout();
  state.components = state.numfun + (marginals.active ? marginals.count : 0);
  if (quick_restart)
    for (int k = 0; k < state.components; ++k) {
      state.kept_finest[k] = state.finest[k];
      state.kept_abserr[k] = state.abserr[k];
    }

  // A new integration starts the weight diagnostics afresh, a continuation adds to them.
  WeightTail* const tails[] = {&sample_weights(), &second_moment_weights()};
  for (WeightTail* tail : tails) {
    if (key == 0)
      weight_tail_start(*tail, maxvls);
    else
      weight_tail_extend(*tail, maxvls);
  }
  // From here on the moment vectors have room for exactly mn - n additional means, whatever
  // the user's closures have done to the environment's .mn and .m.
  host::set_mean_room(mn - n);
  rndstart_();
  if (plan.two_stages && key == 0) {
    integrate_in_stages(p, method, n, maxvls, relreq, inform, rule);
  } else {
    if (key == 0) first = FirstStage{};
    run_method(p, method, n, maxvls, relreq, key, inform, rule);
  }
  rndend_();
  state.running = false;
  if (state.neval < 1 && quick_restart) {
    for (int k = 0; k < state.components; ++k) {
      state.finest[k] = state.kept_finest[k];
      state.abserr[k] = state.kept_abserr[k];
    }
    state.computations = before;
  }
  if (state.neval < 1 || inform > 1) return;

  const double* finest = state.finest;
  const double* abserr = state.abserr;
  nrmcon = finest[0];
  const double c = finest[0];
  if (c > 0) {
    for (int i = 1; i <= n; ++i) {
      means[i - 1] = finest[i] / c;
      errors[i - 1] = ratio_error_of(i);
      for (int j = 1; j <= i; ++j) {
        const int q = packed_at(i, j);
        covrnc[q] = finest[n + 1 + q] / c - means[i - 1] * means[j - 1];
      }
    }
    covariance_errors(n, means, covrnc);
    marginal_estimates();
    if (p >= 1) {
      const double scale = std::exp(state.fmin);
      const double constant = finest[0] / scale;
      const double error = abserr[0] / scale;
      report::doubles("Normalization Constant", &constant, 1);
      report::doubles("Error Estimate", &error, 1);
      report::doubles("Means", means, n);
      report::doubles("Error Estimates", errors, n);
      report::doubles("Covariance Matrix", covrnc, packed_size(n));
    }
    const int extra = packed_size(n);  // MomentVector offset of mean k is extra + k (0-based)
    for (int k = n + 1; k <= mn; ++k) {
      means[k - 1] = finest[extra + k] / nrmcon;
      errors[k - 1] = ratio_error_of(extra + k);
    }
    if (mn > n && p >= 1) {
      report::label("Additional Means and Errors");
      for (int k = n + 1; k <= mn; ++k) {
        report::doubles("Mean", &means[k - 1], 1);
        report::doubles("Error Est.", &errors[k - 1], 1);
      }
    }
    // An error equal to its bound passes; a NaN error or estimate does not.
    inform = relative_accuracy_met(abserr[0], relreq, nrmcon) ? 0 : 1;
    for (int k = 0; k < mn; ++k)
      if (!relative_accuracy_met(errors[k], relreq, means[k])) inform = 1;
    restar = 1;
  } else {
    inform = 1;
    if (p >= 1) report::label("WARNING: Apprx. Normalizing Constant <= 0 !");
  }
  maxvls = state.neval;
  relreq = abserr[0];
}

int computation_count() { return state.computations; }

void set_stage_plan(const StagePlan& p) { plan = p; }

const FirstStage& last_first_stage() { return first; }
RunRecord last_run() {
  return RunRecord{state.computations, state.running, state.running_continues,
                   state.continued};
}

const double* last_covariance_errors() { return state.coverr; }

}  // namespace velquad::driver

extern "C" void raduzo_(const int* n, double* relreq, int* maxvls, int* restar, const int* mn,
                        const char* /*name: accepted, not used*/, double* mu, double* covmod,
                        const int* pru, const int* numtrn, const int* method, double* nrmcon,
                        double* means, double* errors, double* covrnc, int* inform) {
  using velquad::driver::SetupRequest;
  const SetupRequest setup = *numtrn == -1 ? SetupRequest::keep_previous : SetupRequest::fresh;
  velquad::driver::raduzo(*n, *relreq, *maxvls, *restar, *mn, mu, covmod, *pru, *numtrn, setup,
                          *method, *nrmcon, means, errors, covrnc, *inform,
                          velquad::driver::BudgetRule::kDesign);
}
