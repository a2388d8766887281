// A .Call accessor of the Gauss-Hermite table, so that R code can check the rules against
// independent references.
#include <R.h>
#include <Rinternals.h>

#include "hermite/table.hpp"
#include "velquad.h"

extern "C" SEXP hermite_rule(SEXP order) {
  const int n = Rf_asInteger(order);
  if (n == NA_INTEGER || n < 1 || n > velquad::hermite::kMaxOrder)
    Rf_error("hermite_rule: the order must be a whole number from 1 to %d",
             velquad::hermite::kMaxOrder);
  SEXP nodes = PROTECT(Rf_allocVector(REALSXP, n));
  SEXP weights = PROTECT(Rf_allocVector(REALSXP, n));
  velquad::hermite::one_dimensional_rule(n, REAL(nodes), REAL(weights));
  SEXP rule = PROTECT(Rf_allocVector(VECSXP, 2));
  SET_VECTOR_ELT(rule, 0, nodes);
  SET_VECTOR_ELT(rule, 1, weights);
  SEXP names = PROTECT(Rf_allocVector(STRSXP, 2));
  SET_STRING_ELT(names, 0, Rf_mkChar("nodes"));
  SET_STRING_ELT(names, 1, Rf_mkChar("weights"));
  Rf_setAttrib(rule, R_NamesSymbol, names);
  UNPROTECT(4);
  return rule;
}
