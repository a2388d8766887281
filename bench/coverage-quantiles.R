# The quantile part of bench/coverage.R (part=quantiles): do the reported errors of the
# posterior quantiles hold?
#
# Every method at its defaults with marginals = TRUE, on posteriors whose marginal quantiles
# are known exactly: a correlated normal (with the derived quantity x1 + x2, normal too), a
# skewed log-gamma pair (x1 the log of a gamma variate, x2 = 0.3 x1 plus another; the
# quantiles of x2 by numerical convolution to 1e-10) and a skewed Beta on the logit scale.
# For each run, the 2.5 %, 50 % and 97.5 % quantiles of every variable; ratio = actual error
# / reported error. Per cell (method, posterior, budget):
#   runs, q_w2, q_w3 (fraction of all quantiles within 2 and 3 times their errors), q_med
#   (median ratio), run_w3 (fraction of runs with every quantile within 3 times), na (runs
#   with some quantile missing), sd01 (normal only: fraction of the 2.5 % and 97.5 %
#   quantiles within 0.01 posterior sd of the exact ones), dens_w3 (fraction of the density values
#   within 3 times their errors, on the grid points inside the 0.1 % to 99.9 % range), and
#   the verdict "honest" when q_w3 >= 0.9.
# Sourced by bench/coverage.R, which holds the options (method, budget, seeds, steps, cores).

quantile_posteriors <- function() {
  probs <- c(0.025, 0.5, 0.975)
  list(
    normal = local({
      m <- c(1, -2, 0.5)
      S <- matrix(c(1, 0.5, 0.2, 0.5, 4, -0.6, 0.2, -0.6, 0.5), 3)
      P <- solve(S)
      w <- c(1, 1, 0)
      sd <- sqrt(c(diag(S), sum(w * (S %*% w))))
      centre <- c(m, sum(w * m))
      list(logpost = function(x) { d <- x - m; -0.5 * sum(d * (P %*% d)) }, mode = m,
           quantities = function(x) c(sum12 = x[1] + x[2]), sd = sd,
           quantile = outer(sd, stats::qnorm(probs)) + centre,
           density = function(v, t) stats::dnorm(t, centre[v], sd[v]))
    }),
    "log-gamma" = local({
      shape <- c(2, 3)
      rate <- c(1, 2)
      # z = log of a gamma variate: density exp(shape z - rate e^z) rate^shape / Gamma(shape)
      dz <- function(z, k) exp(shape[k] * z - rate[k] * exp(z) + shape[k] * log(rate[k]) -
                                 lgamma(shape[k]))
      pz <- function(z, k) stats::pgamma(exp(z), shape[k], rate[k])
      d2 <- function(t) vapply(t, function(s) stats::integrate(function(a)
        dz(a, 1) * dz(s - 0.3 * a, 2), -Inf, Inf, rel.tol = 1e-10)$value, 0)
      p2 <- function(t) stats::integrate(function(a) dz(a, 1) * pz(t - 0.3 * a, 2), -Inf, Inf,
                                         rel.tol = 1e-12)$value
      q2 <- vapply(probs, function(p) stats::uniroot(function(t) p2(t) - p, c(-8, 6),
                                                     tol = 1e-12)$root, 0)
      var1 <- trigamma(shape[1])
      list(logpost = function(x) {
             z <- c(x[1], x[2] - 0.3 * x[1])
             sum(shape * z - rate * exp(z))
           },
           mode = c(log(shape[1] / rate[1]), 0.3 * log(shape[1] / rate[1]) +
                      log(shape[2] / rate[2])),
           sd = sqrt(c(var1, 0.09 * var1 + trigamma(shape[2]))),
           quantile = rbind(log(stats::qgamma(probs, shape[1], rate[1])), q2),
           density = function(v, t) if (v == 1) dz(t, 1) else d2(t))
    }),
    "beta-logit" = local({
      a <- 1.5
      b <- 6
      list(logpost = function(x) a * stats::plogis(x, log.p = TRUE) +
             b * stats::plogis(-x, log.p = TRUE),
           mode = log(a / b), sd = sqrt(trigamma(a) + trigamma(b)),
           quantile = rbind(stats::qlogis(stats::qbeta(probs, a, b))),
           density = function(v, t) stats::dbeta(stats::plogis(t), a, b) * stats::dlogis(t))
    })
  )
}

