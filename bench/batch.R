# What vectorised evaluation gains, and how close it comes to its floor.
#
# For every available method, at a budget of 100,000 evaluations (relreq = 0, so that the
# methods spend it), prints the time of the whole computation with a one-point log posterior
# and with its vectorised version (vectorized = TRUE), and the floor of the vectorised one:
# the same vectorised function evaluated on as many points, in blocks of the same sizes as
# the computation handed it (recorded in a first run), on matrices made beforehand. Two
# posteriors: a cheap 5-parameter correlated normal and the logistic regression on
# MASS::birthwt with its 189 x 7 design matrix (the library's compiled one-point version,
# velquad_example("bwlpst"), is timed beside them). Times are processor seconds (user +
# system) of this process, medians and fastest of a few runs. Then parallel evaluation
# (cores and future plans) in elapsed seconds, on cheap and on expensive posteriors; with
# VELQUAD_BENCH_PART=parallel only that part runs.
#
# Run from the repository root after tools/run-tests has installed the package into
# build/rlib:   R_LIBS=build/rlib Rscript bench/batch.R   (VELQUAD_BENCH_RUNS sets the runs)
library(velquad)
options(width = 200)

budget <- 100000L
runs <- as.integer(Sys.getenv("VELQUAD_BENCH_RUNS", "3"))

cpu <- function(expr) {
  t <- system.time(expr, gcFirst = FALSE)
  t[["user.self"]] + t[["sys.self"]]
}
# Median and fastest of the runs; the fastest are the ones other work on the machine
# disturbed least.
times_of <- function(f) {
  t <- vapply(seq_len(runs), function(r) cpu(f()), 0)
  c(median = median(t), fastest = min(t))
}

# The cheap posterior.
n <- 5L
m <- seq(-1, 1, length.out = n)
precision <- solve(0.5 * diag(n) + 0.5)
cheap <- list(
  name = "normal, 5 parameters",
  point = function(x) {
    d <- x - m
    -0.5 * sum(d * (precision %*% d))
  },
  block = function(X) {
    d <- sweep(X, 2, m)
    -0.5 * rowSums((d %*% precision) * d)
  },
  mode = stats::setNames(m, paste0("x", 1:n)))

# The logistic regression: low birth weight on the covariates, ptl as the indicator ptl > 0.
bw <- MASS::birthwt
design <- cbind(1, bw$age, bw$lwt, bw$smoke, as.double(bw$ptl > 0), bw$ht, bw$ui)
y <- bw$low
example <- velquad_example("bwlpst")
logistic <- list(
  name = "logistic regression, 189 x 7",
  point = function(b) {
    eta <- drop(design %*% b)
    sum(y * eta - log1p(exp(eta)))
  },
  block = function(X) {
    eta <- tcrossprod(design, X)  # one column per point
    colSums(y * eta - log1p(exp(eta)))
  },
  compiled = example$logpost,
  mode = example$mode)

method_table <- velquad_methods()
methods <- method_table$name[method_table$available]

run <- function(f, p, method, vectorized = FALSE) {
  set.seed(1)
  velquad(f, p$mode, method = method, maxvls = budget, relreq = 0, vectorized = vectorized)
}

if (Sys.getenv("VELQUAD_BENCH_PART") != "parallel") {
  rows <- list()
  for (p in list(cheap, logistic)) {
    for (method in methods) {
      sizes <- integer()
      recording <- function(X) {
        sizes[length(sizes) + 1L] <<- nrow(X)
        p$block(X)
      }
      fit <- run(recording, p, method, TRUE)
      # The floor: the same blocks, on points near the mode made beforehand.
      blocks <- lapply(sizes, function(k) {
        X <- matrix(rnorm(k * length(p$mode), sd = 0.1), k)
        sweep(X, 2, -p$mode)
      })
      floor <- function() for (X in blocks) p$block(X)
      t_point <- times_of(function() run(p$point, p, method))
      t_vector <- times_of(function() run(p$block, p, method, TRUE))
      t_floor <- times_of(floor)
      t_compiled <- if (is.null(p$compiled)) c(NA, NA) else
        times_of(function() run(p$compiled, p, method))
      for (stat in 1:2)
        rows[[length(rows) + 1L]] <- data.frame(
          posterior = p$name, method = method, runs = c("median", "fastest")[stat],
          evaluations = sum(sizes), blocks = length(sizes), one_point = t_point[stat],
          vectorised = t_vector[stat], floor = t_floor[stat],
          vector_over_floor = t_vector[stat] / t_floor[stat],
          one_point_over_vector = t_point[stat] / t_vector[stat],
          compiled_one_point = t_compiled[stat])
    }
  }
  table <- do.call(rbind, rows)
  cat(sprintf(paste("budget %d, relreq 0, %d runs, processor seconds; blocks counts the calls",
                    "of the vectorised function, the set-up's one-row calls included\n"),
              budget, runs))
  print(format(table, digits = 3), row.names = FALSE)
}

