# Peers for bench/methods.R: other R packages applied to the same posterior at the same budget.
# Each entry is function(p, budget) returning a one-row data frame with the columns evals,
# const_err, const_rep, mean_err, mean_rep, time (see bench/methods.R), or NULL.
# Packages a peer needs are installed into build/rlib when missing.
bench_require <- function(pkg) {
  if (!requireNamespace(pkg, quietly = TRUE)) {
    dir.create("build/rlib", showWarnings = FALSE, recursive = TRUE)
    utils::install.packages(pkg, lib = "build/rlib", quiet = TRUE)
  }
  requireNamespace(pkg, quietly = TRUE)
}
