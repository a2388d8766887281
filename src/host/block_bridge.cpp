// Vectorised evaluation of the user's functions. When the environment holds the calls
// .lpblock (and .mnblock), a block of points is written into the matrix .pars, one point per
// row, and the call is evaluated once for the whole block; otherwise every point goes through
// the registered one-point routines, exactly as a single evaluation would.
#include <R.h>
#include <Rinternals.h>

#include "common/block.hpp"
#include "common/host_block.hpp"
#include "host/bridge.hpp"
#include "host/handles.hpp"
#include "host/progress.hpp"

namespace velquad::host {
namespace {

SEXP sym_pars = nullptr, sym_lpblock = nullptr, sym_mnblock = nullptr, sym_mn = nullptr;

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
// allocate nothing. The columns are named after the parameters when .pars is made.
struct MatrixCache {
  SEXP list = nullptr;  // preserved VECSXP of kMaxBlock + 1 slots
  int n = 0;
};
MatrixCache matrices;

SEXP block_matrix(int n, int count) {
  if (matrices.list == nullptr || matrices.n != n) {
    if (matrices.list != nullptr) R_ReleaseObject(matrices.list);
    matrices.list = Rf_allocVector(VECSXP, kMaxBlock + 1);
    R_PreserveObject(matrices.list);
    matrices.n = n;
  }
  SEXP m = VECTOR_ELT(matrices.list, count);
  if (m == R_NilValue) {
    m = PROTECT(Rf_allocMatrix(REALSXP, count, n));
    SEXP names = Rf_getAttrib(Rf_findVarInFrame(env, Rf_install(".par")), R_NamesSymbol);
    if (names != R_NilValue) {
      SEXP dimnames = PROTECT(Rf_allocVector(VECSXP, 2));
      SET_VECTOR_ELT(dimnames, 1, names);
      Rf_setAttrib(m, R_DimNamesSymbol, dimnames);
      UNPROTECT(1);
    }
    SET_VECTOR_ELT(matrices.list, count, m);
    UNPROTECT(1);
  }
  return m;
}

// Element at of a numeric result as a double; integer and logical NA become NA_real_.
double number_at(SEXP result, R_xlen_t at) {
  if (TYPEOF(result) == REALSXP) return REAL(result)[at];
  const int v = TYPEOF(result) == INTSXP ? INTEGER(result)[at] : LOGICAL(result)[at];
  return v == NA_INTEGER ? NA_REAL : double(v);
}

// Writes the block into .pars (row k = point k), through the host's map of points as .par
// gets them, and binds it in the environment.
void bind_block(int n, int count, const double* y) {
  SEXP m = block_matrix(n, count);
  double* p = REAL(m);
  double mapped[kMaxDim];
  for (int k = 0; k < count; ++k) {
    map_point(y + k * n, n, mapped);
    for (int i = 0; i < n; ++i) p[k + i * count] = mapped[i];
  }
  Rf_defineVar(symbol(sym_pars, ".pars"), m, env);
}

}  // namespace

void log_posterior_block(int n, int count, const double* y, double* lp) {
  SEXP call = block_call(sym_lpblock, ".lpblock");
  if (call == nullptr) {
    for (int k = 0; k < count; ++k) lp[k] = bzlpst_(y + k * n);
    return;
  }
  bind_block(n, count, y);
  SEXP result = PROTECT(Rf_eval(call, env));
  const int type = TYPEOF(result);
  if ((type != REALSXP && type != INTSXP && type != LGLSXP) || XLENGTH(result) != count)
    Rf_error("the vectorised log posterior must return a numeric vector of one value per "
             "row (%d), not a %s vector of length %d",
             count, Rf_type2char(type), (int)XLENGTH(result));
  for (int k = 0; k < count; ++k) {
    const double v = number_at(result, k);
    lp[k] = R_finite(v) ? v : checked_log_density(v);
  }
  UNPROTECT(1);
  progress_tick(count);
}

void mean_functions_block(int n, int count, const double* y, double* const* out) {
  SEXP call = block_call(sym_mnblock, ".mnblock");
  if (call == nullptr) {
    for (int k = 0; k < count; ++k) meansb_(y + k * n, out[k]);
    return;
  }
  const int nextra = Rf_asInteger(Rf_findVarInFrame(env, symbol(sym_mn, ".mn"))) - n;
  if (nextra < 1) return;
  bind_block(n, count, y);
  SEXP result = PROTECT(Rf_eval(call, env));
  const int type = TYPEOF(result);
  if ((type != REALSXP && type != INTSXP && type != LGLSXP) ||
      XLENGTH(result) != (R_xlen_t)count * nextra)
    Rf_error("the vectorised mean functions must return a matrix of %d rows and %d columns",
             count, nextra);
  // Column-major: value j of point k is at k + j * count.
  for (int k = 0; k < count; ++k)
    for (int j = 0; j < nextra; ++j) out[k][j] = number_at(result, k + (R_xlen_t)j * count);
  UNPROTECT(1);
}

}  // namespace velquad::host
