# What the posterior marginals cost: every available method on a cheap correlated normal log
# posterior of 5 parameters at 100,000 evaluations (relreq = 0, so that every method spends
# its budget), with marginals = TRUE against without, and with a derived quantity as well.
# With marginals the library also integrates the CDF of every parameter on its grid of 32
# points; nothing is added when they are off. Times are the median and the fastest of
# alternating runs in this process, in processor seconds (user + system).
#
# Run from the repository root after tools/run-tests has installed the package:
#   R_LIBS=build/rlib Rscript bench/marginals.R [runs] [methods]
# for example  R_LIBS=build/rlib Rscript bench/marginals.R 21 monte-carlo
library(velquad)

args <- commandArgs(trailingOnly = TRUE)
runs <- if (length(args) >= 1) as.integer(args[1]) else 11L
available <- velquad_methods()
methods <- if (length(args) >= 2) strsplit(args[2], ",")[[1]] else
  available$name[available$available]

n <- 5L
budget <- 100000L
m <- seq(-1, 1, length.out = n)
precision <- solve(0.5 * diag(n) + 0.5)
log_post <- function(x) {
  d <- x - m
  -0.5 * sum(d * (precision %*% d))
}
derived <- function(x) c(ratio = x[1] / (3 + x[2]))

timed <- function(expr) {
  gc()
  t <- system.time(expr)
  t[["user.self"]] + t[["sys.self"]]
}
run <- function(method, ...) {
  set.seed(1)
  velquad(log_post, m, method = method, maxvls = budget, relreq = 0, progress = FALSE, ...)
}

rows <- list()
for (method in methods) {
  t <- matrix(0, runs, 3, dimnames = list(NULL, c("off", "on", "derived")))
  for (r in seq_len(runs)) {
    t[r, "off"] <- timed(run(method))
    t[r, "on"] <- timed(run(method, marginals = TRUE))
    t[r, "derived"] <- timed(run(method, quantities = derived))
  }
  evals <- c(run(method)$evaluations, run(method, marginals = TRUE)$evaluations)
  for (stat in c("median", "min")) {
    s <- apply(t, 2, match.fun(stat))
    rows[[length(rows) + 1L]] <- data.frame(
      method = method, runs = if (stat == "min") "fastest" else "median",
      evals_off = evals[1], evals_on = evals[2], off_s = s[["off"]], on_s = s[["on"]],
      on_over_off = s[["on"]] / s[["off"]], derived_s = s[["derived"]],
      derived_over_off = s[["derived"]] / s[["off"]])
  }
}
cat(sprintf(paste("the cost of marginals: %d parameters, budget %d, relreq 0, %d runs each,",
                  "processor seconds; derived = marginals and one derived quantity\n"),
            n, budget, runs))
print(format(do.call(rbind, rows), digits = 3), row.names = FALSE)
