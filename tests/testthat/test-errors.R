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
