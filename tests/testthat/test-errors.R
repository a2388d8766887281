# Reported errors that hold: rules whose successive estimates agree too well, the few shifts
# of the lattice rules, means as ratios of two estimated integrals.

t5_posterior <- function() {
  S <- matrix(c(1, 0.5, 0, 0.5, 1, 0.3, 0, 0.3, 2), 3)
  Si <- solve(S)
  list(logpost = function(x) -4 * log1p(sum(x * (Si %*% x)) / 5), mode = c(0, 0, 0),
       log_constant = lgamma(2.5) - lgamma(4) + 1.5 * log(5 * pi) + 0.5 * log(det(S)))
}

heavy_or_curved <- list(
  t5 = t5_posterior(),
  gumbel = list(logpost = function(x) sum(-x - exp(-x)), mode = c(0, 0, 0), log_constant = 0),
  banana = list(logpost = function(x) -x[1]^2 / 4.5 - (x[2] - 0.3 * (x[1]^2 - 2.25))^2 / 2,
                mode = c(0, -0.675), log_constant = log(2 * pi * 1.5)))

test_that("Gauss-Hermite errors cover slowly converging rules", {
  # The difference of the last two orders was 3 to 17 times too small on these.
  for (name in names(heavy_or_curved)) for (code in c(30L, 31L)) for (maxvls in c(1e4, 1e5)) {
    p <- heavy_or_curved[[name]]
    # The largest budget here reaches the largest rule in two dimensions, which a warning
    # says; the error is what is tested.
    fit <- suppressWarnings(velquad(p$logpost, p$mode, method = code, maxvls = maxvls,
                                    relreq = 0))
    actual <- abs(expm1(fit$log_constant - p$log_constant))
    expect_lte(actual, 3 * fit$relative_error, label = sprintf("%s, %d, %g", name, code, maxvls))
  }
})

test_that("a normal posterior stays exact under Gauss-Hermite, its errors not inflated", {
  p <- posterior_mvn()
  fit <- velquad(p$logpost, p$mode, method = "gauss-hermite", maxvls = 1e4, relreq = 1e-8)
  expect_equal(fit$status, 0L)
  expect_lt(fit$relative_error, 1e-11)
  sd <- sqrt(diag(p$covariance))
  expect_true(all(fit$mean_errors < 1e-11 * sd))
  expect_true(all(abs(fit$means - p$means) < 1e-11 * sd))
  expect_true(all(fit$covariance_errors < 1e-10))
  expect_equal(fit$covariance, p$covariance, tolerance = 1e-10, ignore_attr = TRUE)
})

test_that("lattice errors from four shifts cover like a normal standard error", {
  # Unwidened, fewer than three runs in four had the actual error within 3 times this one.
  p <- t5_posterior()
  ratio <- vapply(1:40, function(seed) {
    set.seed(seed)
    # Whether the weights' tail casts doubt on the errors is not the question here.
    fit <- suppressWarnings(velquad(p$logpost, p$mode, method = "lattice", maxvls = 1e4,
                                    relreq = 0))
    abs(expm1(fit$log_constant - p$log_constant)) / fit$relative_error
  }, 0)
  expect_gte(mean(ratio <= 3), 0.9)
})

# The worst ratio of actual to reported error over the constant, the means, the covariance
# entries and the extra mean E[x1 x2] of a fit to p (errors of means in posterior sds).
worst_ratio_normal <- function(fit, p) {
  sd <- sqrt(diag(p$covariance))
  floor <- 1e-9
  ratio <- function(actual, reported) max(pmax(actual, floor) / pmax(reported, floor))
  extra <- p$covariance[1, 2] + p$means[1] * p$means[2]
  max(ratio(abs(expm1(fit$log_constant - p$log_constant)), fit$relative_error),
      ratio(abs(fit$means - p$means) / sd, fit$mean_errors / sd),
      ratio(abs(fit$covariance - p$covariance) / outer(sd, sd),
            fit$covariance_errors / outer(sd, sd)),
      ratio(abs(fit$extra_means - extra) / abs(extra), fit$extra_errors / abs(extra)))
}

