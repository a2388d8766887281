# The method benchmark: every integration method the package has, at equal budgets, on
# posteriors whose normalising constant and means are known exactly.
#
# For each posterior, method and budget it prints the evaluations used, the actual and the
# reported relative error of the normalising constant, the largest actual and reported error
# of the means (relative to the posterior standard deviations) and the time; the row
# "monte-carlo, marginals" is Monte Carlo with marginals = TRUE, whose time against the plain
# Monte Carlo row is the cost of the quantiles and marginal densities. Random methods
# are summarised by the median over several seeds. Peers (other R packages applied to the
# same problem) come from bench/peers.R and appear as extra rows.
#
# Run from the repository root after tools/run-tests or tools/run-example has installed the
# package into build/rlib:
#   R_LIBS=build/rlib Rscript bench/methods.R [budgets] [seeds] [transforms]
# for example  R_LIBS=build/rlib Rscript bench/methods.R 1e3,1e4,1e5 5
# Without transforms each method runs with its default transformation control (the
# "transform" column of velquad_methods()); with a list such as 10,20 every method runs
# under each, which is how the defaults were chosen. With VELQUAD_BENCH_SAVE=file.rds the
# results of every run (constant, means, covariance) are saved there too, for bench/drift.R
# to compare two builds, and the peers are left out.
library(velquad)

args <- commandArgs(trailingOnly = TRUE)
budgets <- if (length(args) >= 1) as.numeric(strsplit(args[1], ",")[[1]]) else c(1e3, 1e4, 1e5)
seeds <- if (length(args) >= 2) seq_len(as.integer(args[2])) else 1:5
transforms <- if (length(args) >= 3) as.integer(strsplit(args[3], ",")[[1]]) else NA_integer_

# Posteriors with exact answers. Each: logpost, mode, log_constant, means, sd.
bench_posteriors <- list(
  "near-normal (correlated normal, 4)" = local({
    m <- c(1, -2, 0.5, 3)
    S <- 0.5 * diag(4) + 0.5 * outer(1:4, 1:4, function(i, j) 0.6^abs(i - j))
    Si <- solve(S)
    list(logpost = function(x) { d <- x - m; -0.5 * sum(d * (Si %*% d)) },
         mode = m, log_constant = 2 * log(2 * pi) + 0.5 * log(det(S)),
         means = m, sd = sqrt(diag(S)))
  }),
  "heavy-tailed (multivariate t, nu = 5, 4)" = local({
    nu <- 5; d <- 4
    S <- diag(c(1, 2, 0.5, 1.5))
    Si <- solve(S)
    list(logpost = function(x) -(nu + d) / 2 * log1p(sum(x * (Si %*% x)) / nu),
         mode = rep(0, d),
         log_constant = lgamma(nu / 2) - lgamma((nu + d) / 2) + d / 2 * log(nu * pi) +
           0.5 * log(det(S)),
         means = rep(0, d), sd = sqrt(diag(S) * nu / (nu - 2)))
  }),
  "logistic tails (independent logistic, 5)" = local({
    a <- c(0.5, -1, 0, 1, 2)
    b <- c(1, 0.4, 2, 1, 0.7)
    list(logpost = function(x) { z <- (x - a) / b; sum(-z - 2 * log1p(exp(-z))) },
         mode = a, log_constant = sum(log(b)), means = a, sd = b * pi / sqrt(3))
  }),
  "skewed (log-gamma, 3)" = local({
    shape <- c(2, 3, 5); rate <- c(1, 2, 0.5)
    list(logpost = function(x) sum(shape * x - rate * exp(x)),
         mode = log(shape / rate),
         log_constant = sum(lgamma(shape) - shape * log(rate)),
         means = digamma(shape) - log(rate), sd = sqrt(trigamma(shape)))
  })
)

peers <- list()
if (file.exists("bench/peers.R") && !nzchar(Sys.getenv("VELQUAD_BENCH_SAVE")))
  source("bench/peers.R")

random_codes <- c(0L, 1L, 20L, 32L, 34L, 35L)
save_file <- Sys.getenv("VELQUAD_BENCH_SAVE")
saved <- list()

