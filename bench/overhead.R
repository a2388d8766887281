# How much time velquad adds to the cost of evaluating an R log posterior.
#
# For a cheap 5-parameter log posterior and a budget of 100,000 evaluations by antithetic
# Monte Carlo, compares the whole computation with its floor: a small C routine
# (bench/floor.c) that writes each point into .par in place and evaluates the same call in
# the same kind of environment, as many times as the computation evaluated the log
# posterior. Everything velquad does beyond that floor (drawing and transforming the points,
# the moments, the bridge, the set-up, the front end) is the library's share. Each time is
# the median of alternating runs in this process, in processor time (user + system) so that
# other work on the machine disturbs it less than it would the elapsed time. The last rows
# time the same computation with marginals = TRUE (the CDF of every parameter on its grid,
# for quantiles and marginal densities): what asking for them costs.
#
# Run from the repository root after tools/run-tests or tools/run-example has installed the
# package into build/rlib:   R_LIBS=build/rlib Rscript bench/overhead.R
library(velquad)

dir.create("build/bench", showWarnings = FALSE, recursive = TRUE)
floor_so <- file.path("build/bench", paste0("floor", .Platform$dynlib.ext))
if (!file.exists(floor_so) || file.mtime(floor_so) < file.mtime("bench/floor.c")) {
  status <- system2(file.path(R.home("bin"), "R"),
                    c("CMD", "SHLIB", "-o", floor_so, "bench/floor.c"), stdout = FALSE)
  if (status != 0) stop("R CMD SHLIB bench/floor.c failed")
  unlink("bench/floor.o")
}
dyn.load(floor_so)

n <- 5L
budget <- 100000L
runs <- 21L
m <- seq(-1, 1, length.out = n)
precision <- solve(0.5 * diag(n) + 0.5)
log_post <- function(x) {
  d <- x - m
  -0.5 * sum(d * (precision %*% d))
}

timed <- function(expr) {
  gc()
  t <- system.time(expr)
  t[["user.self"]] + t[["sys.self"]]
}

# Every evaluation the computation makes (front end, set-up, probes, integration), counted
# once so that the floor makes as many.
calls <- 0L
counting <- function(x) {
  calls <<- calls + 1L
  log_post(x)
}
set.seed(1)
invisible(velquad(counting, m, maxvls = budget))
total_calls <- calls

# The floor evaluates the call velquad builds: the function under its own name, at .par.
e <- new.env(parent = baseenv())
e$.par <- m + 0
e$log_post <- log_post
call <- quote(log_post(.par))
points <- runif(n * 1000L)
floor_loop <- function() .Call("velquad_floor", call, e, points, total_calls)

whole <- plain <- with_marginals <- numeric(runs)
for (r in seq_len(runs)) {
  whole[r] <- timed(velquad(log_post, m, maxvls = budget))
  plain[r] <- timed(floor_loop())
  with_marginals[r] <- timed(velquad(log_post, m, maxvls = budget, marginals = TRUE))
}

# Medians, and the fastest runs, which other work on the machine disturbed least.
summary_of <- function(stat) {
  w <- stat(whole)
  p <- stat(plain)
  mw <- stat(with_marginals)
  c(w, p, w / p - 1, (w - p) / total_calls * 1e6, p / total_calls * 1e6, mw, mw / w,
    (mw - w) / total_calls * 1e6)
}
table <- data.frame(
  measure = c("whole computation (s)", "floor: C loop of the same evaluations (s)",
              "library share of the floor", "library time per evaluation (us)",
              "floor per evaluation (us)", "with marginals = TRUE (s)",
              "with marginals / without", "marginals' time per evaluation (us)"),
  median = summary_of(median),
  fastest = summary_of(min)
)
cat(sprintf("%d parameters, budget %d, %d evaluations of the log posterior, %d runs each\n",
            n, budget, total_calls, runs))
print(table, row.names = FALSE, digits = 4)
