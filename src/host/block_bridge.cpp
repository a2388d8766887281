// Vectorised evaluation of the user's functions. When the environment holds the calls
// .lpblock (and .mnblock), a block of points is written into the matrix .pars, one point per
// row, and the call is evaluated once for the whole block; otherwise every point goes through
// the registered one-point routines, exactly as a single evaluation would. While a block's
// call runs, .inblock holds it, so that an R handler meeting an error knows the block is in
// .pars and can find the point that fails. A block call may hand the block back, to be
// evaluated one point at a time, by returning the environment bound as .onepoint (parallel
// evaluation does so with a block not worth sharing out); the seconds that took and the
// number of points are left in it, as "log" or "mean", for the parallel evaluation's
// choices.
#include <R.h>
#include <Rinternals.h>

#include <chrono>
#include <cmath>

#include "common/block.hpp"
#include "common/host_block.hpp"
#include "host/bridge.hpp"
#include "host/handles.hpp"
#include "host/point_text.hpp"
#include "host/progress.hpp"

namespace velquad::host {
namespace {

SEXP sym_pars = nullptr, sym_lpblock = nullptr, sym_mnblock = nullptr, sym_inblock = nullptr,
     sym_parkrng = nullptr, sym_lpsetup = nullptr, sym_onepoint = nullptr, sym_log = nullptr,
     sym_mean = nullptr;

SEXP symbol(SEXP& cache, const char* name) {
  if (cache == nullptr) cache = Rf_install(name);
  return cache;
}

// The vectorised call bound in the environment, or nullptr for point-by-point evaluation.
SEXP block_call(SEXP& cache, const char* name) {
  if (env == nullptr) return nullptr;
  SEXP call = Rf_findVarInFrame(env, symbol(cache, name));
  return TYPEOF(call) == LANGSXP ? call : nullptr;
}

// Matrices of each row count, made once and kept, so that blocks of the usual sizes
// allocate nothing. The columns are named after the parameters (the names of .par), and a
// computation with other names starts a new set. A matrix is written in place only while
// nobody but this cache holds it (.pars is unbound between blocks): one that a user's
// function kept is left to it, and the cache makes a new one.
struct MatrixCache {
  SEXP list = nullptr;  // preserved VECSXP of kMaxBlock + 1 slots, then the names
  int n = 0;
};
MatrixCache matrices;

SEXP block_matrix(int n, int count) {
  SEXP par = PROTECT(evaluation_par());
  SEXP names = PROTECT(Rf_getAttrib(par, R_NamesSymbol));
  if (matrices.list == nullptr || matrices.n != n ||
      !R_compute_identical(VECTOR_ELT(matrices.list, kMaxBlock + 1), names, 0)) {
    if (matrices.list != nullptr) R_ReleaseObject(matrices.list);
    matrices.list = Rf_allocVector(VECSXP, kMaxBlock + 2);
    R_PreserveObject(matrices.list);
    SET_VECTOR_ELT(matrices.list, kMaxBlock + 1, names);
    matrices.n = n;
  }
  SEXP m = VECTOR_ELT(matrices.list, count);
  if (m == R_NilValue || MAYBE_SHARED(m)) {
    m = PROTECT(Rf_allocMatrix(REALSXP, count, n));
    if (names != R_NilValue) {
      SEXP dimnames = PROTECT(Rf_allocVector(VECSXP, 2));
      SET_VECTOR_ELT(dimnames, 1, names);
      Rf_setAttrib(m, R_DimNamesSymbol, dimnames);
      UNPROTECT(1);
    }
    SET_VECTOR_ELT(matrices.list, count, m);
    UNPROTECT(1);
  }
  UNPROTECT(2);
  return m;
}

// Element at of a numeric result as a double; integer and logical NA become NA_real_.
double number_at(SEXP result, R_xlen_t at) {
  if (TYPEOF(result) == REALSXP) return REAL(result)[at];
  const int v = TYPEOF(result) == INTSXP ? INTEGER(result)[at] : LOGICAL(result)[at];
  return v == NA_INTEGER ? NA_REAL : double(v);
}

// Writes the block into a matrix (row k = point k), through the host's map of points as
// .par gets them, binds it as .pars in the environment and returns it. From the map's lanes
// when given, whose groups of points fill the columns in runs.
SEXP bind_block(int n, int count, const double* y, const double* lanes = nullptr) {
  SEXP m = block_matrix(n, count);
  double* p = REAL(m);
  if (lanes != nullptr) {
    map_lanes_to_columns(lanes, n, count, p);
  } else {
    double mapped[kMaxDim];
    for (int k = 0; k < count; ++k) {
      map_point(y + k * n, n, mapped);
      for (int i = 0; i < n; ++i) p[k + i * count] = mapped[i];
    }
  }
  Rf_defineVar(symbol(sym_pars, ".pars"), m, env);
  return m;
}

// Evaluates a block's call with .inblock bound to it for the time of the call. With
// .parkrng TRUE (parallel evaluation, whose machinery may reload R's generator) the
// generator's state is parked in .Random.seed for the call and compared after it; otherwise
// the bridge's check after each user call applies.
SEXP evaluate_block(SEXP call, bool may_park = true) {
  const bool park = may_park &&
      Rf_asLogical(Rf_findVarInFrame(env, symbol(sym_parkrng, ".parkrng"))) == TRUE;
  if (park) park_random_state();
  SEXP inblock = symbol(sym_inblock, ".inblock");
  Rf_defineVar(inblock, call, env);
  SEXP result = PROTECT(Rf_eval(call, env));
  Rf_defineVar(inblock, R_NilValue, env);
  Rf_defineVar(symbol(sym_pars, ".pars"), R_NilValue, env);
  if (!park)
    check_random_state();
  else if (!random_state_kept())
    Rf_error("the log posterior and mean functions must not draw random numbers: a draw "
             "during the integration disturbs the integration's own random stream");
  UNPROTECT(1);
  return result;
}

// Whether a block call's result hands the block back for one-point evaluation.
bool handed_back(SEXP result) {
  return TYPEOF(result) == ENVSXP &&
         result == Rf_findVarInFrame(env, symbol(sym_onepoint, ".onepoint"));
}

using Clock = std::chrono::steady_clock;

// Leaves c(seconds, points) of a block handed back in the environment handed back.
void record_time(SEXP marker, SEXP name, Clock::time_point start, int count) {
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  SEXP took = PROTECT(Rf_allocVector(REALSXP, 2));
  REAL(took)[0] = seconds;
  REAL(took)[1] = count;
  Rf_defineVar(name, took, marker);
  UNPROTECT(1);
}

// Evaluates a block handed back one point at a time, by evaluate(), with the block in .pars
// and its call in .inblock meanwhile, so that an error is reported for its point as an
// error in the block's call would be. An error leaves them bound, as in the block's call.
template <typename Evaluate>
void one_point_block(SEXP call, SEXP m, Evaluate evaluate) {
  Rf_defineVar(symbol(sym_pars, ".pars"), m, env);
  Rf_defineVar(symbol(sym_inblock, ".inblock"), call, env);
  evaluate();
  Rf_defineVar(symbol(sym_inblock, ".inblock"), R_NilValue, env);
  Rf_defineVar(symbol(sym_pars, ".pars"), R_NilValue, env);
}

// Point k of the block m (count rows), as the user's function saw it, named after the
// columns.
const PointText& row_text(SEXP m, int n, int count, int k) {
  static PointText text;
  SEXP names = Rf_getAttrib(m, R_DimNamesSymbol);
  if (names != R_NilValue) names = VECTOR_ELT(names, 1);
  format_point(text, REAL(m) + k, n, count, names);
  return text;
}

// A non-finite value names its point, to full precision so that the point can be
// evaluated again.
[[noreturn]] void non_finite_at(SEXP m, int n, int count, int k, double value) {
  Rf_error("non-finite function value from user function (%s) at the point %s, row %d of "
           "a block of %d",
           non_finite_name(value), row_text(m, n, count, k).text, k + 1, count);
}

}  // namespace

namespace {

// The log posterior of a block by the block call, or point by point where there is none;
// may_park as for evaluate_block.
void log_posterior_block_by(SEXP call, bool may_park, LogDensity one_point, int n, int count,
                            const double* y, double* lp, const double* lanes) {
  if (call == nullptr) {
    for (int k = 0; k < count; ++k) lp[k] = one_point(y + k * n);
    return;
  }
  SEXP m = PROTECT(bind_block(n, count, y, lanes));
  SEXP result = PROTECT(evaluate_block(call, may_park));
  if (handed_back(result)) {
    one_point_block(call, m, [&] {
      const Clock::time_point start = Clock::now();
      for (int k = 0; k < count; ++k) lp[k] = one_point(y + k * n);
      record_time(result, symbol(sym_log, "log"), start, count);
    });
    UNPROTECT(2);
    return;
  }
  const int type = TYPEOF(result);
  if ((type != REALSXP && type != INTSXP && type != LGLSXP) || XLENGTH(result) != count)
    Rf_error("the vectorised log posterior must return a numeric vector of one value per "
             "row (%d), not a %s vector of length %d",
             count, Rf_type2char(type), (int)Rf_xlength(result));  // NULL has length 0
  const double* real = type == REALSXP ? REAL(result) : nullptr;
  for (int k = 0; k < count; ++k) {
    double v = real != nullptr ? real[k] : number_at(result, k);
    if (!std::isfinite(v)) {
      if (!(v == R_NegInf && minus_infinity_allowed())) non_finite_at(m, n, count, k, v);
      v = checked_log_density(v);
    }
    lp[k] = v;
  }
  UNPROTECT(2);
  progress_tick(count);
}

void log_posterior_block_or(LogDensity one_point, int n, int count, const double* y,
                            double* lp, const double* lanes) {
  log_posterior_block_by(block_call(sym_lpblock, ".lpblock"), true, one_point, n, count, y, lp,
                         lanes);
}

}  // namespace

void log_posterior_block(int n, int count, const double* y, double* lp, const double* lanes) {
  log_posterior_block_or(bzlpst_, n, count, y, lp, lanes);
}

// The set-up runs before the integration opens R's random stream, where parking the
// generator for a parallel block would save a state not yet loaded: parallel blocks (.parkrng)
// are left to the integration, and the set-up evaluates its blocks here, by the vectorised
// function's own serial call (.lpsetup) where there is one, else one point at a time.
void setup_log_posterior_block(int n, int count, const double* y, double* lp) {
  if (env != nullptr &&
      Rf_asLogical(Rf_findVarInFrame(env, symbol(sym_parkrng, ".parkrng"))) == TRUE) {
    log_posterior_block_by(block_call(sym_lpsetup, ".lpsetup"), false, usrlgp_, n, count, y,
                           lp, nullptr);
    return;
  }
  log_posterior_block_or(usrlgp_, n, count, y, lp, nullptr);
}

void mean_functions_block(int n, int count, const double* y, double* const* out) {
  SEXP call = block_call(sym_mnblock, ".mnblock");
  if (call == nullptr) {
    for (int k = 0; k < count; ++k) meansb_(y + k * n, out[k]);
    return;
  }
  const int mn = Rf_asInteger(evaluation_mn());
  if (mn == NA_INTEGER) Rf_error("'.mn' must be a number of means in the environment");
  const int nextra = mn - n;
  if (nextra < 1) return;
  check_mean_room(nextra);
  SEXP m = PROTECT(bind_block(n, count, y));
  SEXP result = PROTECT(evaluate_block(call));
  if (handed_back(result)) {
    one_point_block(call, m, [&] {
      const Clock::time_point start = Clock::now();
      for (int k = 0; k < count; ++k) meansb_(y + k * n, out[k]);
      record_time(result, symbol(sym_mean, "mean"), start, count);
    });
    UNPROTECT(2);
    return;
  }
  const int type = TYPEOF(result);
  if ((type != REALSXP && type != INTSXP && type != LGLSXP) ||
      XLENGTH(result) != (R_xlen_t)count * nextra)
    Rf_error("the vectorised mean functions must return a matrix of %d rows and %d columns",
             count, nextra);
  // Column-major: value j of point k is at k + j * count. A non-finite value is refused
  // as the one-point bridge refuses it.
  const double* real = type == REALSXP ? REAL(result) : nullptr;
  for (int k = 0; k < count; ++k)
    for (int j = 0; j < nextra; ++j) {
      const R_xlen_t at = k + (R_xlen_t)j * count;
      const double v = real != nullptr ? real[at] : number_at(result, at);
      if (!std::isfinite(v)) {
        const ValueSource source = value_source(j, nextra);
        Rf_error("the %s returned %s as %s %d of %d at the point %s, row %d of a block of %d: "
                 "they must return finite numbers",
                 source.function, non_finite_name(v), source.noun, source.index, source.count,
                 row_text(m, n, count, k).text, k + 1, count);
      }
      out[k][j] = v;
    }
  UNPROTECT(2);
}

}  // namespace velquad::host
