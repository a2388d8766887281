# Coverage of the reported errors: do they cover the truth?
#
# For every available method, on posteriors whose normalising constant and means are known
# exactly (normal, Student t, skewed, banana-shaped, mixture; 2 to 10 parameters), over many
# seeds (random methods) or several budgets (deterministic methods), it prints the fraction
# of runs in which the actual error is within 2 and within 3 times the reported error, and
# the median ratio actual/reported, for the normalising constant and for the means (all
# components pooled). A method whose reported errors are honest standard errors covers about
# 95% at 2 and 99.7% at 3 with a median ratio near 0.67; one far below that understates its
# error.
#
# Run from the repository root after tools/run-tests has installed the package:
#   R_LIBS=build/rlib Rscript bench/coverage.R [budget] [seeds]
# for example  R_LIBS=build/rlib Rscript bench/coverage.R 10000 40
library(velquad)

args <- commandArgs(trailingOnly = TRUE)
budget <- if (length(args) >= 1) as.numeric(args[1]) else 1e4
seeds <- if (length(args) >= 2) seq_len(as.integer(args[2])) else 1:30
# Deterministic methods give one answer per budget: their runs are a ladder of budgets.
ladder <- round(budget * c(0.25, 0.4, 0.6, 1, 1.5, 2.5, 4))
random_codes <- c(0L, 1L, 20L, 32L, 34L, 35L)

normal <- function(d, rho = 0.5) {
  m <- seq(-1, 1, length.out = d)
  S <- outer(seq_len(d), seq_len(d), function(i, j) rho^abs(i - j)) * outer(1:d, 1:d,
    function(i, j) sqrt((1 + i / d) * (1 + j / d)))
  Si <- solve(S)
  list(logpost = function(x) { z <- x - m; -0.5 * sum(z * (Si %*% z)) },
       mode = m, log_constant = d / 2 * log(2 * pi) + 0.5 * log(det(S)), means = m)
}

student <- function(d, nu = 5) {
  S <- diag(seq(0.5, 2, length.out = d))
  S[1, d] <- S[d, 1] <- 0.3 * sqrt(S[1, 1] * S[d, d])
  Si <- solve(S)
  list(logpost = function(x) -(nu + d) / 2 * log1p(sum(x * (Si %*% x)) / nu),
       mode = rep(0, d),
       log_constant = lgamma(nu / 2) - lgamma((nu + d) / 2) + d / 2 * log(nu * pi) +
         0.5 * log(det(S)),
       means = rep(0, d))
}

# x = B z with z_i the log of a gamma variate: skewed with a heavy left tail, correlated.
skewed <- function(d) {
  shape <- rep(c(2, 3, 5), length.out = d)
  rate <- rep(c(1, 2, 0.5), length.out = d)
  B <- diag(d)
  B[lower.tri(B)] <- 0.3
  Bi <- solve(B)
  list(logpost = function(x) { z <- Bi %*% x; sum(shape * z - rate * exp(z)) },
       mode = as.vector(B %*% log(shape / rate)),
       log_constant = sum(lgamma(shape) - shape * log(rate)) + log(abs(det(B))),
       means = as.vector(B %*% (digamma(shape) - log(rate))))
}

# x1 ~ N(0, s^2), x2 | x1 ~ N(b (x1^2 - s^2), 1), further coordinates standard normal.
banana <- function(d, s = 1.5, b = 0.3) {
  list(logpost = function(x) -x[1]^2 / (2 * s^2) - (x[2] - b * (x[1]^2 - s^2))^2 / 2 -
         sum(x[-(1:2)]^2) / 2,
       mode = c(0, -b * s^2, rep(0, d - 2)),
       log_constant = d / 2 * log(2 * pi) + log(s), means = rep(0, d))
}

