// The host entry VADIVOR: checks the environment's variables, saves the handles and runs the
// driver with the addresses of the variables' data, so that results land in place.
#include <R.h>
#include <Rinternals.h>

#include "common/types.hpp"
#include "driver/driver.hpp"
#include "host/bridge.hpp"
#include "host/handles.hpp"
#include "host/progress.hpp"
#include "transform/modcov.hpp"
#include "velquad.h"

namespace velquad::host {
namespace {

enum class Length { one, n, mn, packed };

struct Variable {
  const char* name;
  SEXPTYPE type;
  Length length;
};

// The fourteen variables in the order the driver's arguments are bound, then .par.
constexpr int kBound = 14;
constexpr Variable kVariables[] = {
    {".m", INTSXP, Length::one},        {".mn", INTSXP, Length::one},
    {".mu", REALSXP, Length::n},        {".means", REALSXP, Length::mn},
    {".errors", REALSXP, Length::mn},   {".covrnc", REALSXP, Length::packed},
    {".covmod", REALSXP, Length::packed}, {".relreq", REALSXP, Length::one},
    {".maxvls", INTSXP, Length::one},   {".numtrn", INTSXP, Length::one},
    {".method", INTSXP, Length::one},   {".nrmcon", REALSXP, Length::one},
    {".pru", INTSXP, Length::one},      {".inform", INTSXP, Length::one},
    {".par", REALSXP, Length::n},
};

const char* type_name(SEXPTYPE type) { return type == INTSXP ? "an integer" : "a double"; }

SEXP find(SEXP where, const char* name) {
  SEXP value = Rf_findVarInFrame(where, Rf_install(name));
  if (value == R_UnboundValue)
    Rf_error("VADIVOR: variable '%s' is not in the environment", name);
  return value;
}

int scalar_int(SEXP where, const char* name) {
  SEXP value = find(where, name);
  if (TYPEOF(value) != INTSXP || XLENGTH(value) != 1)
    Rf_error("VADIVOR: '%s' must be an integer vector of length 1", name);
  return INTEGER(value)[0];
}

const char* non_finite_name(double x) {
  if (ISNA(x)) return "NA";
  if (ISNAN(x)) return "NaN";
  return x > 0 ? "Inf" : "-Inf";
}

// The mode and the accuracy request enter the arithmetic as they stand: NA there would run
// a whole computation on NaN, and a NaN request would pass every accuracy test.
void check_numbers(SEXP where, int n) {
  const double* mu = REAL(find(where, ".mu"));
  for (int i = 0; i < n; ++i)
    if (!R_finite(mu[i]))
      Rf_error("VADIVOR: '.mu' (the mode) must be finite, not %s at position %d",
               non_finite_name(mu[i]), i + 1);
  if (ISNAN(REAL(find(where, ".relreq"))[0])) Rf_error("VADIVOR: '.relreq' is NA");
}

// The optional affine map of the points (.centre and .scale, both or neither): the closures
// see .centre + .scale * x where the library works with x.
SEXP optional(SEXP where, const char* name) {
  SEXP value = Rf_findVarInFrame(where, Rf_install(name));
  return value == R_UnboundValue ? nullptr : value;
}

void check_point_map(SEXP where, int n) {
  SEXP centre = optional(where, ".centre");
  SEXP scale = optional(where, ".scale");
  if (centre == nullptr && scale == nullptr) return;
  if (centre == nullptr || scale == nullptr)
    Rf_error("VADIVOR: '.centre' and '.scale' must be given together");
  const SEXP both[] = {centre, scale};
  for (SEXP v : both)
    if (TYPEOF(v) != REALSXP || XLENGTH(v) != n)
      Rf_error("VADIVOR: '.centre' and '.scale' must be double vectors of length N = %d", n);
  for (int i = 0; i < n; ++i)
    if (!R_finite(REAL(centre)[i]) || !R_finite(REAL(scale)[i]) || !(REAL(scale)[i] > 0))
      Rf_error("VADIVOR: '.centre' must be finite and '.scale' finite and positive");
}

// The optional negated Hessian at the mode that the front end has already computed (.hessian,
// packed, in the library's coordinates): the set-up takes it instead of its own.
SEXP offered_hessian(SEXP where, int n) {
  SEXP value = optional(where, ".hessian");
  if (value == nullptr) return R_NilValue;
  if (TYPEOF(value) != REALSXP || XLENGTH(value) != packed_size(n))
    Rf_error("VADIVOR: '.hessian' must be a double vector of length N(N+1)/2 = %d",
             packed_size(n));
  for (R_xlen_t k = 0; k < XLENGTH(value); ++k)
    if (!R_finite(REAL(value)[k])) Rf_error("VADIVOR: '.hessian' must be finite");
  return value;
}

// Everything the fixed tables depend on is checked before the computation starts, since
// they would overflow otherwise.
void check_environment(SEXP where) {
  if (TYPEOF(where) != ENVSXP) Rf_error("VADIVOR: 'env' must be an environment");
  const int n = scalar_int(where, ".m");
  const int mn = scalar_int(where, ".mn");
  if (n == NA_INTEGER) Rf_error("VADIVOR: '.m' (the number of parameters) is NA");
  if (n < 1 || n > kMaxDim)
    Rf_error("VADIVOR: '.m' (the number of parameters) must be between 1 and %d, not %d",
             kMaxDim, n);
  if (mn == NA_INTEGER) Rf_error("VADIVOR: '.mn' (the number of means) is NA");
  if (mn < n) Rf_error("VADIVOR: '.mn' must be at least '.m' (%d), not %d", n, mn);
  // In 64 bits: an .mn near the integer maximum must not wrap round below the limit.
  const long long moments = static_cast<long long>(packed_size(n)) + 1 + mn;
  if (moments > kMaxFun)
    Rf_error("VADIVOR: too many moments: N(N+1)/2 + 1 + MN = %lld exceeds %d (N = %d, MN = %d)",
             moments, kMaxFun, n, mn);
  // The controls are used as they stand (the print control is even negated), so none may
  // be NA; every value they can otherwise take has a meaning.
  static constexpr const char* kControls[] = {".maxvls", ".numtrn", ".method", ".pru"};
  for (const char* name : kControls)
    if (scalar_int(where, name) == NA_INTEGER) Rf_error("VADIVOR: '%s' is NA", name);
  check_point_map(where, n);
  for (const Variable& v : kVariables) {
    SEXP value = find(where, v.name);
    R_xlen_t want = 1;
    const char* what = "1";
    switch (v.length) {
      case Length::one: break;
      case Length::n: want = n; what = "N"; break;
      case Length::mn: want = mn; what = "MN"; break;
      case Length::packed: want = packed_size(n); what = "N(N+1)/2"; break;
    }
    if (static_cast<SEXPTYPE>(TYPEOF(value)) != v.type)
      Rf_error("VADIVOR: '%s' must be %s vector, not of type '%s'", v.name, type_name(v.type),
               Rf_type2char(TYPEOF(value)));
    if (XLENGTH(value) != want)
      Rf_error("VADIVOR: '%s' must have length %s = %d, not %d", v.name, what, (int)want,
               (int)XLENGTH(value));
  }
  check_numbers(where, n);
}

// Results are written in place, so a vector bound here that is also bound elsewhere (say
// .means and .errors made from one zero vector) would carry the results into the other
// object. Such a binding gets a copy of its own first.
void unshare_variables(SEXP where) {
  for (const Variable& v : kVariables) {
    SEXP sym = Rf_install(v.name);
    SEXP value = Rf_findVarInFrame(where, sym);
    if (MAYBE_SHARED(value)) {
      SEXP copy = PROTECT(Rf_duplicate(value));
      Rf_defineVar(sym, copy, where);
      UNPROTECT(1);
    }
  }
}

// One computation at a time: the handles, the driver's state and the work store are
// library-wide, so a nested call would run on the outer call's set-up.
bool busy = false;

// The handles this entry saved, kept from R's collector until the next call replaces them
// (the bridge reads them through the exported globals, which R does not know about).
struct Preserved {
  SEXP env = nullptr;
  SEXP log_post = nullptr;
  SEXP mn_fns = nullptr;
};
Preserved preserved;

void preserve(SEXP& slot, SEXP value) {
  R_PreserveObject(value);
  if (slot != nullptr) R_ReleaseObject(slot);
  slot = value;
}

void save_handles(SEXP log_post, SEXP mn_fns, SEXP environment) {
  preserve(preserved.log_post, log_post);
  preserve(preserved.mn_fns, mn_fns);
  preserve(preserved.env, environment);
  logPost = log_post;
  mnFns = mn_fns;
  env = environment;
}

struct Bound {
  SEXP var[kBound];
  int restar;
};

// The driver under the hard budget: the front end's MAXVLS is the most evaluations made.
SEXP run_driver(void* data) {
  Bound* bound = static_cast<Bound*>(data);
  SEXP* var = bound->var;
  int restar = bound->restar;
  const int numtrn = INTEGER(var[9])[0];
  // As for raduzo_: .numtrn = -1 asks to keep the set-up of the computation continued.
  const driver::SetupRequest setup =
      numtrn == -1 ? driver::SetupRequest::keep_previous : driver::SetupRequest::fresh;
  driver::raduzo(INTEGER(var[0])[0], REAL(var[7])[0], INTEGER(var[8])[0], restar,
                 INTEGER(var[1])[0], REAL(var[2]), REAL(var[6]), INTEGER(var[12])[0], numtrn,
                 setup, INTEGER(var[10])[0], REAL(var[11])[0], REAL(var[3]), REAL(var[4]),
                 REAL(var[5]), INTEGER(var[13])[0], driver::BudgetRule::kHard);
  return R_NilValue;
}

// Runs however the computation ends: normally, by an R error or by an interrupt.
void end_computation(void* /*data*/, Rboolean /*jump*/) {
  driver::set_stage_plan(driver::StagePlan{});
  set_point_map(PointMap{});
  set_minus_infinity_is_zero(false);
  transform::set_mode_check(false);
  transform::offer_hessian(0, nullptr);
  progress_end();
  busy = false;
}

// An optional switch of the environment: absent is off, else a single TRUE or FALSE.
bool optional_flag(SEXP where, const char* name) {
  SEXP value = optional(where, name);
  if (value == nullptr) return false;
  if ((TYPEOF(value) != LGLSXP && TYPEOF(value) != INTSXP) || XLENGTH(value) != 1)
    Rf_error("VADIVOR: '%s' must be a single logical value", name);
  const int on = TYPEOF(value) == LGLSXP ? LOGICAL(value)[0] : INTEGER(value)[0];
  if (on == NA_INTEGER) Rf_error("VADIVOR: '%s' is NA", name);
  return on != 0;
}

// .progress draws the progress line.
bool progress_wanted(SEXP where) { return optional_flag(where, ".progress"); }

// The optional second stage: .stages (1 or 2, absent 1), with .stage_transform, its
// transformation control, and .stage_share, the share of the budget of the first stage.
driver::StagePlan stage_plan(SEXP where) {
  driver::StagePlan plan;
  SEXP stages = optional(where, ".stages");
  if (stages == nullptr) return plan;
  if (TYPEOF(stages) != INTSXP || XLENGTH(stages) != 1 ||
      (INTEGER(stages)[0] != 1 && INTEGER(stages)[0] != 2))
    Rf_error("VADIVOR: '.stages' must be the integer 1 or 2");
  plan.two_stages = INTEGER(stages)[0] == 2;
  SEXP numtrn = optional(where, ".stage_transform");
  if (numtrn != nullptr) {
    if (TYPEOF(numtrn) != INTSXP || XLENGTH(numtrn) != 1 || INTEGER(numtrn)[0] == NA_INTEGER ||
        INTEGER(numtrn)[0] < 1)
      Rf_error("VADIVOR: '.stage_transform' must be a positive integer");
    plan.numtrn = INTEGER(numtrn)[0];
  }
  SEXP share = optional(where, ".stage_share");
  if (share != nullptr) {
    if (TYPEOF(share) != REALSXP || XLENGTH(share) != 1 || !(REAL(share)[0] > 0) ||
        !(REAL(share)[0] < 1))
      Rf_error("VADIVOR: '.stage_share' must be a number between 0 and 1");
    plan.first_share = REAL(share)[0];
  }
  // Limits of the shape test; negative ones recentre always.
  SEXP limits = optional(where, ".stage_limits");
  if (limits != nullptr) {
    if (TYPEOF(limits) != REALSXP || XLENGTH(limits) != 2 || ISNAN(REAL(limits)[0]) ||
        ISNAN(REAL(limits)[1]))
      Rf_error("VADIVOR: '.stage_limits' must be two numbers");
    plan.shift_limit = REAL(limits)[0];
    plan.spread_limit = REAL(limits)[1];
  }
  return plan;
}

// One computation through the driver; restar 0 starts afresh, 1 continues the previous one.
void run_computation(SEXP log_post, SEXP mn_fns, SEXP environment, int restar) {
  check_environment(environment);
  const bool show = progress_wanted(environment);
  const bool zero_density = optional_flag(environment, ".neginf_zero");
  // A continuation continues the stage it ended with.
  const driver::StagePlan plan = restar == 0 ? stage_plan(environment) : driver::StagePlan{};
  // .check_mode: the set-up's Hessian also checks that the mode is the maximum.
  const bool check_mode = optional_flag(environment, ".check_mode");
  unshare_variables(environment);
  save_handles(log_post, mn_fns, environment);

  Bound bound;
  bound.restar = restar;
  for (int i = 0; i < kBound; ++i)
    bound.var[i] = PROTECT(Rf_findVarInFrame(env, Rf_install(kVariables[i].name)));
  // Held for the whole call, so that a closure rebinding them cannot free what is read.
  SEXP centre = PROTECT(optional(env, ".centre") ? optional(env, ".centre") : R_NilValue);
  SEXP scale = PROTECT(optional(env, ".scale") ? optional(env, ".scale") : R_NilValue);
  SEXP hessian = PROTECT(offered_hessian(env, INTEGER(bound.var[0])[0]));
  SEXP cont = PROTECT(R_MakeUnwindCont());
  busy = true;
  if (hessian != R_NilValue) transform::offer_hessian(Rf_length(bound.var[2]), REAL(hessian));
  if (centre != R_NilValue)
    set_point_map(PointMap{REAL(centre), REAL(scale), Rf_length(centre)});
  set_minus_infinity_is_zero(zero_density);
  driver::set_stage_plan(plan);
  transform::set_mode_check(check_mode);
  progress_begin(show, INTEGER(bound.var[8])[0]);
  R_UnwindProtect(run_driver, &bound, end_computation, nullptr, cont);
  UNPROTECT(kBound + 4);
}

void refuse_nested(const char* entry) {
  if (busy)
    Rf_error("velquad is not re-entrant: %s was called while another computation was "
             "running (a log posterior or mean function must not start one)", entry);
}

}  // namespace
}  // namespace velquad::host