# A correlated normal in 4 dimensions, with its exact answers.
correlated_normal <- function() {
  m <- c(1, -2, 0.5, 3)
  S <- 0.5 * diag(4) + 0.5 * outer(1:4, 1:4, function(i, j) 0.6^abs(i - j))
  Si <- solve(S)
  list(logpost = function(x) { z <- x - m; -0.5 * sum(z * (Si %*% z)) }, mode = m,
       log_constant = 2 * log(2 * pi) + 0.5 * log(det(S)), means = m, covariance = S)
}

test_that("lattice errors of every moment hold when a stage ends the integration", {
  # A stage whose few shifts happen to agree meets the request and ends the integration,
  # so the stage returned is the one that understates its error: with errors widened only
  # to a normal one's 95 % and no bound from the stage before, 3 runs in 4 held here.
  p <- correlated_normal()
  for (code in c(1L, 35L)) {
    held <- vapply(1:40, function(seed) {
      set.seed(seed)
      fit <- velquad(p$logpost, p$mode, means = function(x) x[1] * x[2], method = code,
                     maxvls = 3e4, relreq = 1e-3)
      worst_ratio_normal(fit, p) <= 3
    }, NA)
    expect_gte(mean(held), 0.9, label = sprintf("method %d", code))
  }
})

test_that("an adaptive pass that finds little new mass does not settle the error", {
  # On this curved posterior the passes moved the constant by 0.4, then by 0.02, with 0.24
  # still missing: an error from the last change alone was 6 times too small.
  s <- 2
  b <- 0.4
  lp <- function(x) -x[1]^2 / (2 * s^2) - (x[2] - b * (x[1]^2 - s^2))^2 / 2 - x[3]^2 / 2
  fit <- velquad(lp, c(0, -b * s^2, 0), method = "adaptive", maxvls = 1e5)
  actual <- abs(expm1(fit$log_constant - (1.5 * log(2 * pi) + log(s))))
  expect_lte(actual, 3 * fit$relative_error)
  expect_true(all(abs(fit$means) <= 3 * fit$mean_errors))
})

test_that("lattice errors hold beside a jump in the density", {
  # Cut at 1.5 sds the periodised integrand is discontinuous and its rules converge far more
  # slowly than on smooth ones: bounded by the stage before at the smooth rate, the errors of
  # the constant or the means fell short in 7 runs of 40.
  cut <- -1.5
  tail <- pnorm(-cut)
  m <- dnorm(cut) / tail
  v <- 1 + cut * m - m^2
  lp <- function(x) if (x[1] < cut) -Inf else -x[1]^2 / 2 - (x[2] - x[1] / 2)^2 / 2
  means <- c(m, m / 2)
  sds <- sqrt(c(v, 1 + v / 4))
  held <- vapply(1:40, function(seed) {
    set.seed(seed)
    fit <- suppressWarnings(velquad(lp, c(0, 0), method = "lattice", maxvls = 1e4))
    abs(expm1(fit$log_constant - log(2 * pi * tail))) <= 3 * fit$relative_error &&
      all(abs(fit$means - means) / sds <= 3 * fit$mean_errors / sds)
  }, NA)
  expect_gte(mean(held), 0.9)
})

test_that("stochastic radial-spherical errors hold on exponential tails", {
  # A Beta on the logit scale has exponential tails: against the rules' normal radial weight
  # the replications have an infinite variance, and their spread alone left the variance's
  # error too small in about a fifth of the runs.
  a <- 1.5
  b <- 6
  lp <- function(x) a * plogis(x, log.p = TRUE) + b * plogis(-x, log.p = TRUE)
  mean <- digamma(a) - digamma(b)
  variance <- trigamma(a) + trigamma(b)
  held <- vapply(1:40, function(seed) {
    set.seed(seed)
    fit <- suppressWarnings(velquad(lp, log(a / b), method = "stochastic-radial-spherical",
                                    maxvls = 1e4))
    abs(expm1(fit$log_constant - lbeta(a, b))) <= 3 * fit$relative_error &&
      abs(fit$means - mean) <= 3 * fit$mean_errors &&
      abs(fit$covariance - variance) <= 3 * fit$covariance_errors
  }, NA)
  expect_gte(mean(held), 0.9)
})