# One run: actual and reported errors, or NULL when the method is not available.
run_method <- function(p, method, budget, seed, transform, marginals = FALSE) {
  set.seed(seed)
  t0 <- proc.time()[["elapsed"]]
  if (is.na(transform)) transform <- NULL
  fit <- tryCatch(suppressWarnings(velquad(p$logpost, p$mode, method = method,
                                           transform = transform,
                                           maxvls = as.integer(budget), relreq = 0,
                                           marginals = marginals)),
                  error = function(e) e)
  elapsed <- proc.time()[["elapsed"]] - t0
  if (inherits(fit, "error")) {
    if (grepl("not available", conditionMessage(fit))) return(NULL)
    return(data.frame(evals = NA, const_err = NA, const_rep = NA, mean_err = NA,
                      mean_rep = NA, time = elapsed, note = conditionMessage(fit)))
  }
  if (nzchar(save_file))
    saved[[length(saved) + 1L]] <<- list(posterior = p$name, method = method, budget = budget,
                                         seed = seed, transform = transform,
                                         log_constant = fit$log_constant, means = fit$means,
                                         covariance = fit$covariance, sd = p$sd)
  data.frame(
    evals = fit$evaluations,
    const_err = abs(expm1(fit$log_constant - p$log_constant)),
    const_rep = fit$relative_error,
    mean_err = max(abs(fit$means - p$means) / p$sd),
    mean_rep = max(fit$mean_errors / p$sd),
    time = elapsed, note = "")
}

summarise_runs <- function(runs) {
  num <- vapply(runs[c("evals", "const_err", "const_rep", "mean_err", "mean_rep", "time")],
                stats::median, numeric(1), na.rm = TRUE)
  as.data.frame(as.list(num))
}

rows <- list()
methods <- velquad_methods()
methods <- methods[methods$available, ]
for (pname in names(bench_posteriors)) {
  p <- bench_posteriors[[pname]]
  p$name <- pname
  for (budget in budgets) {
    for (k in seq_len(nrow(methods))) for (tr in transforms) {
      m <- methods$name[k]
      code <- methods$code[k]
      use_seeds <- if (code %in% random_codes) seeds else seeds[1]
      runs <- lapply(use_seeds, function(s) run_method(p, m, budget, s, tr))
      if (any(vapply(runs, is.null, logical(1)))) next
      runs <- do.call(rbind, runs)
      rows[[length(rows) + 1]] <- cbind(posterior = pname, method = m,
                                        transform = if (is.na(tr)) methods$transform[k] else tr,
                                        budget = budget, summarise_runs(runs))
    }
    # The cost of the marginals (quantiles and densities of every parameter): Monte Carlo,
    # the default method, with them on; its time against the plain row above.
    runs <- do.call(rbind, lapply(seeds, function(s) run_method(p, "monte-carlo", budget, s,
                                                                 NA_integer_, TRUE)))
    rows[[length(rows) + 1]] <- cbind(posterior = pname, method = "monte-carlo, marginals",
                                      transform = methods$transform[methods$code == 0L],
                                      budget = budget, summarise_runs(runs))
    for (peer in names(peers)) {
      r <- tryCatch(peers[[peer]](p, budget), error = function(e) NULL)
      if (is.null(r)) next
      rows[[length(rows) + 1]] <- cbind(posterior = pname, method = peer, transform = NA,
                                        budget = budget, r)
    }
  }
}
table <- do.call(rbind, rows)
cat(sprintf("velquad method benchmark: budgets %s; random methods: median of %d seeds\n",
            paste(budgets, collapse = ", "), length(seeds)))
cat("const_err/const_rep: actual/reported relative error of the normalising constant;\n")
cat("mean_err/mean_rep: largest actual/reported error of a mean, in posterior sd units\n\n")
for (pname in unique(table$posterior)) {
  cat("==", pname, "\n")
  sub <- table[table$posterior == pname, -1]
  print(format(sub, digits = 3), row.names = FALSE)
  cat("\n")
}
if (nzchar(save_file)) saveRDS(saved, save_file)
