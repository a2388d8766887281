// The posterior marginals of the last computation, for the R front end.
#include <R.h>
#include <Rinternals.h>

#include "driver/marginals.hpp"

namespace {

namespace m = velquad::driver::marginal;

// A kMarginalGrid by variables matrix from the layout's components: the CDF (part 0) or the
// density (part 1) of every variable, from values.
SEXP grid_matrix(const m::Layout& layout, const double* values, int part) {
  const int g = velquad::kMarginalGrid;
  SEXP out = PROTECT(Rf_allocMatrix(REALSXP, g, layout.variables));
  for (int v = 0; v < layout.variables; ++v)
    for (int k = 0; k < g; ++k) REAL(out)[v * g + k] = values[v * 2 * g + part * g + k];
  UNPROTECT(1);
  return out;
}

}  // namespace

// NULL when the last computation had no marginals or gave no positive constant; otherwise
// a list of the grid (in the library's coordinates for the parameters, in the quantities'
// own units for the derived ones), the CDF and the density times each variable's scale with
// their errors, the second moments of the standardised derived quantities with their errors,
// the kernel form and its widths, and each variable's centre and scale.
extern "C" SEXP velquad_marginals() {
  const m::Layout& layout = m::layout();
  const m::Estimates& e = m::estimates();
  if (!layout.active || !e.valid) return R_NilValue;
  const int g = velquad::kMarginalGrid;
  const int nv = layout.variables;
  const char* names[] = {"grid", "cdf", "cdf_error", "density", "density_error", "second",
                         "second_error", "form", "width", "centre", "scale", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SEXP grid = PROTECT(Rf_allocMatrix(REALSXP, g, nv));
  SEXP width = PROTECT(Rf_allocMatrix(REALSXP, g, nv));
  for (int v = 0; v < nv; ++v)
    for (int k = 0; k < g; ++k) {
      REAL(grid)[v * g + k] = layout.grid[v][k];
      REAL(width)[v * g + k] = layout.width[v][k];
    }
  SET_VECTOR_ELT(out, 0, grid);
  SET_VECTOR_ELT(out, 1, grid_matrix(layout, e.value, 0));
  SET_VECTOR_ELT(out, 2, grid_matrix(layout, e.error, 0));
  SET_VECTOR_ELT(out, 3, grid_matrix(layout, e.value, 1));
  SET_VECTOR_ELT(out, 4, grid_matrix(layout, e.error, 1));
  SEXP second = PROTECT(Rf_allocVector(REALSXP, layout.quantities));
  SEXP second_error = PROTECT(Rf_allocVector(REALSXP, layout.quantities));
  for (int k = 0; k < layout.quantities; ++k) {
    REAL(second)[k] = e.value[nv * 2 * g + k];
    REAL(second_error)[k] = e.error[nv * 2 * g + k];
  }
  SET_VECTOR_ELT(out, 5, second);
  SET_VECTOR_ELT(out, 6, second_error);
  SET_VECTOR_ELT(out, 7, Rf_mkString(layout.form == m::Form::step ? "step" : "smooth"));
  SET_VECTOR_ELT(out, 8, width);
  SEXP centre = PROTECT(Rf_allocVector(REALSXP, nv));
  SEXP scale = PROTECT(Rf_allocVector(REALSXP, nv));
  for (int v = 0; v < nv; ++v) {
    REAL(centre)[v] = layout.centre[v];
    REAL(scale)[v] = layout.scale[v];
  }
  SET_VECTOR_ELT(out, 9, centre);
  SET_VECTOR_ELT(out, 10, scale);
  UNPROTECT(7);
  return out;
}