extern "C" SEXP VADIVOR(SEXP log_post, SEXP mn_fns, SEXP environment) {
  using namespace velquad::host;
  refuse_nested("VADIVOR");
  run_computation(log_post, mn_fns, environment, 0);
  return R_NilValue;
}

// Continues the previous computation with the method's own restart. The environment is
// the one of that computation with a new budget (and .numtrn = -1 to skip the set-up);
// computation is the count velquad_computation() gave right after it, which shows that
// the library's retained state is still that computation's.
extern "C" SEXP VADIVOR_CONTINUE(SEXP log_post, SEXP mn_fns, SEXP environment,
                                 SEXP computation) {
  using namespace velquad::host;
  refuse_nested("VADIVOR_CONTINUE");
  const int expected = Rf_asInteger(computation);
  if (expected == NA_INTEGER || expected != velquad::driver::computation_count())
    Rf_error("velquad: the library's retained integration belongs to another computation "
             "(another posterior, dimension or method has been integrated since), so this "
             "one cannot be continued");
  run_computation(log_post, mn_fns, environment, 1);
  return Rf_ScalarInteger(velquad::driver::computation_count());
}

// The driver's count of computations: saved with a result, it lets a continuation check
// that nothing else has run since.
extern "C" SEXP velquad_computation() {
  return Rf_ScalarInteger(velquad::driver::computation_count());
}

