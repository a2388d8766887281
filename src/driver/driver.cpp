// The top-level driver: set-up at the mode, the optimisation report, the integration and the
// conversion of integrated moments into the posterior summaries.
#include <climits>
#include <cmath>

#include "common/estimators.hpp"
#include "common/host_block.hpp"
#include "common/host_services.hpp"
#include "common/ratio.hpp"
#include "driver/driver.hpp"
#include "driver/report.hpp"
#include "host/bridge.hpp"
#include "transform/packed.hpp"
#include "transform/transform.hpp"
#include "velquad.h"

namespace velquad::driver {
namespace {

// Working values retained between calls: a restart hands them back to the set-up and to
// the method.
struct DriverState {
  double finest[kMaxFun] = {};
  double abserr[kMaxFun] = {};
  double delta[2 * kMaxDim] = {};
  int types[2 * kMaxDim] = {};
  double coverr[kMaxPacked] = {};  // error bounds of the covariance entries
  double fmin = 0;
  int setup_status = 0;
  int numfun = 0;
  int neval = 0;
  int print_level = 0;
  int last_method = -1;
  // Counts the calls that may change what a restart continues; a caller that saved the
  // count after its call knows, while it is unchanged, that nothing else ran since.
  int computations = 0;
};
DriverState state;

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
  return ratio_error(state.finest[k], state.abserr[k], state.finest[0], state.abserr[0],
                     with_constant(k));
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

}  // namespace

void raduzo(int n, double& relreq, int& maxvls, int& restar, int mn, double* mu,
            double* covmod, int pru, int numtrn, SetupRequest setup, int method,
            double& nrmcon, double* means, double* errors, double* covrnc, int& inform) {
  const int p = pru < 0 ? -pru : pru;
  state.print_level = p;
  state.computations = state.computations == INT_MAX ? 1 : state.computations + 1;
  const bool quick_restart =
      restar != 0 && method == state.last_method && setup == SetupRequest::keep_previous;
  set_up_integrand(quick_restart ? SetupKind::restart : SetupKind::fresh, n, method, numtrn,
                   covmod, mu, state.delta, state.types, state.fmin, state.setup_status,
                   BlockDensity(usrlgp_, host::setup_log_posterior_block), usrmns_);
  if (p >= 1 && !quick_restart) print_setup_report(n, mu, covmod, covrnc, numtrn, method);

  state.numfun = moment_count(n, mn);
  int key = 0;
  if (method == state.last_method) key = restar;
  state.last_method = method;

  constant_covariance().known = false;
  rndstart_();
  intgrt_(&p, &method, &n, &state.numfun, &maxvls, postsb_, &relreq, &key, state.finest,
          state.abserr, &state.neval, &inform);
  rndend_();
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

const double* last_covariance_errors() { return state.coverr; }

}  // namespace velquad::driver

extern "C" void raduzo_(const int* n, double* relreq, int* maxvls, int* restar, const int* mn,
                        const char* /*name: accepted, not used*/, double* mu, double* covmod,
                        const int* pru, const int* numtrn, const int* method, double* nrmcon,
                        double* means, double* errors, double* covrnc, int* inform) {
  using velquad::driver::SetupRequest;
  const SetupRequest setup = *numtrn == -1 ? SetupRequest::keep_previous : SetupRequest::fresh;
  velquad::driver::raduzo(*n, *relreq, *maxvls, *restar, *mn, mu, covmod, *pru, *numtrn, setup,
                          *method, *nrmcon, means, errors, covrnc, *inform);
}
