# How much time velquad adds to the cost of evaluating an R log posterior.
#
# For a cheap correlated normal log posterior of 5 and of 20 parameters and a budget of
# 100,000 evaluations (relreq = 0, so that every method spends it), compares the whole
# computation of every available method with its floor, one point at a time and vectorised
# (vectorized = TRUE):
# - the one-point floor is a small C routine (velquad_floor in bench/floor.c) that writes each
#   point into .par in place and evaluates the same call in the same kind of environment, as
#   many times as the computation evaluated the log posterior;
# - the vectorised floor (velquad_floor_block) binds matrices made beforehand as .pars and
#   evaluates the vectorised call on blocks of the sizes the computation handed it (recorded
#   in a first run, the set-up's one-row calls included).
# Everything velquad does beyond its floor (drawing and transforming the points, the moments,
# the bridge, the set-up, the front end) is the library's share. Each time is the median (and
# the fastest) of alternating runs in this process, in processor time (user + system) so that
# other work on the machine disturbs it less than it would the elapsed time.
#
# Columns: evals, the log posterior's evaluations; point_s and floor_s, the one-point run and
# its floor; share, point_s / floor_s - 1; lib_us, the library's microseconds per evaluation;
# vector_s and vfloor_s, the vectorised run and its floor; v_over_floor, vector_s / vfloor_s;
# point_over_v, point_s / vector_s.
#
# Run from the repository root after tools/run-tests or tools/run-example has installed the
# package into build/rlib:   R_LIBS=build/rlib Rscript bench/overhead.R [dims] [methods]
# for example  R_LIBS=build/rlib Rscript bench/overhead.R 5,20 monte-carlo,lattice
# (VELQUAD_BENCH_RUNS sets the runs, 7 by default; VELQUAD_BENCH_BUDGET the budget, a larger
# one resolving small differences better against the clock's ticks).
library(velquad)
options(width = 200)

dir.create("build/bench", showWarnings = FALSE, recursive = TRUE)
floor_so <- file.path("build/bench", paste0("floor", .Platform$dynlib.ext))
if (!file.exists(floor_so) || file.mtime(floor_so) < file.mtime("bench/floor.c")) {
  status <- system2(file.path(R.home("bin"), "R"),
                    c("CMD", "SHLIB", "-o", floor_so, "bench/floor.c"), stdout = FALSE)
  if (status != 0) stop("R CMD SHLIB bench/floor.c failed")
  unlink("bench/floor.o")
}
dyn.load(floor_so)

args <- commandArgs(trailingOnly = TRUE)
dims <- if (length(args) >= 1) as.integer(strsplit(args[1], ",")[[1]]) else c(5L, 20L)
method_table <- velquad_methods()
methods <- if (length(args) >= 2) strsplit(args[2], ",")[[1]] else
  method_table$name[method_table$available]
budget <- as.integer(Sys.getenv("VELQUAD_BENCH_BUDGET", "100000"))
runs <- as.integer(Sys.getenv("VELQUAD_BENCH_RUNS", "7"))

timed <- function(expr) {
  gc()
  t <- system.time(expr, gcFirst = FALSE)
  t[["user.self"]] + t[["sys.self"]]
}

# The posterior: a correlated normal (variances 1, correlations 1/2) centred on m.
posterior <- function(n) {
  m <- seq(-1, 1, length.out = n)
  precision <- solve(0.5 * diag(n) + 0.5)
  point <- function(x) {
    d <- x - m
    -0.5 * sum(d * (precision %*% d))
  }
  block <- function(X) {
    d <- sweep(X, 2, m)
    -0.5 * rowSums((d %*% precision) * d)
  }
  list(n = n, m = m, point = point, block = block)
}

run <- function(f, p, method, vectorized = FALSE) {
  set.seed(1)
  velquad(f, p$m, method = method, maxvls = budget, relreq = 0, vectorized = vectorized)
}

# One method on one posterior: the median and fastest of each time, or NULL when the method
# does not run at this size.
measure <- function(p, method) {
  calls <- 0L
  counting <- function(x) {
    calls <<- calls + 1L
    p$point(x)
  }
  sizes <- integer()
  recording <- function(X) {
    sizes[length(sizes) + 1L] <<- nrow(X)
    p$block(X)
  }
  ok <- tryCatch({
    run(counting, p, method)
    run(recording, p, method, TRUE)
    TRUE
  }, error = function(e) {
    message(sprintf("%s at n = %d: %s", method, p$n, conditionMessage(e)))
    FALSE
  })
  if (!ok) return(NULL)

  # The floors evaluate the calls velquad builds: the function under its own name, at .par
  # or .pars, on points near the mode made beforehand.
  e <- new.env(parent = baseenv())
  e$.par <- p$m + 0
  e$log_post <- p$point
  e$log_block <- p$block
  point_call <- quote(log_post(.par))
  block_call <- quote(log_block(.pars))
  points <- rnorm(p$n * 1000L, mean = p$m, sd = 0.5)
  mats <- vector("list", max(sizes))
  for (k in unique(sizes)) mats[[k]] <- matrix(0, k, p$n)
  point_floor <- function() .Call("velquad_floor", point_call, e, points, calls)
  block_floor <- function() .Call("velquad_floor_block", block_call, e, points, sizes, mats)

  t <- matrix(0, runs, 4, dimnames = list(NULL, c("point", "floor", "vector", "vfloor")))
  for (r in seq_len(runs)) {
    t[r, "point"] <- timed(run(p$point, p, method))
    t[r, "floor"] <- timed(point_floor())
    t[r, "vector"] <- timed(run(p$block, p, method, TRUE))
    t[r, "vfloor"] <- timed(block_floor())
  }
  row <- function(stat, label) {
    s <- apply(t, 2, stat)
    data.frame(n = p$n, method = method, runs = label, evals = calls, blocks = length(sizes),
               point_s = s[["point"]], floor_s = s[["floor"]],
               share = s[["point"]] / s[["floor"]] - 1,
               lib_us = (s[["point"]] - s[["floor"]]) / calls * 1e6,
               vector_s = s[["vector"]], vfloor_s = s[["vfloor"]],
               v_over_floor = s[["vector"]] / s[["vfloor"]],
               point_over_v = s[["point"]] / s[["vector"]])
  }
  rbind(row(median, "median"), row(min, "fastest"))
}

rows <- list()
for (n in dims) {
  p <- posterior(n)
  for (method in methods) rows[[length(rows) + 1L]] <- measure(p, method)
}
table <- do.call(rbind, rows)
cat(sprintf("budget %d, relreq 0, %d runs each, processor seconds\n", budget, runs))
print(format(table, digits = 3), row.names = FALSE)
