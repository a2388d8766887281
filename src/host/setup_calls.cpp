// The set-up's finite differences for the R front end, which evaluates their points itself
// (a block at a time where the log posterior is vectorised) before the library runs: the
// same stencil and arithmetic as the library's own Hessian, with the front end's steps.
#include <R.h>
#include <Rinternals.h>

#include "common/types.hpp"
#include "host/r_values.hpp"
#include "transform/modcov.hpp"
#include "velquad.h"

namespace {

constexpr int kMaxPoints = 4 * velquad::kMaxDim * velquad::kMaxDim;

// x and h: double vectors of one length from 1 to the library's limit, h positive.
int checked_dimension(SEXP x, SEXP h) {
  const int n = Rf_length(x);
  if (TYPEOF(x) != REALSXP || TYPEOF(h) != REALSXP || n < 1 || n > velquad::kMaxDim ||
      Rf_length(h) != n)
    Rf_error("velquad: the mode and the steps must be double vectors of one length, 1 to %d",
             velquad::kMaxDim);
  for (int i = 0; i < n; ++i)
    if (!R_finite(REAL(x)[i]) || !R_finite(REAL(h)[i]) || !(REAL(h)[i] > 0))
      Rf_error("velquad: the mode must be finite and the steps finite and positive");
  return n;
}

}  // namespace

// The points of the differences at x with steps h, one per row, with the attribute "moved":
// for each row the variables it moves (1-based; 0 for none), in a matrix of two columns.
extern "C" SEXP velquad_hessian_points(SEXP x, SEXP h) {
  const int n = checked_dimension(x, h);
  static double points[kMaxPoints * velquad::kMaxDim];
  static int moved[2 * kMaxPoints];
  const int count = velquad::transform::hessian_points(n, REAL(x), REAL(h), points, moved);
  SEXP out = PROTECT(Rf_allocMatrix(REALSXP, count, n));
  SEXP which = PROTECT(Rf_allocMatrix(INTSXP, count, 2));
  for (int k = 0; k < count; ++k) {
    for (int i = 0; i < n; ++i) REAL(out)[k + (R_xlen_t)i * count] = points[k * n + i];
    INTEGER(which)[k] = moved[2 * k] + 1;
    INTEGER(which)[k + count] = moved[2 * k + 1] + 1;
  }
  Rf_setAttrib(out, Rf_install("moved"), which);
  UNPROTECT(2);
  return out;
}

// The negated Hessian (a full symmetric matrix), the gradient and, per variable, the factor by
// which its second difference changed when the step was halved where that means a kink (NA
// where smooth), from the values at the points of velquad_hessian_points and f0 at x.
extern "C" SEXP velquad_hessian_from_values(SEXP h, SEXP f0, SEXP values) {
  const int n = Rf_length(h);
  if (TYPEOF(h) != REALSXP || n < 1 || n > velquad::kMaxDim || TYPEOF(values) != REALSXP ||
      Rf_length(values) != 4 * n * n)
    Rf_error("velquad: the values must be a double vector of 4 n^2 values for n steps");
  double packed[velquad::kMaxPacked], gradient[velquad::kMaxDim];
  velquad::transform::hessian_from_values(n, REAL(h), Rf_asReal(f0), REAL(values), packed,
                                          gradient);
  const velquad::transform::HessianCheck check = velquad::transform::last_hessian_check();
  SEXP hessian = PROTECT(Rf_allocMatrix(REALSXP, n, n));
  SEXP grad = PROTECT(Rf_allocVector(REALSXP, n));
  SEXP change = PROTECT(Rf_allocVector(REALSXP, n));
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= i; ++j) {
      const double v = packed[velquad::packed_at(i, j)];
      REAL(hessian)[(i - 1) + (R_xlen_t)(j - 1) * n] = v;
      REAL(hessian)[(j - 1) + (R_xlen_t)(i - 1) * n] = v;
    }
    REAL(grad)[i - 1] = gradient[i - 1];
    REAL(change)[i - 1] = check.rough[i - 1] ? check.change[i - 1] : NA_REAL;
  }
  SEXP out = PROTECT(velquad::host::named_list({"hessian", "gradient", "change"}));
  SET_VECTOR_ELT(out, 0, hessian);
  SET_VECTOR_ELT(out, 1, grad);
  SET_VECTOR_ELT(out, 2, change);
  UNPROTECT(4);
  return out;
}

