# Monte Carlo results against closed-form answers, within a few of their own error estimates.

cases <- list(
  list(posterior_mvn(), c(20L, 10L, 1L, 5L, 9L)),
  list(posterior_logistic(), c(20L, 3L)),
  list(posterior_student(), c(20L, 2L)),
  list(posterior_skewed(), c(20L, 4L))
)

for (case in cases) {
  p <- case[[1]]
  for (numtrn in case[[2]]) {
    test_that(sprintf("%s posterior with transform %d", p$name, numtrn), {
      set.seed(100 + numtrn)
      fit <- velquad(p$logpost, p$mode, means = second_moments, transform = numtrn,
                     maxvls = 40000L, relreq = 1e-6)
      expect_within_error(fit$log_constant, p$log_constant, fit$relative_error)
      expect_within_error(fit$means, p$means, fit$mean_errors)
      expect_within_error(fit$extra_means, exact_second_moments(p), fit$extra_errors)
      expect_useful_errors(fit, p)
      # The covariance is the same ratio of integrated moments as the second moments.
      cov_from_moments <- fit$extra_means - second_moments(fit$means)
      packed <- fit$covariance[upper.tri(fit$covariance, diag = TRUE)]
      expect_equal(packed, unname(cov_from_moments), tolerance = 1e-10)
      expect_equal(fit$evaluations, 40000L)
      expect_equal(fit$status, 1L)  # relreq 1e-6 is out of reach
    })
  }
}

test_that("the status is 0 when every error meets the requested accuracy", {
  p <- posterior_mvn()
  set.seed(3)
  fit <- velquad(p$logpost, p$mode, transform = 20L, maxvls = 20000L, relreq = 0.5)
  expect_equal(fit$status, 0L)
  expect_lt(fit$relative_error, 0.5)
})

test_that("transform 0 integrates the box mode + L [0,1]^n of the previous factor", {
  sd <- c(1, 2)
  lp <- function(x) sum(dnorm(x, 0, sd, log = TRUE))
  set.seed(5)
  velquad(lp, c(0, 0), transform = 10L, maxvls = 1000L)  # leaves L = diag(sd)
  fit <- velquad(lp, c(0, 0), transform = 0L, maxvls = 40000L)
  mass <- pnorm(1) - 0.5
  expect_within_error(fit$log_constant, 2 * log(mass), fit$relative_error)
  truncated_mean <- sd * (dnorm(0) - dnorm(1)) / mass
  expect_within_error(fit$means, truncated_mean, fit$mean_errors)
  expect_true(all(fit$means > 0 & fit$means < sd))
})

test_that("transform 0 scales the integrand by this posterior's maximum, not the last one's", {
  sd <- c(1, 2)
  lp <- function(x) sum(dnorm(x, 0, sd, log = TRUE))
  mass <- pnorm(1) - 0.5
  for (offset in c(700, 800, -800)) {
    set.seed(5)
    velquad(lp, c(0, 0), transform = 10L, maxvls = 1000L)
    fit <- expect_silent(velquad(function(x) lp(x) + offset, c(0, 0), transform = 0L,
                                 maxvls = 40000L))
    expect_within_error(fit$log_constant, 2 * log(mass) + offset, fit$relative_error)
    expect_lt(fit$relative_error, 0.01)
  }
})

test_that("transform 0 without an earlier factor of the same dimension is refused", {
  lp <- function(x) -sum(x^2) / 2
  velquad(lp, 0, transform = 10L, maxvls = 100L)
  expect_error(velquad(lp, c(0, 0, 0), transform = 0L), "previous computation")
})

test_that("the same seed reproduces a run and another seed does not", {
  p <- posterior_logistic()
  run <- function(seed) {
    set.seed(seed)
    velquad(p$logpost, p$mode, maxvls = 2000L)
  }
  a <- run(11)
  expect_identical(run(11)$means, a$means)
  expect_false(identical(run(12)$means, a$means))
})

test_that("a multivariate Student t with transform = nu integrates with no Monte Carlo error", {
  # The transformation maps the cube exactly onto this posterior, so every point has the same
  # density ratio: the constant is exact up to the finite-difference error of the modal
  # covariance (about 1e-8), and antithetic pairs make the means exact to rounding.
  for (d in 1:20) {
    nu <- 1L + d %% 9L
    set.seed(d)
    a <- matrix(rnorm(d * d), d) / sqrt(d)
    s <- (crossprod(a) + diag(0.5, d)) * outer(2^(seq_len(d) %% 3), 2^(seq_len(d) %% 3))
    si <- solve(s)
    mu <- seq_len(d) - d / 2
    lp <- function(x) { r <- x - mu; 2 - (nu + d) / 2 * log1p(sum(r * (si %*% r)) / nu) }
    exact <- lgamma(nu / 2) - lgamma((nu + d) / 2) + d / 2 * log(nu * pi) +
      0.5 * determinant(s)$modulus[[1]] + 2
    set.seed(1)
    fit <- velquad(lp, mu, transform = nu, maxvls = 200L)
    info <- sprintf("N = %d, nu = %d", d, nu)
    expect_lt(abs(fit$log_constant - exact), 1e-6, label = info)
    expect_lt(fit$relative_error, 1e-6, label = info)
    expect_lt(max(abs(fit$means - mu) / sqrt(diag(s))), 1e-12, label = info)
  }
})