// What the last set-up's Hessian showed about the smoothness of the log posterior at the
// mode, for n variables: per variable, the factor by which its second difference changed
// when the step was halved where that change means a kink, NA where it is smooth.
extern "C" SEXP velquad_setup_findings(SEXP n) {
  const int count = Rf_asInteger(n);
  if (count == NA_INTEGER || count < 0 || count > velquad::kMaxDim)
    Rf_error("velquad_setup_findings: n must be a number of parameters from 0 to %d",
             velquad::kMaxDim);
  const velquad::transform::HessianCheck check = velquad::transform::last_hessian_check();
  SEXP out = PROTECT(Rf_allocVector(REALSXP, count));
  for (int i = 0; i < count; ++i) REAL(out)[i] = check.rough[i] ? check.change[i] : NA_REAL;
  UNPROTECT(1);
  return out;
}

// The fixed limits, which the R front end reads once at load instead of repeating them.
extern "C" SEXP velquad_limits() {
  SEXP limits = PROTECT(Rf_allocVector(INTSXP, 2));
  INTEGER(limits)[0] = velquad::kMaxDim;
  INTEGER(limits)[1] = velquad::kMaxFun;
  SEXP names = PROTECT(Rf_allocVector(STRSXP, 2));
  SET_STRING_ELT(names, 0, Rf_mkChar("max_dim"));
  SET_STRING_ELT(names, 1, Rf_mkChar("max_fun"));
  Rf_setAttrib(limits, R_NamesSymbol, names);
  UNPROTECT(2);
  return limits;
}