# 0.7 N(0, I) + 0.3 N(mu, 0.6^2 I): asymmetric, one mode near the heavier component.
mixture <- function(d) {
  mu <- rep(1.5 / sqrt(d), d)
  lp <- function(x) {
    a <- log(0.7) - sum(x^2) / 2
    b <- log(0.3) - d * log(0.6) - sum((x - mu)^2) / (2 * 0.36)
    max(a, b) + log1p(exp(-abs(a - b)))
  }
  mode <- stats::optim(rep(0, d), lp, method = "BFGS",
                       control = list(fnscale = -1, reltol = 1e-14))$par
  list(logpost = lp, mode = mode, log_constant = d / 2 * log(2 * pi), means = 0.3 * mu)
}

posteriors <- list(
  "normal 2" = normal(2), "normal 5" = normal(5), "normal 10" = normal(10),
  "Student t5 2" = student(2), "Student t5 6" = student(6),
  "skewed 3" = skewed(3), "skewed 8" = skewed(8),
  "banana 2" = banana(2), "banana 4" = banana(4),
  "mixture 2" = mixture(2), "mixture 4" = mixture(4)
)

# Ratios actual/reported of one run, or NULL when the method is not available.
ratios_of <- function(p, code, maxvls, seed) {
  set.seed(seed)
  fit <- tryCatch(suppressWarnings(velquad(p$logpost, p$mode, method = code,
                                           maxvls = as.integer(maxvls), relreq = 0)),
                  error = function(e) e)
  if (inherits(fit, "error")) {
    if (grepl("not available", conditionMessage(fit))) return(NULL)
    return(list(constant = NA_real_, means = rep(NA_real_, length(p$means))))
  }
  if (is.na(fit$log_constant))
    return(list(constant = NA_real_, means = rep(NA_real_, length(p$means))))
  list(constant = abs(expm1(fit$log_constant - p$log_constant)) / fit$relative_error,
       means = abs(fit$means - p$means) / fit$mean_errors)
}

summary_of <- function(r) {
  ok <- r[!is.na(r)]
  c(runs = length(r), failed = sum(is.na(r)),
    within2 = if (length(ok)) mean(ok <= 2) else NA,
    within3 = if (length(ok)) mean(ok <= 3) else NA,
    median = if (length(ok)) stats::median(ok) else NA)
}

rows <- list()
method_table <- velquad_methods()
for (name in method_table$name) {
  code <- method_table$code[method_table$name == name]
  random <- code %in% random_codes
  started <- proc.time()[["elapsed"]]
  for (pname in names(posteriors)) {
    p <- posteriors[[pname]]
    runs <- if (random) lapply(seeds, function(s) ratios_of(p, code, budget, s))
            else lapply(ladder, function(b) ratios_of(p, code, b, 1))
    if (any(vapply(runs, is.null, logical(1)))) break
    const <- summary_of(vapply(runs, `[[`, 0, "constant"))
    means <- summary_of(unlist(lapply(runs, `[[`, "means")))
    rows[[length(rows) + 1]] <- data.frame(
      method = name, posterior = pname, runs = const[["runs"]], failed = const[["failed"]],
      c_within2 = const[["within2"]], c_within3 = const[["within3"]],
      c_median = const[["median"]], m_within2 = means[["within2"]],
      m_within3 = means[["within3"]], m_median = means[["median"]])
  }
  if (length(rows) && rows[[length(rows)]]$method == name)
    cat(sprintf("%s: %.0f s\n", name, proc.time()[["elapsed"]] - started), file = stderr())
}
table <- do.call(rbind, rows)

cat(sprintf(paste("velquad coverage of reported errors: budget %g, %d seeds (random methods)",
                  "or budgets %s (deterministic)\n"),
            budget, length(seeds), paste(ladder, collapse = ", ")))
cat("c_: normalising constant, m_: means (components pooled); within2/3: fraction of runs",
    "with actual error <= 2/3 x reported; median: median actual/reported;",
    "failed: runs without a positive constant or with an error\n\n")
options(width = 160)
shown <- table
for (col in grep("within|median", names(shown))) shown[[col]] <- sprintf("%.2f", shown[[col]])
for (name in unique(shown$method)) {
  cat("==", name, "\n")
  print(shown[shown$method == name, -1], row.names = FALSE)
  cat("\n")
}
