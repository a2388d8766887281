/* The floor of the overhead benchmark: what any host binding must do per evaluation. For
 * each point it writes the coordinates into .par in place and evaluates the call in env,
 * taking the value as a double, exactly as often as the computation evaluated. */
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
