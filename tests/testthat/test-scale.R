# Parameters of very different scales and far from zero: velquad() standardises them and maps
# every result back, so the answers stay exact.

# A mean m with standard deviation s resolves z = (x - m) / s only to ulp(m) / s, which limits
# what can be exact; these pairs keep that below 1e-8 while spanning both ranges.
sds <- c(1e-6, 1e-3, 1, 1e3, 1e6)
centres <- c(2e-3, -1, 5, 1e8, -2e7)
corr <- 0.4^abs(outer(1:5, 1:5, "-"))
exact_log <- 2.5 * log(2 * pi) + sum(log(sds)) + 0.5 * log(det(corr))
scaled_normal <- local({
  pr <- solve(corr)
  function(x) {
    z <- (x - centres) / sds
    -0.5 * sum(z * (pr %*% z))
  }
})
standard_moments <- function(x) ((x - centres) / sds)^2

test_that("a normal posterior with standard deviations 1e-6 to 1e6 and means to 1e8", {
  for (numtrn in c(10L, 20L)) {
    set.seed(21)
    fit <- velquad(scaled_normal, centres, means = standard_moments, transform = numtrn,
                   maxvls = 20000L)
    expect_within_error(fit$log_constant, exact_log, fit$relative_error)
    expect_within_error(fit$means, centres, fit$mean_errors)
    # Errors of the means in proportion to the spread: at most sd / sqrt(pairs).
    expect_lt(max(fit$mean_errors / sds), 1 / sqrt(10000))
    expect_within_error(fit$extra_means, rep(1, 5), fit$extra_errors)
    # The covariance maps back with the same scales as the second moments.
    z_var <- fit$extra_means - ((fit$means - centres) / sds)^2
    expect_equal(unname(diag(fit$covariance) / sds^2), unname(z_var), tolerance = 1e-6)
    expect_equal(unname(cov2cor(fit$covariance)), corr, tolerance = 0.1)
    expect_equal(unname(fit$modal_covariance), corr * outer(sds, sds), tolerance = 1e-6)
    expect_equal(fit$log_laplace, exact_log, tolerance = 1e-6)
    # The mode sits at z = 1 in the library's coordinates.
    expect_equal(fit$standardization$centre + fit$standardization$scale, centres,
                 tolerance = 1e-12)
    expect_equal(fit$standardization$scale, sds, tolerance = 1e-6)
  }
})

test_that("mean errors far from zero match the spread of the estimates", {
  # A logistic posterior centred at 1000: the error of a mean is the posterior sd over the
  # square root of the number of pairs, at most.
  lp <- function(x) { z <- (x - c(1000, -1e8)) / c(1, 1e6); sum(-z - 2 * log1p(exp(-z))) }
  set.seed(22)
  fit <- velquad(lp, c(1000, -1e8), maxvls = 20000L)
  sd <- c(1, 1e6) * pi / sqrt(3)
  expect_within_error(fit$means, c(1000, -1e8), fit$mean_errors)
  expect_true(all(fit$mean_errors < 2 * sd / sqrt(10000)))
  expect_within_error(fit$log_constant, log(1e6), fit$relative_error)
})

test_that("standardize = FALSE passes the parameters to the library as they are", {
  lp <- function(x) -sum((x - c(3, -2))^2 / c(1, 4)) / 2
  set.seed(23)
  fit <- velquad(lp, c(3, -2), transform = 10L, maxvls = 2000L, standardize = FALSE)
  expect_null(fit$standardization)
  expect_within_error(fit$log_constant, log(2 * pi) + log(2), fit$relative_error)
  e <- vadivor_env(c(3, -2), numtrn = 10L, maxvls = 2000L)
  set.seed(23)
  vadivor(call_of(lp), quote(NULL), e)
  expect_identical(unname(fit$means), e$.means)
})

test_that("the printed report says it is in standardised coordinates", {
  lp <- function(x) -sum((x - c(3, -2))^2 / c(1, 4)) / 2
  set.seed(24)
  out <- capture.output(velquad(lp, c(a = 3, b = -2), maxvls = 200L, print = TRUE))
  expect_true(any(grepl("report below is in standardised coordinates", out)))
  expect_false(any(grepl("standardised", capture.output(
    velquad(lp, c(3, -2), maxvls = 200L, print = TRUE, standardize = FALSE)))))
})

test_that("a front-end Hessian that is not negative definite names the variable or direction", {
  expect_error(velquad(function(x) -x[1]^2 / 2 - x[2]^4, c(a = 0, b = 0)),
               "not negative definite: it does not curve downwards along variable 2 \\(b\\)")
  expect_error(velquad(function(x) -(x[1] - x[2])^2 / 2 - x[3]^2, c(0, 0, 0)),
               "in the direction \\(1, 1, .*0\\) of \\(\\.par\\[1\\], \\.par\\[2\\], \\.par\\[3\\]\\)")
})

test_that("trial steps outside the support do not stop the scale search", {
  # A gamma posterior of the rate-scale 1e-5: the first trial steps leave (0, Inf).
  shape <- 50
  rate <- 2e6
  lp <- function(x) {
    if (x <= 0) stop("outside the support")
    (shape - 1) * log(x) - rate * x
  }
  mode <- (shape - 1) / rate
  set.seed(25)
  fit <- velquad(lp, mode, transform = 10L, maxvls = 20000L)
  expect_within_error(fit$log_constant, lgamma(shape) - shape * log(rate), fit$relative_error)
  expect_within_error(fit$means, shape / rate, fit$mean_errors)
})
