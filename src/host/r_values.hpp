// Small builders of the R values the host's entries return.
#pragma once

#include <initializer_list>

#include <Rinternals.h>

namespace velquad::host {

// Gives x (protected by the caller) the names, in order.
inline void set_names(SEXP x, std::initializer_list<const char*> names) {
  SEXP labels = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(names.size())));
  R_xlen_t k = 0;
  for (const char* name : names) SET_STRING_ELT(labels, k++, Rf_mkChar(name));
  Rf_setAttrib(x, R_NamesSymbol, labels);
  UNPROTECT(1);
}

// A list with those names, every element NULL until set; unprotected, like any allocation.
inline SEXP named_list(std::initializer_list<const char*> names) {
  SEXP out = PROTECT(Rf_allocVector(VECSXP, static_cast<R_xlen_t>(names.size())));
  set_names(out, names);
  UNPROTECT(1);
  return out;
}

}  // namespace velquad::host
