// VQEXAMPLE: evaluates one built-in example log posterior for R, the example chosen by name
// or by its 1-based position in the list.
#include "examples/examples.hpp"

#include <R.h>
#include <Rinternals.h>

#include "velquad.h"

namespace {

// Gives the 0-based index into kExamples; input that matches no example leaves through Rf_error,
// so the caller indexes without a check of its own.
int example_index(SEXP which) {
  using velquad::examples::kExampleCount;
  if (TYPEOF(which) == STRSXP && XLENGTH(which) == 1 && STRING_ELT(which, 0) != NA_STRING) {
    const char* name = CHAR(STRING_ELT(which, 0));
    int index = velquad::examples::find_example(name);
    if (index < 0) Rf_error("VQEXAMPLE: there is no example called '%s'", name);
    return index;
  }
  if ((TYPEOF(which) == INTSXP || TYPEOF(which) == REALSXP) && XLENGTH(which) == 1) {
    double k = Rf_asReal(which);
    // The negated test also refuses NA and NaN, which fail every comparison, and the range is
    // tested before the cast so that the cast cannot overflow. 3 gives index 2; 2.5 is refused
    // because it casts to 2.
    if (!(k >= 1 && k <= kExampleCount && k == static_cast<int>(k)))
      Rf_error("VQEXAMPLE: the example number must be a whole number from 1 to %d", kExampleCount);
    return static_cast<int>(k) - 1;
  }
  Rf_error("VQEXAMPLE: the example must be given by one name or one number");
  return -1;
}

}  // namespace

extern "C" SEXP VQEXAMPLE(SEXP which, SEXP x) {
  const velquad::examples::ExampleEntry& example =
      velquad::examples::kExamples[example_index(which)];
  if (TYPEOF(x) != REALSXP)
    Rf_error("VQEXAMPLE: the point for %s must be a double vector, not of type '%s'", example.name,
             Rf_type2char(TYPEOF(x)));
  // logpost receives a bare pointer without a length, so the length must be settled before the
  // call.
  if (XLENGTH(x) != example.dimension)
    Rf_error("VQEXAMPLE: the point for %s must have length %d, not %d", example.name,
             example.dimension, static_cast<int>(XLENGTH(x)));
  return Rf_ScalarReal(example.logpost(REAL(x)));
}