test_that("adaptive passes whose changes shrink slowly say the error falls slowly", {
  # On this normal the mean of x4 changed by about the same over each pass, as an error
  # falling like T^-0.1 does: scaled as if it fell like 1/sqrt(T) its error was 3.1 times
  # too small.
  p <- correlated_normal()
  fit <- velquad(p$logpost, p$mode, means = function(x) x[1] * x[2], method = "adaptive",
                 maxvls = 2e5)
  expect_lte(worst_ratio_normal(fit, p), 3)
})

test_that("the mixed method's sampled tail and random shells count their few samples", {
  # The mass of this curved posterior reaches far into the sampled tail, whose 40 samples
  # count as 3 where the weights are uneven: as plain standard errors half the runs held.
  s <- 2
  b <- 0.4
  lp <- function(x) -x[1]^2 / (2 * s^2) - (x[2] - b * (x[1]^2 - s^2))^2 / 2 - x[3]^2 / 2
  held <- vapply(1:40, function(seed) {
    set.seed(seed)
    fit <- velquad(lp, c(0, -b * s^2, 0), method = "mixed-spherical-radial", maxvls = 3e4)
    actual <- abs(expm1(fit$log_constant - (1.5 * log(2 * pi) + log(s))))
    actual <= 3 * fit$relative_error && all(abs(fit$means) <= 3 * fit$mean_errors)
  }, NA)
  expect_gte(mean(held), 0.9)
})

test_that("a mean near zero can meet its request: it is judged against its posterior sd", {
  lp <- function(x) -sum(x^2 / c(1, 4)) / 2
  fit <- velquad(lp, c(0, 0), method = "gauss-hermite", maxvls = 1e4, relreq = 1e-6)
  expect_equal(fit$status, 0L)
  expect_true(all(abs(fit$means) < 1e-12))
})

test_that("a parameter's mean and the same quantity as an extra mean get the same error", {
  p <- posterior_mvn()
  for (code in c(0L, 1L)) {
    set.seed(3)
    fit <- velquad(p$logpost, p$mode, means = function(x) x[2]^2, method = code,
                   maxvls = 2e4, relreq = 0)
    set.seed(3)
    shifted <- velquad(function(x) p$logpost(x - c(0, 5, 0)), p$mode + c(0, 5, 0),
                       means = function(x) x[2]^2, method = code, maxvls = 2e4, relreq = 0)
    # The error of a mean does not depend on where the parameter is centred.
    expect_equal(shifted$mean_errors, fit$mean_errors, tolerance = 1e-6, ignore_attr = TRUE)
  }
  set.seed(4)
  fit <- velquad(p$logpost, p$mode, means = function(x) x[3], method = "monte-carlo",
                 maxvls = 2e4, relreq = 0)
  expect_equal(unname(fit$extra_errors), unname(fit$mean_errors[3]), tolerance = 1e-6)
  expect_equal(unname(fit$extra_means), unname(fit$means[3]), tolerance = 1e-12)
})

test_that("covariance entries have errors that cover the truth", {
  p <- posterior_mvn()
  inside <- vapply(1:10, function(seed) {
    set.seed(seed)
    fit <- velquad(p$logpost, p$mode, method = "monte-carlo", maxvls = 2e4, relreq = 0)
    expect_equal(dimnames(fit$covariance_errors), dimnames(fit$covariance))
    expect_true(isSymmetric(fit$covariance_errors))
    mean(abs(fit$covariance - p$covariance) <= 3 * fit$covariance_errors)
  }, 0)
  expect_gte(mean(inside), 0.95)
})
