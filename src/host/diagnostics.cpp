// What the front end reads after a computation to judge its errors: the transformations the
// set-up chose and the weight diagnostics of the sampling methods.
#include <R.h>
#include <Rinternals.h>

#include "common/types.hpp"
#include "common/weight_tail.hpp"
#include "driver/integrand.hpp"
#include "host/r_values.hpp"

namespace {

// c(count, effective size, Pareto k, largest share); the count 0 when the method averaged
// no weighted samples.
SEXP weight_summary(velquad::WeightTail& tail) {
  SEXP out = Rf_allocVector(REALSXP, 4);
  const double k = velquad::pareto_shape(tail);
  double largest = 0;
  for (int i = 0; i < tail.kept; ++i)
    if (tail.heap[i] > largest) largest = tail.heap[i];
  REAL(out)[0] = tail.count;
  REAL(out)[1] = velquad::effective_sample_size(tail);
  REAL(out)[2] = ISNAN(k) ? NA_REAL : k;
  REAL(out)[3] = tail.sum > 0 ? largest / tail.sum : NA_REAL;
  return out;
}

}  // namespace

// list(types, deltas, weights, second_weights): the 2N transformation codes and delta scale
// factors (lower then upper tail of each variable), and the summaries of the weights of the
// constant and of the second moments.
extern "C" SEXP velquad_diagnostics(SEXP dimension) {
  const int n = Rf_asInteger(dimension);
  if (n == NA_INTEGER || n < 1 || n > velquad::kMaxDim)
    Rf_error("velquad_diagnostics: the dimension must be between 1 and %d", velquad::kMaxDim);
  const velquad::driver::IntegrandSetup& setup = velquad::driver::integrand_setup();
  SEXP out = PROTECT(velquad::host::named_list({"types", "deltas", "weights", "second_weights"}));
  SEXP types = Rf_allocVector(INTSXP, 2 * n);
  SET_VECTOR_ELT(out, 0, types);
  SEXP deltas = Rf_allocVector(REALSXP, 2 * n);
  SET_VECTOR_ELT(out, 1, deltas);
  for (int i = 0; i < 2 * n; ++i) {
    INTEGER(types)[i] = setup.types[i];
    REAL(deltas)[i] = setup.deltas[i];
  }
  SET_VECTOR_ELT(out, 2, weight_summary(velquad::sample_weights()));
  SET_VECTOR_ELT(out, 3, weight_summary(velquad::second_moment_weights()));
  UNPROTECT(1);
  return out;
}
