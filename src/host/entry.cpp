// The host entry VADIVOR: checks the environment's variables, saves the handles and runs the
// driver with the addresses of the variables' data, so that results land in place.
#include <R.h>
#include <Rinternals.h>

#include "common/types.hpp"
#include "driver/driver.hpp"
#include "driver/marginals.hpp"
#include "host/bridge.hpp"
#include "host/handles.hpp"
#include "host/point_text.hpp"
#include "host/progress.hpp"
#include "host/r_values.hpp"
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

// The fourteen variables the driver's arguments are bound to, then .par, with their places in
// kVariables.
enum Var { kM, kMn, kMu, kMeans, kErrors, kCovrnc, kCovmod, kRelreq, kMaxvls, kNumtrn, kMethod,
           kNrmcon, kPru, kInform, kPar, kVarCount };
constexpr Variable kVariables[kVarCount] = {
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

// Every variable is looked up once: the value checked is the value used. An active binding
// is refused, since it runs R code at each lookup and could answer the check with one vector
// and the binding with another. Absent optional variables are nullptr.
SEXP look_up(SEXP where, const char* name, bool required) {
  SEXP sym = Rf_install(name);
  if (!R_existsVarInFrame(where, sym)) {
    if (required) Rf_error("VADIVOR: variable '%s' is not in the environment", name);
    return nullptr;
  }
  if (R_BindingIsActive(sym, where))
    Rf_error("VADIVOR: '%s' must be an ordinary variable, not an active binding", name);
  return Rf_findVarInFrame(where, sym);
}

// What one computation reads from the environment, each variable read once. The values are
// held on R's protection stack by read_inputs, protections of which it counts.
struct Inputs {
  SEXP var[kVarCount];
  SEXP centre = nullptr;  // the optional affine map of the points, both or neither
  SEXP scale = nullptr;
  bool progress = false;
  bool zero_density = false;
  bool exact_means = false;
  bool check_mode = false;  // the set-up's Hessian also checks that the mode is the maximum
  SEXP stages = nullptr;    // the optional second stage and its controls
  SEXP stage_transform = nullptr;
  SEXP stage_share = nullptr;
  SEXP stage_limits = nullptr;
  // The optional negated Hessian at the mode that the front end has already computed
  // (packed, in the library's coordinates): the set-up takes it instead of its own.
  SEXP hessian = nullptr;
  // .marginals asks for the posterior marginals; .quantities (an integer, 0 when absent)
  // says how many of the last additional means are derived quantities, which get them too.
  bool marginals = false;
  int quantities = 0;
  int protections = 0;
};

SEXP hold(Inputs& in, SEXP value) {
  if (value == nullptr) return nullptr;
  ++in.protections;
  return PROTECT(value);
}

int scalar_int(SEXP value, const char* name) {
  if (TYPEOF(value) != INTSXP || XLENGTH(value) != 1)
    Rf_error("VADIVOR: '%s' must be an integer vector of length 1", name);
  return INTEGER(value)[0];
}

// An optional switch: absent is off, else a single TRUE or FALSE.
bool optional_flag(SEXP value, const char* name) {
  if (value == nullptr) return false;
  if ((TYPEOF(value) != LGLSXP && TYPEOF(value) != INTSXP) || XLENGTH(value) != 1)
    Rf_error("VADIVOR: '%s' must be a single logical value", name);
  const int on = TYPEOF(value) == LGLSXP ? LOGICAL(value)[0] : INTEGER(value)[0];
  if (on == NA_INTEGER) Rf_error("VADIVOR: '%s' is NA", name);
  return on != 0;
}

// The mode and the accuracy request enter the arithmetic as they stand: NA there would run
// a whole computation on NaN, and a NaN request would pass every accuracy test.
void check_numbers(const Inputs& in, int n) {
  const double* mu = REAL(in.var[kMu]);
  for (int i = 0; i < n; ++i)
    if (!R_finite(mu[i]))
      Rf_error("VADIVOR: '.mu' (the mode) must be finite, not %s at position %d",
               non_finite_name(mu[i]), i + 1);
  if (ISNAN(REAL(in.var[kRelreq])[0])) Rf_error("VADIVOR: '.relreq' is NA");
}

// The closures see .centre + .scale * x where the library works with x.
void check_point_map(const Inputs& in, int n) {
  if (in.centre == nullptr && in.scale == nullptr) return;
  if (in.centre == nullptr || in.scale == nullptr)
    Rf_error("VADIVOR: '.centre' and '.scale' must be given together");
  const SEXP both[] = {in.centre, in.scale};
  for (SEXP v : both)
    if (TYPEOF(v) != REALSXP || XLENGTH(v) != n)
      Rf_error("VADIVOR: '.centre' and '.scale' must be double vectors of length N = %d", n);
  for (int i = 0; i < n; ++i)
    if (!R_finite(REAL(in.centre)[i]) || !R_finite(REAL(in.scale)[i]) ||
        !(REAL(in.scale)[i] > 0))
      Rf_error("VADIVOR: '.centre' must be finite and '.scale' finite and positive");
}

void check_hessian(const Inputs& in, int n) {
  if (in.hessian == nullptr) return;
  if (TYPEOF(in.hessian) != REALSXP || XLENGTH(in.hessian) != packed_size(n))
    Rf_error("VADIVOR: '.hessian' must be a double vector of length N(N+1)/2 = %d",
             packed_size(n));
  for (R_xlen_t k = 0; k < XLENGTH(in.hessian); ++k)
    if (!R_finite(REAL(in.hessian)[k])) Rf_error("VADIVOR: '.hessian' must be finite");
}

// Everything the fixed tables depend on is checked before the computation starts, since
// they would overflow otherwise.
void check_inputs(const Inputs& in) {
  const int n = scalar_int(in.var[kM], ".m");
  const int mn = scalar_int(in.var[kMn], ".mn");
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
  static constexpr Var kControls[] = {kMaxvls, kNumtrn, kMethod, kPru};
  for (Var c : kControls)
    if (scalar_int(in.var[c], kVariables[c].name) == NA_INTEGER)
      Rf_error("VADIVOR: '%s' is NA", kVariables[c].name);
  check_point_map(in, n);
  check_hessian(in, n);
  for (int i = 0; i < kVarCount; ++i) {
    const Variable& v = kVariables[i];
    SEXP value = in.var[i];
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
  check_numbers(in, n);
}

// Results are written in place, so a vector bound here that is also bound elsewhere (say
// .means and .errors made from one zero vector) would carry the results into the other
// object. Such a binding gets a copy of its own first, and the copy is what is used.
void unshare_variables(SEXP where, Inputs& in) {
  for (int i = 0; i < kVarCount; ++i) {
    if (!MAYBE_SHARED(in.var[i])) continue;
    in.var[i] = hold(in, Rf_duplicate(in.var[i]));
    Rf_defineVar(Rf_install(kVariables[i].name), in.var[i], where);
  }
}

// The marginals' request against the dimension and the additional means it refers to.
void check_marginals(const Inputs& in) {
  const int n = INTEGER(in.var[kM])[0], mn = INTEGER(in.var[kMn])[0];
  if (in.quantities < 0 || in.quantities > mn - n)
    Rf_error("VADIVOR: '.quantities' must be between 0 and .mn - .m = %d, not %d", mn - n,
             in.quantities);
  if (in.quantities > 0 && !in.marginals)
    Rf_error("VADIVOR: derived quantities ('.quantities' > 0) need '.marginals' = TRUE");
  if (in.marginals && n + in.quantities > kMaxMarginalVariables)
    Rf_error("VADIVOR: marginals of at most %d parameters and derived quantities, not %d",
             kMaxMarginalVariables, n + in.quantities);
}

void read_inputs(SEXP where, Inputs& in) {
  if (TYPEOF(where) != ENVSXP) Rf_error("VADIVOR: 'env' must be an environment");
  for (int i = 0; i < kVarCount; ++i)
    in.var[i] = hold(in, look_up(where, kVariables[i].name, true));
  in.centre = hold(in, look_up(where, ".centre", false));
  in.scale = hold(in, look_up(where, ".scale", false));
  in.progress = optional_flag(look_up(where, ".progress", false), ".progress");
  in.zero_density = optional_flag(look_up(where, ".neginf_zero", false), ".neginf_zero");
  in.exact_means = optional_flag(look_up(where, ".exact_means", false), ".exact_means");
  in.check_mode = optional_flag(look_up(where, ".check_mode", false), ".check_mode");
  in.stages = hold(in, look_up(where, ".stages", false));
  in.stage_transform = hold(in, look_up(where, ".stage_transform", false));
  in.stage_share = hold(in, look_up(where, ".stage_share", false));
  in.stage_limits = hold(in, look_up(where, ".stage_limits", false));
  in.hessian = hold(in, look_up(where, ".hessian", false));
  in.marginals = optional_flag(look_up(where, ".marginals", false), ".marginals");
  if (SEXP value = look_up(where, ".quantities", false)) {
    if (TYPEOF(value) != INTSXP || XLENGTH(value) != 1 || INTEGER(value)[0] == NA_INTEGER)
      Rf_error("VADIVOR: '.quantities' must be a single integer");
    in.quantities = INTEGER(value)[0];
  }
  check_inputs(in);
  check_marginals(in);
  unshare_variables(where, in);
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
  const SEXP* var;
  int restar;
};

// The driver under the hard budget: the front end's MAXVLS is the most evaluations made.
SEXP run_driver(void* data) {
  Bound* bound = static_cast<Bound*>(data);
  const SEXP* var = bound->var;
  int restar = bound->restar;
  const int numtrn = INTEGER(var[kNumtrn])[0];
  // As for raduzo_: .numtrn = -1 asks to keep the set-up of the computation continued.
  const driver::SetupRequest setup =
      numtrn == -1 ? driver::SetupRequest::keep_previous : driver::SetupRequest::fresh;
  driver::raduzo(INTEGER(var[kM])[0], REAL(var[kRelreq])[0], INTEGER(var[kMaxvls])[0], restar,
                 INTEGER(var[kMn])[0], REAL(var[kMu]), REAL(var[kCovmod]),
                 INTEGER(var[kPru])[0], numtrn, setup, INTEGER(var[kMethod])[0],
                 REAL(var[kNrmcon])[0], REAL(var[kMeans]), REAL(var[kErrors]),
                 REAL(var[kCovrnc]), INTEGER(var[kInform])[0], driver::BudgetRule::kHard);
  return R_NilValue;
}

// Runs however the computation ends: normally, by an R error or by an interrupt.
void end_computation(void* /*data*/, Rboolean /*jump*/) {
  driver::set_stage_plan(driver::StagePlan{});
  set_point_map(PointMap{});
  set_minus_infinity_is_zero(false);
  set_exact_means(false);
  set_derived_quantities(0);
  unwatch_random_state();
  transform::set_mode_check(false);
  transform::offer_hessian(0, nullptr);
  unbind_evaluations();
  driver::marginal::set_request({});
  progress_end();
  busy = false;
}

// The optional second stage: .stages (1 or 2, absent 1), with .stage_transform, its
// transformation control, and .stage_share, the share of the budget of the first stage.
driver::StagePlan stage_plan(const Inputs& in) {
  driver::StagePlan plan;
  SEXP stages = in.stages;
  if (stages == nullptr) return plan;
  if (TYPEOF(stages) != INTSXP || XLENGTH(stages) != 1 ||
      (INTEGER(stages)[0] != 1 && INTEGER(stages)[0] != 2))
    Rf_error("VADIVOR: '.stages' must be the integer 1 or 2");
  plan.two_stages = INTEGER(stages)[0] == 2;
  SEXP numtrn = in.stage_transform;
  if (numtrn != nullptr) {
    if (TYPEOF(numtrn) != INTSXP || XLENGTH(numtrn) != 1 || INTEGER(numtrn)[0] == NA_INTEGER ||
        INTEGER(numtrn)[0] < 1)
      Rf_error("VADIVOR: '.stage_transform' must be a positive integer");
    plan.numtrn = INTEGER(numtrn)[0];
  }
  SEXP share = in.stage_share;
  if (share != nullptr) {
    if (TYPEOF(share) != REALSXP || XLENGTH(share) != 1 || !(REAL(share)[0] > 0) ||
        !(REAL(share)[0] < 1))
      Rf_error("VADIVOR: '.stage_share' must be a number between 0 and 1");
    plan.first_share = REAL(share)[0];
  }
  // Limits of the shape test; negative ones recentre always.
  SEXP limits = in.stage_limits;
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
// The vectors read are held for the whole call, so that a closure rebinding them cannot free
// what is written.
void run_computation(SEXP log_post, SEXP mn_fns, SEXP environment, int restar) {
  Inputs in;
  read_inputs(environment, in);
  // A continuation continues the stage it ended with.
  const driver::StagePlan plan = restar == 0 ? stage_plan(in) : driver::StagePlan{};
  save_handles(log_post, mn_fns, environment);

  Bound bound{in.var, restar};
  const int bindings = bind_evaluations();
  SEXP cont = PROTECT(R_MakeUnwindCont());
  busy = true;
  if (in.centre != nullptr)
    set_point_map(PointMap{REAL(in.centre), REAL(in.scale), Rf_length(in.centre)});
  set_minus_infinity_is_zero(in.zero_density);
  set_exact_means(in.exact_means);
  set_derived_quantities(in.quantities);
  if (in.hessian != nullptr) transform::offer_hessian(INTEGER(in.var[kM])[0], REAL(in.hessian));
  driver::set_stage_plan(plan);
  transform::set_mode_check(in.check_mode);
  driver::marginal::set_request({in.marginals, in.quantities});
  progress_begin(in.progress, INTEGER(in.var[kMaxvls])[0]);
  R_UnwindProtect(run_driver, &bound, end_computation, nullptr, cont);
  UNPROTECT(in.protections + bindings + 1);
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
  SEXP limits = PROTECT(Rf_allocVector(INTSXP, 4));
  INTEGER(limits)[0] = velquad::kMaxDim;
  INTEGER(limits)[1] = velquad::kMaxFun;
  INTEGER(limits)[2] = velquad::kMarginalGrid;
  INTEGER(limits)[3] = velquad::kMaxMarginalVariables;
  velquad::host::set_names(limits,
                           {"max_dim", "max_fun", "marginal_grid", "max_marginal_variables"});
  UNPROTECT(1);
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
  SEXP out = PROTECT(velquad::host::named_list(
      {"recentred", "constant", "error", "evaluations", "centre", "shift", "spread"}));
  SET_VECTOR_ELT(out, 5, Rf_ScalarReal(first.shift));
  SET_VECTOR_ELT(out, 6, Rf_ScalarReal(first.spread));
  SET_VECTOR_ELT(out, 0, Rf_ScalarLogical(first.recentred));
  SET_VECTOR_ELT(out, 1, Rf_ScalarReal(first.constant));
  SET_VECTOR_ELT(out, 2, Rf_ScalarReal(first.error));
  SET_VECTOR_ELT(out, 3, Rf_ScalarInteger(first.neval));
  SEXP centre = Rf_allocVector(REALSXP, dim);
  SET_VECTOR_ELT(out, 4, centre);
  for (int i = 0; i < dim; ++i) REAL(centre)[i] = first.centre[i];
  UNPROTECT(1);
  return out;
}

// Lets the R front end refuse an unavailable method before any set-up.
extern "C" SEXP velquad_method_available(SEXP method) {
  const int code = Rf_asInteger(method);
  return Rf_ScalarLogical(code != NA_INTEGER && velquad::driver::method_available(code));
}
