// Registration slots and evaluation of the user's closures in the saved environment.
#include "host/bridge.hpp"

#include <R.h>
#include <Rinternals.h>

#include "host/handles.hpp"
#include "host/progress.hpp"

// The handles saved by the host entry, exported as data for direct callers.
extern "C" {
SEXP env = nullptr;
SEXP logPost = nullptr;
SEXP mnFns = nullptr;
}

namespace velquad::host {
namespace {

struct Registration {
  LogDensity log_posterior = nullptr;
  MeanFunctions mean_functions = nullptr;
  // The room of the additional means (.mn - .m) in the environment of the set-up that
  // registered the routines; nullptr when there was none.
  SEXP room_env = nullptr;
  int room = 0;
};
Registration slots;

// Symbols live for the whole session, so installing them once is safe.
SEXP symbol(SEXP& cache, const char* name) {
  if (cache == nullptr) cache = Rf_install(name);
  return cache;
}
SEXP sym_m = nullptr, sym_mn = nullptr, sym_par = nullptr;

// N is read afresh at every evaluation, and the points it is copied from hold kMaxDim
// coordinates: a closure that rebinds .m must not make the copy read past them.
int dimension(SEXP m) {
  const int n = Rf_asInteger(m);
  if (n == NA_INTEGER || n > kMaxDim)
    Rf_error("'.m' must be a number of parameters of at most %d in the environment", kMaxDim);
  return n;
}

SEXP lookup(SEXP& cache, const char* name) {
  if (env == nullptr) Rf_error("velquad: no environment saved; call VADIVOR first");
  return Rf_findVarInFrame(env, symbol(cache, name));
}

PointMap point_map;

// Writes x into .par in place, through the host's affine map when one is set. .par is
// checked on every use because a closure could rebind it, and writing past its end would
// corrupt R's heap.
void write_point(SEXP par, const double* x, int n) {
  if (TYPEOF(par) != REALSXP || XLENGTH(par) < n)
    Rf_error("'.par' must be a double vector of length %d in the environment", n);
  map_point(x, n, REAL(par));
}

// The log posterior's value: the first element of a numeric result. Anything else (NULL, a
// string, a list, an empty vector) is refused by name rather than read as NA or parsed.
double log_posterior_value(SEXP value) {
  const int type = TYPEOF(value);
  if (type == NILSXP) Rf_error("the log posterior must return a number, not NULL");
  if (type != REALSXP && type != INTSXP && type != LGLSXP)
    Rf_error("the log posterior must return a number, not a %s", Rf_type2char(type));
  if (XLENGTH(value) < 1)
    Rf_error("the log posterior must return a number, not an empty %s vector",
             Rf_type2char(type));
  return Rf_asReal(value);
}

}  // namespace

void set_point_map(const PointMap& map) { point_map = map; }

namespace {
bool minus_infinity_is_zero = false;
}

void set_minus_infinity_is_zero(bool on) { minus_infinity_is_zero = on; }

bool minus_infinity_allowed() { return minus_infinity_is_zero; }

double checked_log_density(double v) {
  if (R_finite(v)) return v;
  if (minus_infinity_is_zero && v == R_NegInf) return kZeroDensityLog;
  Rf_error("non-finite function value from user function");
  return v;
}

void map_point(const double* x, int n, double* out) {
  if (point_map.centre == nullptr) {
    for (int i = 0; i < n; ++i) out[i] = x[i];
  } else {
    if (n > point_map.n) Rf_error("'.m' is larger than the length of '.centre' and '.scale'");
    for (int i = 0; i < n; ++i) out[i] = point_map.centre[i] + point_map.scale[i] * x[i];
  }
}

// The moment vector was sized when the computation was set up; a closure that rebinds .mn
// or .m since must not make the bridge write past that room.
void check_mean_room(int wanted) {
  if (env != nullptr && env == slots.room_env && wanted > slots.room)
    Rf_error("'.mn' and '.m' must not change during the computation: there is room for %d "
             "additional means, not %d",
             slots.room, wanted);
}

}  // namespace velquad::host

using velquad::host::slots;

extern "C" {

void bzlpnt_(velquad::LogDensity logpst, velquad::MeanFunctions meanfn) {
  slots.log_posterior = logpst;
  slots.mean_functions = meanfn;
  slots.room_env = nullptr;
  if (env == nullptr) return;
  SEXP m = Rf_findVarInFrame(env, Rf_install(".m"));
  SEXP mn = Rf_findVarInFrame(env, Rf_install(".mn"));
  if (TYPEOF(m) != INTSXP || TYPEOF(mn) != INTSXP || XLENGTH(m) < 1 || XLENGTH(mn) < 1) return;
  slots.room_env = env;
  slots.room = INTEGER(mn)[0] - INTEGER(m)[0];
}

double bzlpst_(const double* x) {
  if (slots.log_posterior == nullptr) Rf_error("velquad: no log posterior registered");
  return slots.log_posterior(x);
}

double usrfnc_(const double* x) { return bzlpst_(x); }

void meansb_(const double* x, double* f) {
  if (slots.mean_functions == nullptr) Rf_error("velquad: no mean functions registered");
  slots.mean_functions(x, f);
}

double usrlgpc_(const double* x) {
  using namespace velquad::host;
  SEXP m = PROTECT(lookup(sym_m, ".m"));
  int n = dimension(m);
  SEXP par = PROTECT(lookup(sym_par, ".par"));
  write_point(par, x, n);
  double value = log_posterior_value(Rf_eval(logPost, env));
  if (!R_finite(value)) value = checked_log_density(value);
  UNPROTECT(2);
  progress_tick(1);
  return value;
}

double usrlgp_(const double* x) { return usrlgpc_(x); }

void usrmnsc_(const double* x, double* f) {
  using namespace velquad::host;
  SEXP m = PROTECT(lookup(sym_m, ".m"));
  int n = dimension(m);
  SEXP par = PROTECT(lookup(sym_par, ".par"));
  if (n < 1) {
    Rf_eval(mnFns, env);
    UNPROTECT(2);
    return;
  }
  SEXP mn_var = PROTECT(lookup(sym_mn, ".mn"));
  int wanted = Rf_asInteger(mn_var) - n;  // room the moment vector has for them
  velquad::host::check_mean_room(wanted);
  write_point(par, x, n);
  SEXP result = PROTECT(Rf_eval(mnFns, env));
  if (wanted > 0) {
    int type = TYPEOF(result);
    if (type != REALSXP && type != INTSXP && type != LGLSXP)
      Rf_error("the mean functions must return a numeric vector of length %d, not a %s vector",
               wanted, Rf_type2char(type));
    if (XLENGTH(result) < wanted)
      Rf_error("the mean functions must return %d values, but returned %d", wanted,
               (int)XLENGTH(result));
    if (type == REALSXP) {
      const double* r = REAL(result);
      for (int k = 0; k < wanted; ++k) f[k] = r[k];
    } else {
      const int* r = type == INTSXP ? INTEGER(result) : LOGICAL(result);
      for (int k = 0; k < wanted; ++k) f[k] = r[k] == NA_INTEGER ? NA_REAL : double(r[k]);
    }
  }
  UNPROTECT(4);
}

void usrmns_(const double* x, double* f) { usrmnsc_(x, f); }

}  // extern "C"