namespace {

// The rows still to evaluate, and where the values go. Plain data: an error in a row leaves
// the frames of the loop by R's longjmp.
struct LogRows {
  SEXP call, env, x, names, values;
  int rows, n;
  int next;  // 0-based row
};

// as.double(v)[1L], without a call of R for the plain numbers a log posterior returns.
double first_as_double(SEXP v) {
  if (!OBJECT(v) && XLENGTH(v) >= 1) {
    if (TYPEOF(v) == REALSXP) return REAL(v)[0];
    if (TYPEOF(v) == INTSXP || TYPEOF(v) == LGLSXP) {
      const int i = TYPEOF(v) == INTSXP ? INTEGER(v)[0] : LOGICAL(v)[0];
      return i == NA_INTEGER ? NA_REAL : i;
    }
  }
  SEXP call = PROTECT(Rf_lang2(Rf_install("as.double"), v));
  const SEXP d = PROTECT(Rf_eval(call, R_BaseEnv));
  const double value = XLENGTH(d) >= 1 ? REAL(d)[0] : NA_REAL;
  UNPROTECT(2);
  return value;
}

SEXP evaluate_rows(void* data) {
  LogRows& r = *static_cast<LogRows*>(data);
  SEXP par_symbol = Rf_install(".par");
  for (; r.next < r.rows; ++r.next) {
    // A vector of its own for every row, as x[k, ] would be.
    SEXP par = PROTECT(Rf_allocVector(REALSXP, r.n));
    for (int i = 0; i < r.n; ++i) REAL(par)[i] = REAL(r.x)[r.next + (R_xlen_t)i * r.rows];
    if (r.names != R_NilValue) Rf_setAttrib(par, R_NamesSymbol, r.names);
    Rf_defineVar(par_symbol, par, r.env);
    UNPROTECT(1);
    REAL(r.values)[r.next] = first_as_double(PROTECT(Rf_eval(r.call, r.env)));
    UNPROTECT(1);
  }
  return R_NilValue;
}

// A row that failed keeps its NaN; the loop goes on after it.
SEXP skip_row(SEXP /*condition*/, void* data) {
  ++static_cast<LogRows*>(data)->next;
  return R_NilValue;
}

}  // namespace

extern "C" SEXP velquad_log_rows(SEXP call, SEXP env, SEXP x) {
  SEXP dim = Rf_getAttrib(x, R_DimSymbol);
  if (TYPEOF(x) != REALSXP || TYPEOF(dim) != INTSXP || XLENGTH(dim) != 2 ||
      TYPEOF(env) != ENVSXP)
    Rf_error("velquad: the points must be a double matrix and the environment an environment");
  SEXP dimnames = Rf_getAttrib(x, R_DimNamesSymbol);
  if (dimnames != R_NilValue && VECTOR_ELT(dimnames, 0) != R_NilValue)
    Rf_error("velquad: the points must have no row names");
  LogRows r{call, env, x, dimnames == R_NilValue ? R_NilValue : VECTOR_ELT(dimnames, 1),
            R_NilValue, INTEGER(dim)[0], INTEGER(dim)[1], 0};
  r.values = PROTECT(Rf_allocVector(REALSXP, r.rows));
  for (int k = 0; k < r.rows; ++k) REAL(r.values)[k] = R_NaN;
  while (r.next < r.rows) R_tryCatchError(evaluate_rows, &r, skip_row, &r);
  UNPROTECT(1);
  return r.values;
}
