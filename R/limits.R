# The library's fixed limits, the number of parameters and the length of the moment vector
# its tables hold: read from the library once at load, so that the checks and messages of
# the R side cannot drift from the tables they protect.
.velquad_limits <- new.env(parent = emptyenv())

.onLoad <- function(libname, pkgname) {
  limits <- .Call(C_limits)
  .velquad_limits$max_dim <- limits[["max_dim"]]
  .velquad_limits$max_fun <- limits[["max_fun"]]
  .velquad_limits$marginal_grid <- limits[["marginal_grid"]]
  .velquad_limits$max_marginal_variables <- limits[["max_marginal_variables"]]
}
