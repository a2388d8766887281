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

# aghq, adaptive Gauss-Hermite quadrature: k points per parameter about the mode it finds
# from the same starting point, with central-difference derivatives of the log posterior.
# Its optimisation and its normalised grid are what aghq() itself starts with; aghq() then
# spends further evaluations on marginal densities, which are left out here. A wrapper
# counts every log-posterior evaluation, the optimiser's and the derivatives' included; k is
# the largest whose grid of k^d points fits the budget (velquad's counts likewise leave out
# its set-up). aghq reports no error estimates.
if (bench_require("aghq")) {
  peers[["aghq"]] <- function(p, budget) {
    d <- length(p$mode)
    count <- 0L
    fn <- function(x) {
      count <<- count + 1L
      as.numeric(p$logpost(x))
    }
    central <- function(f, x, h) {
      vapply(seq_len(d), function(i) {
        e <- numeric(d)
        e[i] <- h[i]
        (f(x + e) - f(x - e)) / (2 * h[i])
      }, f(x))
    }
    gr <- function(x) central(fn, x, 1e-5 * pmax(1, abs(x)))
    he <- function(x) {
      h <- central(gr, x, 1e-4 * pmax(1, abs(x)))
      (h + t(h)) / 2
    }
    k <- max(1L, as.integer(floor(budget^(1 / d) + 1e-9)))
    t0 <- proc.time()[["elapsed"]]
    opt <- aghq::optimize_theta(list(fn = fn, gr = gr, he = he), p$mode)
    grid <- aghq::normalize_logpost(opt, k)
    log_constant <- grid$lognormconst
    nw <- grid$nodesandweights
    mass <- nw$weights * exp(nw$logpost_normalized)
    means <- colSums(mass * as.matrix(nw[paste0("theta", seq_len(d))]))
    elapsed <- proc.time()[["elapsed"]] - t0
    data.frame(evals = count, const_err = abs(expm1(log_constant - p$log_constant)),
               const_rep = NA_real_, mean_err = max(abs(means - p$means) / p$sd),
               mean_rep = NA_real_, time = elapsed)
  }
}