// The error bounds of the last computation's covariance entries, n(n+1)/2 of them.
extern "C" SEXP velquad_covariance_errors(SEXP n) {
  const int dim = Rf_asInteger(n);
  if (dim == NA_INTEGER || dim < 1 || dim > velquad::kMaxDim) Rf_error("velquad: bad dimension");
  const int np = velquad::packed_size(dim);
  SEXP out = PROTECT(Rf_allocVector(REALSXP, np));
  const double* errors = velquad::driver::last_covariance_errors();
  for (int q = 0; q < np; ++q) REAL(out)[q] = errors[q];
  UNPROTECT(1);
  return out;
}

// What the first of two stages of the last computation gave, in the library's coordinates:
// NULL without one, else a list of recentred (whether a second stage ran at its mean and
// covariance), constant, error, evaluations and centre.
extern "C" SEXP velquad_first_stage(SEXP n) {
  const velquad::driver::FirstStage& first = velquad::driver::last_first_stage();
  const int dim = Rf_asInteger(n);
  if (!first.ran) return R_NilValue;
  if (dim == NA_INTEGER || dim < 1 || dim > velquad::kMaxDim) Rf_error("velquad: bad dimension");
  const char* names[] = {"recentred", "constant", "error", "evaluations", "centre", "shift",
                         "spread"};
  SEXP out = PROTECT(Rf_allocVector(VECSXP, 7));
  SEXP labels = PROTECT(Rf_allocVector(STRSXP, 7));
  for (int k = 0; k < 7; ++k) SET_STRING_ELT(labels, k, Rf_mkChar(names[k]));
  SET_VECTOR_ELT(out, 5, Rf_ScalarReal(first.shift));
  SET_VECTOR_ELT(out, 6, Rf_ScalarReal(first.spread));
  SET_VECTOR_ELT(out, 0, Rf_ScalarLogical(first.recentred));
  SET_VECTOR_ELT(out, 1, Rf_ScalarReal(first.constant));
  SET_VECTOR_ELT(out, 2, Rf_ScalarReal(first.error));
  SET_VECTOR_ELT(out, 3, Rf_ScalarInteger(first.neval));
  SEXP centre = Rf_allocVector(REALSXP, dim);
  SET_VECTOR_ELT(out, 4, centre);
  for (int i = 0; i < dim; ++i) REAL(centre)[i] = first.centre[i];
  Rf_setAttrib(out, R_NamesSymbol, labels);
  UNPROTECT(2);
  return out;
}

// Lets the R front end refuse an unavailable method before any set-up.
extern "C" SEXP velquad_method_available(SEXP method) {
  const int code = Rf_asInteger(method);
  return Rf_ScalarLogical(code != NA_INTEGER && velquad::driver::method_available(code));
}
