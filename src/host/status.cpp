// What the R front end asks the library: whether errors meet a request, the budget a
// method's next call needs, the words for statuses and endings, and how the last run ended.
#include <R.h>
#include <Rinternals.h>

#include "common/estimators.hpp"
#include "common/status.hpp"
#include "driver/driver.hpp"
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

namespace {

SEXP string_or_na(const char* text) {
  return text == nullptr ? Rf_ScalarString(NA_STRING) : Rf_mkString(text);
}

int checked_int(SEXP value, const char* what) {
  const int v = Rf_asInteger(value);
  if (v == NA_INTEGER) Rf_error("%s must be a whole number, not NA", what);
  return v;
}

}  // namespace

// The smallest budget a method's next call can use (double: it may pass the largest
// integer), and, when no budget can, the ending code of the limit in the way (minimum 0).
// continuing asks about a continuation of the retained integration, which the caller has
// made sure is this method's and of this shape.
extern "C" SEXP velquad_budget_need(SEXP method, SEXP n, SEXP numfun, SEXP continuing) {
  const int code = checked_int(method, "method");
  const int dim = checked_int(n, "n");
  const int components = checked_int(numfun, "numfun");
  if (dim < 1 || dim > velquad::kMaxDim || components < 1 ||
      components > velquad::kMaxComponents)
    Rf_error("budget_need: n must be 1 to %d and numfun 1 to %d", velquad::kMaxDim,
             velquad::kMaxComponents);
  const velquad::driver::BudgetNeed need =
      velquad::driver::budget_need(code, dim, components, Rf_asLogical(continuing) == TRUE);
  SEXP out = PROTECT(Rf_allocVector(REALSXP, 2));
  REAL(out)[0] = static_cast<double>(need.minimum);
  REAL(out)[1] = static_cast<double>(static_cast<int>(need.limit));
  UNPROTECT(1);
  return out;
}

// The words for a method's status, NA for a code the method does not define.
extern "C" SEXP velquad_status_text(SEXP method, SEXP inform) {
  return string_or_na(
      velquad::status_text(checked_int(method, "method"), checked_int(inform, "inform")));
}

// The words for an ending code.
extern "C" SEXP velquad_ending_text(SEXP code) {
  const int c = checked_int(code, "code");
  if (c < 0 || c > static_cast<int>(velquad::Ending::kFailed)) return string_or_na(nullptr);
  return Rf_mkString(velquad::ending_text(static_cast<velquad::Ending>(c)));
}

// How the library's last integration ended: the ending code and its words, whether the
// budget was cut to the method's work store, and the budget the method was handed.
extern "C" SEXP velquad_last_ending() {
  const velquad::driver::CallEnding& e = velquad::driver::last_ending();
  const char* names[] = {"code", "words", "budget_cut", "budget_used", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SET_VECTOR_ELT(out, 0, Rf_ScalarInteger(static_cast<int>(e.ending)));
  SET_VECTOR_ELT(out, 1, Rf_mkString(velquad::ending_text(e.ending)));
  SET_VECTOR_ELT(out, 2, Rf_ScalarLogical(e.budget_cut));
  SET_VECTOR_ELT(out, 3, Rf_ScalarReal(static_cast<double>(e.budget_used)));
  UNPROTECT(1);
  return out;
}

// The driver's last call: its count, whether an error or an interrupt ended it, and whether
// it continued the computation counted `continued`.
extern "C" SEXP velquad_last_run() {
  const velquad::driver::RunRecord r = velquad::driver::last_run();
  const char* names[] = {"count", "unfinished", "continuation", "continued", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SET_VECTOR_ELT(out, 0, Rf_ScalarInteger(r.count));
  SET_VECTOR_ELT(out, 1, Rf_ScalarLogical(r.unfinished));
  SET_VECTOR_ELT(out, 2, Rf_ScalarLogical(r.continuation));
  SET_VECTOR_ELT(out, 3, Rf_ScalarInteger(r.continued));
  UNPROTECT(1);
  return out;
}
