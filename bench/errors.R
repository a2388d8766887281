# The honesty of the reported errors, on the posteriors where they were known to fall short:
# for chosen methods, budgets and seeds (random methods) or budget ladders (deterministic
# ones) it prints, for the log normalising constant and for the worst posterior mean (each
# mean's actual error over its reported one, the largest of the run), the fraction of runs
# with actual error within 2 and 3 times the reported one and the median actual/reported.
# An honest standard error covers about 95 % at 2 and 99.7 % at 3, median ratio about 0.67.
#
# Run from the repository root after installing into build/rlib:
#   R_LIBS=build/rlib Rscript bench/errors.R [posteriors] [methods] [budget] [runs] [cores]
# posteriors and methods are comma-separated names or codes ("all" for every one), for
# example  R_LIBS=build/rlib Rscript bench/errors.R t5,gumbel 30,31 1e4 8 4
library(velquad)

args <- commandArgs(trailingOnly = TRUE)
arg <- function(i, default) if (length(args) >= i) args[i] else default
chosen_posteriors <- strsplit(arg(1, "all"), ",")[[1]]
chosen_methods <- strsplit(arg(2, "all"), ",")[[1]]
budget <- as.numeric(arg(3, "1e4"))
runs <- as.integer(arg(4, "20"))
cores <- as.integer(arg(5, "4"))

# Posteriors with exact answers (or, for the logistic regression, a converged reference).
posterior <- list()
posterior$normal <- local({
  S <- matrix(c(1, 0.6, 0.2, 0.6, 2, 0.5, 0.2, 0.5, 0.5), 3)
  Si <- solve(S)
  m <- c(1, -2, 0.5)
  list(logpost = function(x) { z <- x - m; -0.5 * sum(z * (Si %*% z)) }, mode = m,
       log_constant = 1.5 * log(2 * pi) + 0.5 * log(det(S)), means = m)
})
posterior$t5 <- local({
  S <- matrix(c(1, 0.5, 0, 0.5, 1, 0.3, 0, 0.3, 2), 3)
  Si <- solve(S)
  nu <- 5
  d <- 3
  list(logpost = function(x) -(nu + d) / 2 * log1p(sum(x * (Si %*% x)) / nu),
       mode = rep(0, d),
       log_constant = lgamma(nu / 2) - lgamma((nu + d) / 2) + d / 2 * log(nu * pi) +
         0.5 * log(det(S)),
       means = rep(0, d))
})
# Three independent Gumbel (extreme value) variates, normalised.
posterior$gumbel <- list(logpost = function(x) sum(-x - exp(-x)), mode = rep(0, 3),
                         log_constant = 0, means = rep(-digamma(1), 3))
# x1 ~ N(0, s^2), x2 | x1 ~ N(b (x1^2 - s^2), 1).
banana <- function(s, b) {
  list(logpost = function(x) -x[1]^2 / (2 * s^2) - (x[2] - b * (x[1]^2 - s^2))^2 / 2,
       mode = c(0, -b * s^2), log_constant = log(2 * pi) + log(s), means = c(0, 0))
}
posterior$banana <- banana(1.5, 0.3)
posterior$banana_strong <- banana(2, 0.5)
posterior$logistic <- local({
  ex <- velquad_example("bwlpst")
  # Reference: two lattice runs of 8e6 evaluations under transform = 4, relative error of
  # the constant 2.4e-5 each; lattice and Monte Carlo under transforms 10 and 20 agree.
  list(logpost = ex$logpost, mode = ex$mode, log_constant = -108.25941,
       means = c(1.67841, -0.0557747, -0.0152186, 0.495698, 1.380690, 1.973715, 0.694512))
})

method_codes <- velquad_methods()$code
random_codes <- c(0L, 1L, 20L, 32L, 34L, 35L)
if (!identical(chosen_posteriors, "all")) posterior <- posterior[chosen_posteriors]
if (!identical(chosen_methods, "all")) method_codes <- as.integer(chosen_methods)

one_run <- function(p, code, maxvls, seed) {
  set.seed(seed)
  fit <- tryCatch(suppressWarnings(velquad(p$logpost, p$mode, method = code,
                                           maxvls = as.integer(maxvls), relreq = 0)),
                  error = function(e) NULL)
  if (is.null(fit) || is.na(fit$log_constant))
    return(c(z = NA, mean = NA, actual = NA, reported = NA))
  actual <- abs(expm1(fit$log_constant - p$log_constant))
  c(z = actual / fit$relative_error,
    mean = max(abs(fit$means - p$means) / fit$mean_errors),
    actual = actual, reported = fit$relative_error)
}

cover <- function(r) {
  r <- r[!is.na(r)]
  c(within2 = mean(r <= 2), within3 = mean(r <= 3), median = stats::median(r))
}

rows <- list()
for (code in method_codes) for (pname in names(posterior)) {
  p <- posterior[[pname]]
  random <- code %in% random_codes
  plan <- if (random) data.frame(maxvls = budget, seed = seq_len(runs)) else
    data.frame(maxvls = round(budget * exp(seq(log(0.25), log(4), length.out = runs))),
               seed = 1L)
  r <- parallel::mclapply(seq_len(nrow(plan)), function(i)
    one_run(p, code, plan$maxvls[i], plan$seed[i]), mc.cores = cores)
  r <- do.call(rbind, r)
  z <- cover(r[, "z"])
  m <- cover(r[, "mean"])
  rows[[length(rows) + 1L]] <- data.frame(
    method = code, posterior = pname, runs = nrow(r), failed = sum(is.na(r[, "z"])),
    z_within2 = z[["within2"]], z_within3 = z[["within3"]], z_median = z[["median"]],
    m_within2 = m[["within2"]], m_within3 = m[["within3"]], m_median = m[["median"]],
    z_actual = stats::median(r[, "actual"], na.rm = TRUE),
    z_reported = stats::median(r[, "reported"], na.rm = TRUE))
}
table <- do.call(rbind, rows)
cat(sprintf("budget %g, %d runs per cell (%s)\n", budget, runs,
            "seeds for random methods, a ladder of budgets 0.25 to 4 times for the others"))
for (col in grep("within|median", names(table))) table[[col]] <- round(table[[col]], 2)
for (col in c("z_actual", "z_reported")) table[[col]] <- signif(table[[col]], 2)
options(width = 150)
print(table, row.names = FALSE)
