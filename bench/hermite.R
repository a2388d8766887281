# The Gauss-Hermite benchmark: product (code 30) and modified (code 31) Gauss-Hermite rules
# under the transform controls 10 (modal factor only) and 20 (with the probed tail scale
# factors), against the peers of bench/peers.R (aghq), on posteriors of 2 to 6 parameters
# whose normalising constant and means are known exactly.
#
# For each posterior, method and budget it prints the evaluations used, the actual and the
# reported relative error of the normalising constant, the largest actual and reported error
# of the means (in posterior sd units), whether the reported errors cover the actual ones,
# and the time. velquad's counts are those of the method (its set-up is not counted); the
# peers count every evaluation.
#
# Run from the repository root after tools/run-tests has installed the package:
#   R_LIBS=build/rlib Rscript bench/hermite.R [budgets]
library(velquad)

args <- commandArgs(trailingOnly = TRUE)
budgets <- if (length(args) >= 1) as.numeric(strsplit(args[1], ",")[[1]]) else
  c(1e2, 1e3, 1e4, 1e5)

bench_posteriors <- list(
  "correlated normal, 4" = local({
    m <- c(1, -2, 0.5, 3)
    S <- 0.5 * diag(4) + 0.5 * outer(1:4, 1:4, function(i, j) 0.6^abs(i - j))
    Si <- solve(S)
    list(logpost = function(x) { d <- x - m; -0.5 * sum(d * (Si %*% d)) },
         mode = m, log_constant = 2 * log(2 * pi) + 0.5 * log(det(S)),
         means = m, sd = sqrt(diag(S)))
  }),
  "logistic, 2" = local({
    a <- c(0.5, -1); b <- c(1, 0.4)
    list(logpost = function(x) { z <- (x - a) / b; sum(-z - 2 * log1p(exp(-z))) },
         mode = a, log_constant = sum(log(b)), means = a, sd = b * pi / sqrt(3))
  }),
  "skewed log-gamma, 3" = local({
    shape <- c(2, 3, 5); rate <- c(1, 2, 0.5)
    list(logpost = function(x) sum(shape * x - rate * exp(x)),
         mode = log(shape / rate), log_constant = sum(lgamma(shape) - shape * log(rate)),
         means = digamma(shape) - log(rate), sd = sqrt(trigamma(shape)))
  }),
  "mildly skewed log-gamma, 6" = local({
    shape <- c(4, 6, 5, 8, 10, 7); rate <- c(1, 2, 0.5, 1, 3, 2)
    list(logpost = function(x) sum(shape * x - rate * exp(x)),
         mode = log(shape / rate), log_constant = sum(lgamma(shape) - shape * log(rate)),
         means = digamma(shape) - log(rate), sd = sqrt(trigamma(shape)))
  })
)

peers <- list()
if (file.exists("bench/peers.R")) source("bench/peers.R")

variants <- list(
  "gauss-hermite, transform 10" = list("gauss-hermite", 10L),
  "gauss-hermite, transform 20" = list("gauss-hermite", 20L),
  "modified-gauss-hermite, transform 10" = list("modified-gauss-hermite", 10L),
  "modified-gauss-hermite, transform 20" = list("modified-gauss-hermite", 20L)
)

run_variant <- function(p, v, budget) {
  t0 <- proc.time()[["elapsed"]]
  fit <- suppressWarnings(velquad(p$logpost, p$mode, method = v[[1]], transform = v[[2]],
                                  maxvls = as.integer(budget), relreq = 0))
  data.frame(evals = fit$evaluations,
             const_err = abs(expm1(fit$log_constant - p$log_constant)),
             const_rep = fit$relative_error,
             mean_err = max(abs(fit$means - p$means) / p$sd),
             mean_rep = max(fit$mean_errors / p$sd),
             time = proc.time()[["elapsed"]] - t0)
}

rows <- list()
for (pname in names(bench_posteriors)) {
  p <- bench_posteriors[[pname]]
  for (budget in budgets) {
    for (vname in names(variants))
      rows[[length(rows) + 1]] <- cbind(posterior = pname, method = vname, budget = budget,
                                        run_variant(p, variants[[vname]], budget))
    for (peer in names(peers)) {
      r <- tryCatch(peers[[peer]](p, budget), error = function(e) NULL)
      if (!is.null(r))
        rows[[length(rows) + 1]] <- cbind(posterior = pname, method = peer, budget = budget, r)
    }
  }
}
table <- do.call(rbind, rows)
table$covered <- ifelse(is.na(table$const_rep), "",
                        ifelse(table$const_rep >= table$const_err &
                                 table$mean_rep >= table$mean_err, "yes", "no"))
cat(sprintf("Gauss-Hermite benchmark: budgets %s\n", paste(budgets, collapse = ", ")))
cat("const_err/const_rep: actual/reported relative error of the normalising constant;\n")
cat("mean_err/mean_rep: largest actual/reported error of a mean, in posterior sd units;\n")
cat("covered: both reported errors at least the actual ones\n\n")
for (pname in unique(table$posterior)) {
  cat("==", pname, "\n")
  sub <- table[table$posterior == pname, -1]
  print(format(sub, digits = 3), row.names = FALSE)
  cat("\n")
}
