// A .Call accessor of the Gauss-Hermite table, so that R code can check the rules against
// independent references.
#include <R.h>
#include <Rinternals.h>

#include "hermite/table.hpp"
#include "host/r_values.hpp"
#include "velquad.h"

extern "C" SEXP hermite_rule(SEXP order) {
  const int n = Rf_asInteger(order);
  if (n == NA_INTEGER || n < 1 || n > velquad::hermite::kMaxOrder)
    Rf_error("hermite_rule: the order must be a whole number from 1 to %d",
             velquad::hermite::kMaxOrder);
  SEXP nodes = PROTECT(Rf_allocVector(REALSXP, n));
  SEXP weights = PROTECT(Rf_allocVector(REALSXP, n));
  velquad::hermite::one_dimensional_rule(n, REAL(nodes), REAL(weights));
  SEXP rule = PROTECT(velquad::host::named_list({"nodes", "weights"}));
  SET_VECTOR_ELT(rule, 0, nodes);
  SET_VECTOR_ELT(rule, 1, weights);
  UNPROTECT(3);
  return rule;
}
