// The posterior marginals of the last computation, for the R front end.
#include <R.h>
#include <Rinternals.h>

#include "driver/marginals.hpp"

namespace {
namespace m = velquad::driver::marginal;

// A vector of the count values from values[0], or a kMarginalGrid by variables matrix.
SEXP reals(const double* values, int rows, int columns) {
  SEXP out = PROTECT(columns > 0 ? Rf_allocMatrix(REALSXP, rows, columns)
                                 : Rf_allocVector(REALSXP, rows));
  const int count = columns > 0 ? rows * columns : rows;
  for (int k = 0; k < count; ++k) REAL(out)[k] = values[k];
  UNPROTECT(1);
  return out;
}

}  // namespace

// NULL when the last computation had no marginals or gave no positive constant; otherwise
// a list of the grid (in the library's coordinates for the parameters, in the quantities'
// own units for the derived ones), the CDF with its errors (a kMarginalGrid by variables
// matrix each), the second moments of the standardised derived quantities with their errors,
// the form, and each variable's centre, scale and smooth kernel width.
extern "C" SEXP velquad_marginals() {
  const m::Layout& layout = m::layout();
  const m::Estimates& e = m::estimates();
  if (!layout.active || !e.valid) return R_NilValue;
  const int g = velquad::kMarginalGrid;
  const int nv = layout.variables;
  const char* names[] = {"grid",   "cdf",    "cdf_error", "second", "second_error",
                         "form",   "centre", "scale",     "width",  ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SEXP grid = PROTECT(Rf_allocMatrix(REALSXP, g, nv));
  for (int v = 0; v < nv; ++v)
    for (int k = 0; k < g; ++k) REAL(grid)[v * g + k] = layout.grid[v][k];
  SET_VECTOR_ELT(out, 0, grid);
  SET_VECTOR_ELT(out, 1, reals(e.value, g, nv));
  SET_VECTOR_ELT(out, 2, reals(e.error, g, nv));
  SET_VECTOR_ELT(out, 3, reals(e.value + nv * g, layout.quantities, 0));
  SET_VECTOR_ELT(out, 4, reals(e.error + nv * g, layout.quantities, 0));
  SET_VECTOR_ELT(out, 5, Rf_mkString(layout.form == m::Form::step ? "step" : "smooth"));
  SET_VECTOR_ELT(out, 6, reals(layout.centre, nv, 0));
  SET_VECTOR_ELT(out, 7, reals(layout.scale, nv, 0));
  SET_VECTOR_ELT(out, 8, reals(layout.width, nv, 0));
  UNPROTECT(2);
  return out;
}
