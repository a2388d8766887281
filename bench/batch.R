# What vectorised evaluation gains, and how close it comes to its floor.
#
# For every available method, at a budget of 100,000 evaluations (relreq = 0, so that the
# methods spend it), prints the time of the whole computation with a one-point log posterior
# and with its vectorised version (vectorized = TRUE), and the floor of the vectorised one:
# the same vectorised function evaluated on as many points, in blocks of the same sizes as
# the computation handed it (recorded in a first run), on matrices made beforehand. Two
# posteriors: a cheap 5-parameter correlated normal and the logistic regression on
# MASS::birthwt with its 189 x 7 design matrix (the library's compiled one-point version,
# velquad_example("bwlpst"), is timed beside them). Then the speed-up of cores = 2 on a log
# posterior made expensive (about 1 ms per point). Times are processor seconds (user +
# system) of this process, medians and fastest of a few runs; the cores line is elapsed
# seconds.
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

# cores = 2 on an expensive one-point log posterior (a busy loop of about 1 ms per point).
busy <- function(x) {
  start <- proc.time()[[3L]]
  while (proc.time()[[3L]] - start < 0.001) NULL
  cheap$point(x)
}
busy_block <- function(X) vapply(seq_len(nrow(X)), function(i) busy(X[i, ]), 0)
elapsed <- function(f, vectorized, cores) {
  set.seed(1)
  system.time(velquad(f, cheap$mode, maxvls = 4000L, relreq = 0, vectorized = vectorized,
                      cores = cores))[["elapsed"]]
}
serial <- elapsed(busy, FALSE, 1L)
parallel <- elapsed(busy, FALSE, 2L)
parallel_vector <- elapsed(busy_block, TRUE, 2L)
cat(sprintf(paste("\ncores: monte-carlo, 4000 evaluations of a 1 ms log posterior on %d",
                  "processors: serial %.2f s, cores = 2 %.2f s (speed-up %.2f),",
                  "vectorised with cores = 2 %.2f s (speed-up %.2f)\n"),
            parallel::detectCores(), serial, parallel, serial / parallel, parallel_vector,
            serial / parallel_vector))
