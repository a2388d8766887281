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
# hcubature and cuhre (package cubature) on the posterior mapped onto the unit cube by the
# normal transformation at the mode: y = mode + L qnorm(u), L the Cholesky factor of the
# inverse negative Hessian at the mode (stats::optimHess). They integrate
#   g(u) = exp(logpost(y) - logpost(mode)) det(L) / prod(dnorm(qnorm(u)))
# times (1, y_1, ..., y_n) over [0, 1]^n with the budget as their maxEval, which is the cube
# integrand of velquad's unit-cube methods with transform = 30 (normal tails, no delta
# factors). The velquad rows of bench/methods.R use the default transform = 20, which fits
# the tails first; the row "adaptive, transform 30" runs method 10 on the peers' integrand.
cube_normal_integrand <- function(p) {
  lp <- p$logpost
  mode <- p$mode
  n <- length(mode)
  lpmax <- lp(mode)
  L <- t(chol(solve(-stats::optimHess(mode, lp))))
  logdet <- sum(log(diag(L)))
  f <- function(u) {  # u: n x m points; returns (n + 1) x m values
    u <- matrix(u, nrow = n)
    z <- stats::qnorm(u)
    y <- mode + L %*% z
    w <- vapply(seq_len(ncol(u)), function(k) lp(y[, k]), numeric(1)) - lpmax + logdet +
      colSums(z^2) / 2 + n * log(2 * pi) / 2
    w <- exp(w)
    w[!is.finite(w)] <- 0
    rbind(w, sweep(y, 2, w, `*`))
  }
  list(f = f, n = n, lpmax = lpmax)
}

# The benchmark row of a cube integral of g (see cube_normal_integrand).
cube_peer_row <- function(p, g, integral, error, evals, elapsed) {
  n <- g$n
  data.frame(evals = evals,
             const_err = abs(expm1(log(integral[1]) + g$lpmax - p$log_constant)),
             const_rep = error[1] / integral[1],
             mean_err = max(abs(integral[1 + seq_len(n)] / integral[1] - p$means) / p$sd),
             mean_rep = max(error[1 + seq_len(n)] / integral[1] / p$sd),
             time = elapsed)
}

if (bench_require("cubature")) {
  peers[["cubature::hcubature"]] <- function(p, budget) {
    g <- cube_normal_integrand(p)
    t0 <- proc.time()[["elapsed"]]
    r <- cubature::hcubature(g$f, rep(0, g$n), rep(1, g$n), tol = 1e-15, fDim = g$n + 1,
                             maxEval = budget, vectorInterface = TRUE)
    cube_peer_row(p, g, r$integral, r$error, r$functionEvaluations,
                  proc.time()[["elapsed"]] - t0)
  }
  peers[["cubature::cuhre"]] <- function(p, budget) {
    g <- cube_normal_integrand(p)
    t0 <- proc.time()[["elapsed"]]
    r <- cubature::cuhre(g$f, nComp = g$n + 1, lowerLimit = rep(0, g$n),
                         upperLimit = rep(1, g$n), relTol = 1e-15, absTol = 0,
                         maxEval = budget, nVec = 128L,
                         flags = list(verbose = 0L, final = 1L))
    cube_peer_row(p, g, r$integral, r$error, r$neval, proc.time()[["elapsed"]] - t0)
  }
}

# velquad's method 10 on the peers' integrand: the normal transformation at the mode.
peers[["adaptive, transform 30"]] <- function(p, budget) {
  t0 <- proc.time()[["elapsed"]]
  fit <- suppressWarnings(velquad(p$logpost, p$mode, method = "adaptive", transform = 30L,
                                  maxvls = as.integer(budget), relreq = 0))
  data.frame(evals = fit$evaluations,
             const_err = abs(expm1(fit$log_constant - p$log_constant)),
             const_rep = fit$relative_error,
             mean_err = max(abs(fit$means - p$means) / p$sd),
             mean_rep = max(fit$mean_errors / p$sd),
             time = proc.time()[["elapsed"]] - t0)
}
