/* The floors of the overhead benchmark: what any host binding must do per evaluation.
 *
 * velquad_floor: for each point it writes the coordinates into .par in place and evaluates
 * the call in env, taking the value as a double, exactly as often as the computation
 * evaluated.
 *
 * velquad_floor_block: for each block size it fills a matrix of that many rows made
 * beforehand (mats[[size]]), binds it as .pars in env and evaluates the vectorised call,
 * reading every value as a double. */
#include <R.h>
#include <Rinternals.h>

SEXP velquad_floor(SEXP call, SEXP env, SEXP points, SEXP count) {
  SEXP par = Rf_findVarInFrame(env, Rf_install(".par"));
  const int n = Rf_length(par);
  const int m = Rf_asInteger(count);
  const int stored = Rf_length(points) / n;
  const double* p = REAL(points);
  double sum = 0;
  for (int k = 0; k < m; ++k) {
    const double* x = p + (k % stored) * n;
    double* target = REAL(par);
    for (int i = 0; i < n; ++i) target[i] = x[i];
    sum += Rf_asReal(Rf_eval(call, env));
  }
  return Rf_ScalarReal(sum);
}

SEXP velquad_floor_block(SEXP call, SEXP env, SEXP points, SEXP sizes, SEXP mats) {
  SEXP pars = Rf_install(".pars");
  const int blocks = Rf_length(sizes);
  const int stored = Rf_length(points);
  const double* p = REAL(points);
  double sum = 0;
  int at = 0;
  for (int b = 0; b < blocks; ++b) {
    SEXP m = VECTOR_ELT(mats, INTEGER(sizes)[b] - 1);
    const int len = Rf_length(m);
    double* target = REAL(m);
    for (int i = 0; i < len; ++i) {
      target[i] = p[at];
      at = at + 1 == stored ? 0 : at + 1;
    }
    Rf_defineVar(pars, m, env);
    SEXP value = PROTECT(Rf_eval(call, env));
    const double* v = REAL(value);
    for (int k = 0; k < Rf_length(value); ++k) sum += v[k];
    UNPROTECT(1);
  }
  return Rf_ScalarReal(sum);
}