quantile_run <- function(p, pname, code, maxvls, seed, nominal) {
  set.seed(seed)
  fit <- tryCatch(suppressWarnings(
    velquad(p$logpost, p$mode, method = code, maxvls = maxvls, relreq = relreq,
            marginals = TRUE, quantities = p$quantities, progress = FALSE)),
    error = function(e) e)
  row <- data.frame(posterior = pname, method = code, budget = nominal, seed = seed,
                    error = "", worst = NA_real_, na = FALSE, sd01 = NA, stringsAsFactors = FALSE)
  if (inherits(fit, "error")) {
    row$error <- substr(conditionMessage(fit), 1, 100)
    return(list(row = row, ratios = numeric(0), dens = numeric(0)))
  }
  q <- suppressWarnings(quantile(fit, c(0.025, 0.5, 0.975)))
  actual <- abs(unclass(q)[, 1:3, drop = FALSE] - p$quantile)
  ratios <- pmax(actual, 1e-9 * p$sd) / pmax(attr(q, "errors"), 1e-9 * p$sd)
  row$na <- anyNA(ratios)
  row$worst <- if (row$na) Inf else max(ratios)
  if (pname == "normal") row$sd01 <- mean(actual[, c(1, 3)] <= 0.01 * p$sd)
  dens <- unlist(lapply(seq_along(p$sd), function(v) {
    d <- marginal(fit, v)
    keep <- d$cdf > 1e-3 & d$cdf < 1 - 1e-3
    abs(d$density[keep] - p$density(v, d$x[keep])) / d$density_error[keep]
  }))
  list(row = row, ratios = as.vector(ratios), dens = dens)
}

quantile_study <- function(chosen = NULL) {
  qposteriors <- quantile_posteriors()
  if (!is.null(chosen)) qposteriors <- qposteriors[intersect(chosen, names(qposteriors))]
  jobs <- list()
  for (pname in names(qposteriors)) for (code in codes) for (b in budgets) {
    if (code %in% random_codes) {
      for (s in seeds) jobs[[length(jobs) + 1]] <- list(pname, code, b, s, b)
    } else {
      for (f in steps) jobs[[length(jobs) + 1]] <- list(pname, code, round(b * f), 1L, b)
    }
  }
  set.seed(1)
  jobs <- jobs[sample.int(length(jobs))]
  started <- proc.time()[["elapsed"]]
  results <- parallel::mclapply(jobs, function(j)
    quantile_run(qposteriors[[j[[1]]]], j[[1]], j[[2]], j[[3]], j[[4]], j[[5]]),
    mc.cores = cores, mc.preschedule = TRUE)
  failed <- vapply(results, inherits, NA, "try-error")
  if (any(failed)) stop("a run failed outside velquad(): ", results[failed][[1]])
  elapsed <- proc.time()[["elapsed"]] - started
  key <- vapply(results, function(r) paste(r$row$method, r$row$posterior, r$row$budget), "")
  cells <- do.call(rbind, lapply(split(results, key), function(rs) {
    rows <- do.call(rbind, lapply(rs, `[[`, "row"))
    ratios <- unlist(lapply(rs, `[[`, "ratios"))
    dens <- unlist(lapply(rs, `[[`, "dens"))
    ok <- ratios[is.finite(ratios)]
    q_w3 <- if (length(ratios)) mean(!is.na(ratios) & ratios <= 3) else NA
    data.frame(posterior = rows$posterior[1], method = rows$method[1], budget = rows$budget[1],
               runs = nrow(rows), err = sum(nzchar(rows$error)),
               q_w2 = if (length(ratios)) mean(!is.na(ratios) & ratios <= 2) else NA,
               q_w3 = q_w3, q_med = if (length(ok)) stats::median(ok) else NA,
               run_w3 = mean(is.finite(rows$worst) & rows$worst <= 3), na = sum(rows$na),
               sd01 = if (all(is.na(rows$sd01))) NA else mean(rows$sd01, na.rm = TRUE),
               dens_w3 = if (length(dens)) mean(!is.na(dens) & dens <= 3) else NA,
               verdict = if (!is.na(q_w3) && q_w3 >= 0.9) "honest" else "FAIL",
               stringsAsFactors = FALSE)
  }))
  cells <- cells[order(match(cells$method, codes), match(cells$posterior, names(qposteriors)),
                       cells$budget), ]
  cat(sprintf(paste("velquad coverage of the quantiles' errors (2.5, 50, 97.5 %%): relreq %g,",
                    "budgets %s; %d seeds (random methods) or budgets x %s (deterministic);",
                    "%d runs in %.0f s on %d cores\n\n"), relreq,
              paste(budgets, collapse = ", "), length(seeds), paste(steps, collapse = ", "),
              length(results), elapsed, cores))
  options(width = 200)
  shown <- cells
  for (col in c("q_w2", "q_w3", "run_w3", "sd01", "dens_w3"))
    shown[[col]] <- ifelse(is.na(shown[[col]]), "-", sprintf("%.2f", shown[[col]]))
  shown$q_med <- ifelse(is.na(shown$q_med), "-", formatC(shown$q_med, digits = 2, format = "g"))
  for (code in codes) {
    cat("==", available$name[available$code == code], sprintf("(%d)", code), "\n")
    print(shown[shown$method == code, -2], row.names = FALSE)
    cat("\n")
  }
  verdicts <- table(cells$verdict)
  cat("cells:", paste(names(verdicts), verdicts, sep = " ", collapse = ", "), "\n")
}
