# What the set-up costs before any integration: the evaluations and the calls of the log
# posterior, and the processor time, one point at a time and vectorised (vectorized = TRUE).
#
# For a cheap correlated normal of 5 and of 20 parameters, velquad() runs with a budget of
# 2 evaluations (one antithetic pair of Monte Carlo), so that its time is the front end's
# checks and standardisation, the library's set-up (modal covariance and tail probes) and
# the search for abrupt ends of the support. Times are medians of 5 runs of 50 computations,
# in processor milliseconds (user + system) per computation; the last column is the share of
# the set-up in a vectorised Monte Carlo run of 100,000 evaluations.
#
# Run from the repository root after tools/run-tests has installed the package into
# build/rlib:   R_LIBS=build/rlib Rscript bench/setup.R
library(velquad)

cpu <- function(expr) {
  t <- system.time(expr, gcFirst = FALSE)
  t[["user.self"]] + t[["sys.self"]]
}

rows <- list()
for (n in c(5L, 20L)) {
  m <- seq(-1, 1, length.out = n)
  precision <- solve(0.5 * diag(n) + 0.5)
  evaluations <- calls <- 0L
  point <- function(x) {
    evaluations <<- evaluations + 1L
    d <- x - m
    -0.5 * sum(d * (precision %*% d))
  }
  block <- function(X) {
    evaluations <<- evaluations + nrow(X)
    calls <<- calls + 1L
    d <- sweep(X, 2, m)
    -0.5 * rowSums((d %*% precision) * d)
  }
  setup <- function(f, vectorized) {
    set.seed(1)
    velquad(f, m, maxvls = 2L, relreq = 0, vectorized = vectorized)
  }
  counts <- function(f, vectorized) {
    evaluations <<- calls <<- 0L
    setup(f, vectorized)
    c(evaluations, calls)
  }
  reps <- 50L
  per_run <- function(f, vectorized)
    1e3 * median(replicate(5, cpu(for (r in seq_len(reps)) setup(f, vectorized)))) / reps
  whole <- 1e3 * median(replicate(5, cpu({
    set.seed(1)
    velquad(block, m, maxvls = 100000L, relreq = 0, vectorized = TRUE)
  })))
  one <- counts(point, FALSE)
  vec <- counts(block, TRUE)
  t_one <- per_run(point, FALSE)
  t_vec <- per_run(block, TRUE)
  rows[[length(rows) + 1L]] <- data.frame(
    n = n, evaluations = one[1], vector_calls = vec[2], one_point_ms = t_one,
    vectorised_ms = t_vec, vector_over_point = t_vec / t_one,
    share_of_1e5_run = t_vec / whole)
}
options(width = 120)
print(format(do.call(rbind, rows), digits = 3), row.names = FALSE)
