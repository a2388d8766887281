# A second worked example: the dose-response posterior of logistic_regression.R, integrated by
# randomised lattice rules and, for comparison, by Monte Carlo with the same budget. On a
# smooth posterior the lattice rules' error falls much faster with the number of evaluations.
library(velquad)

dose <- c(-0.86, -0.30, -0.05, 0.73)
deaths <- c(0, 1, 3, 5)
animals <- rep(5, 4)

log_posterior <- function(beta) {
  eta <- beta[1] + beta[2] * dose
  sum(deaths * eta - animals * log1p(exp(eta)))
}
ld50 <- function(beta) c(LD50 = unname(-beta[1] / beta[2]))

set.seed(2026)
fit <- velquad(log_posterior, mode = c(intercept = 0, slope = 1), find_mode = TRUE,
               means = ld50, method = "lattice", maxvls = 100000, relreq = 1e-5,
               print = TRUE)
cat("\n")
summary(fit)

set.seed(2026)
mc <- velquad(log_posterior, mode = fit$mode, means = ld50, method = "monte-carlo",
              maxvls = fit$evaluations, relreq = 1e-5)
cat("\nSame budget,", fit$evaluations, "evaluations: relative error of the constant",
    format(fit$relative_error, digits = 2), "(lattice) against",
    format(mc$relative_error, digits = 2), "(Monte Carlo)\n")
