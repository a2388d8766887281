// What the R front end asks the library about results: whether errors meet a request.
#include <R.h>
#include <Rinternals.h>

#include "common/estimators.hpp"
#include "velquad.h"

// For each pair of errors[i] and estimates[i], whether the error meets the relative request
// (the library's own test, with its rule for NaN).
extern "C" SEXP velquad_accuracy_met(SEXP errors, SEXP estimates, SEXP relreq) {
  if (TYPEOF(errors) != REALSXP || TYPEOF(estimates) != REALSXP ||
      XLENGTH(errors) != XLENGTH(estimates))
    Rf_error("accuracy_met: 'errors' and 'estimates' must be double vectors of one length");
  const double request = Rf_asReal(relreq);
  const R_xlen_t count = XLENGTH(errors);
  SEXP met = PROTECT(Rf_allocVector(LGLSXP, count));
  for (R_xlen_t i = 0; i < count; ++i)
    LOGICAL(met)[i] = velquad::relative_accuracy_met(REAL(errors)[i], request, REAL(estimates)[i]);
  UNPROTECT(1);
  return met;
}