# Parallel evaluation: elapsed seconds with cores = 1, 2, 4 and the future plans, on the
# cheap normal (vectorised, 1e6 Monte Carlo points, and one-point, 1e5) and on a vectorised
# one that waits 2 ms a call, where sharing out must not cost more than 5 %, and on the
# normal made expensive by a busy loop of 1 ms a point, where cores = 4 should be at least 3
# times faster than serial: Monte Carlo (blocks of 1024 points) and the adaptive method
# (blocks of 273 points at n = 5). A serial part remains: the set-up's one-point evaluations
# (the Hessian, the tail probes).
# Medians of the runs; the load average of the machine is printed before and after, as the
# processors are shared.
load_average <- function()
  if (file.exists("/proc/loadavg")) paste(scan("/proc/loadavg", "", 3L, quiet = TRUE),
                                          collapse = " ") else "unknown"
# A function held in a list is sent to a separate session without the globals it needs
# (future finds globals by the names a function uses): busy() calls a function of its own.
normal_point <- cheap$point
busy <- function(x) {
  start <- as.double(Sys.time())
  while (as.double(Sys.time()) - start < 1e-3) NULL
  normal_point(x)
}
# A call that costs 2 ms whatever its rows (the wait for a server, say).
sleepy <- function(X) {
  Sys.sleep(0.002)
  cheap$block(X)
}
busy_block <- function(X) vapply(seq_len(nrow(X)), function(i) busy(X[i, ]), 0)
elapsed <- function(f, vectorized, cores, method, maxvls) {
  set.seed(1)
  suppressMessages(system.time(velquad(f, cheap$mode, method = method, maxvls = maxvls,
                                       relreq = 0, vectorized = vectorized, cores = cores,
                                       progress = FALSE)))[["elapsed"]]
}
plans <- if (requireNamespace("future", quietly = TRUE)) c("multicore", "multisession") else
  character()
# A separate session's messages otherwise wait some 40 ms each for an acknowledgement.
options(socketOptions = "no-delay")
cases <- list(
  list("cheap, vectorised", cheap$block, TRUE, "monte-carlo", 1000000L),
  list("cheap, one point", cheap$point, FALSE, "monte-carlo", 100000L),
  list("2 ms a call, vectorised", sleepy, TRUE, "monte-carlo", 200000L),
  list("1 ms, one point", busy, FALSE, "monte-carlo", 4000L),
  list("1 ms, vectorised", busy_block, TRUE, "monte-carlo", 4000L),
  list("1 ms, one point", busy, FALSE, "adaptive", 4000L))
cat(sprintf("\nparallel evaluation, %d processors, load average before: %s\n",
            parallel::detectCores(), load_average()))
settings <- c(list(1L, 2L, 4L), as.list(plans))
rows <- list()
for (case in cases) {
  # The settings take turns in every run, so that a change in the machine's load touches
  # them all alike.
  times <- matrix(NA_real_, runs, length(settings))
  for (r in seq_len(runs)) {
    for (j in seq_along(settings)) {
      setting <- settings[[j]]
      if (is.character(setting)) future::plan(setting, workers = 4L)
      times[r, j] <- elapsed(case[[2]], case[[3]], if (is.character(setting)) "future" else
        setting, case[[4]], case[[5]])
    }
    if (length(plans)) future::plan("sequential")
  }
  median_times <- apply(times, 2L, stats::median)
  row <- data.frame(posterior = case[[1]], method = case[[4]], evaluations = case[[5]],
                    serial = median_times[[1L]])
  labels <- c("cores_2", "cores_4", paste0("future_", plans))
  for (j in seq_along(labels)) row[[labels[[j]]]] <- median_times[[1L]] / median_times[[j + 1L]]
  rows[[length(rows) + 1L]] <- row
}
cat("elapsed seconds of the serial run; the other columns are its speed-up (serial / parallel;",
    "below 1 is slower), future plans with 4 workers\n")
print(format(do.call(rbind, rows), digits = 3), row.names = FALSE)
cat(sprintf("load average after: %s\n", load_average()))
