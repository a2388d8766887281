// What the front end reads after a computation to judge its errors: the transformations the
// set-up chose and the weight diagnostics of the sampling methods.
#include <R.h>
#include <Rinternals.h>

#include "common/types.hpp"
#include "common/weight_tail.hpp"
#include "driver/integrand.hpp"

// list(types, deltas, weights): the 2N transformation codes and delta scale factors (lower
// then upper tail of each variable) and c(count, effective size, Pareto k, largest share),
// the count 0 when the method averaged no weighted samples.
extern "C" SEXP velquad_diagnostics(SEXP dimension) {
  const int n = Rf_asInteger(dimension);
  if (n == NA_INTEGER || n < 1 || n > velquad::kMaxDim)
    Rf_error("velquad_diagnostics: the dimension must be between 1 and %d", velquad::kMaxDim);
  const velquad::driver::IntegrandSetup& setup = velquad::driver::integrand_setup();
  velquad::WeightTail& tail = velquad::sample_weights();
  SEXP out = PROTECT(Rf_allocVector(VECSXP, 3));
  SEXP types = Rf_allocVector(INTSXP, 2 * n);
  SET_VECTOR_ELT(out, 0, types);
  SEXP deltas = Rf_allocVector(REALSXP, 2 * n);
  SET_VECTOR_ELT(out, 1, deltas);
  for (int i = 0; i < 2 * n; ++i) {
    INTEGER(types)[i] = setup.types[i];
    REAL(deltas)[i] = setup.deltas[i];
  }
  SEXP weights = Rf_allocVector(REALSXP, 4);
  SET_VECTOR_ELT(out, 2, weights);
  const double k = velquad::pareto_shape(tail);
  double largest = 0;
  for (int i = 0; i < tail.kept; ++i)
    if (tail.heap[i] > largest) largest = tail.heap[i];
  REAL(weights)[0] = tail.count;
  REAL(weights)[1] = velquad::effective_sample_size(tail);
  REAL(weights)[2] = ISNAN(k) ? NA_REAL : k;
  REAL(weights)[3] = tail.sum > 0 ? largest / tail.sum : NA_REAL;
  SEXP names = PROTECT(Rf_allocVector(STRSXP, 3));
  SET_STRING_ELT(names, 0, Rf_mkChar("types"));
  SET_STRING_ELT(names, 1, Rf_mkChar("deltas"));
  SET_STRING_ELT(names, 2, Rf_mkChar("weights"));
  Rf_setAttrib(out, R_NamesSymbol, names);
  UNPROTECT(2);
  return out;
}
