# A worked example: the posterior of a logistic regression on a small data set, integrated
# end to end. velquad finds the mode, transforms the variables to the posterior's own shape
# and integrates by antithetic Monte Carlo; the LD50, a derived quantity, gets its posterior
# mean, its credible interval and its marginal density from the same integration.
library(velquad)

# Trials of a dose-response experiment: deaths out of 5 animals at four log doses.
dose <- c(-0.86, -0.30, -0.05, 0.73)
deaths <- c(0, 1, 3, 5)
animals <- rep(5, 4)

# Flat prior on intercept and slope, binomial likelihood.
log_posterior <- function(beta) {
  eta <- beta[1] + beta[2] * dose
  sum(deaths * eta - animals * log1p(exp(eta)))
}

# The dose at which half of the animals die, LD50 = -intercept / slope.
ld50 <- function(beta) c(ld50 = -beta[[1]] / beta[[2]])

set.seed(2026)
fit <- velquad(log_posterior, mode = c(intercept = 0, slope = 1), find_mode = TRUE,
               quantities = ld50, method = "monte-carlo", maxvls = 200000, relreq = 5e-3,
               print = TRUE)
cat("\n")
summary(fit)

# The LD50's 95% credible interval, each end with its integration error.
q <- quantile(fit, c(0.025, 0.975))
cat(sprintf("\nLD50: posterior mean %.4f, 95%% interval %.4f (error %.1g) to %.4f (error %.1g)\n",
            fit$quantities[["ld50"]], q["ld50", 1], attr(q, "errors")["ld50", 1],
            q["ld50", 2], attr(q, "errors")["ld50", 2]))
