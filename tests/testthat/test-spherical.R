# The whole-space spherical-radial methods through the R interface, against closed forms.

posterior_mvt <- function(nu = 5) {
  S <- matrix(c(1, 0.5, 0.2, 0, 0.5, 2, -0.3, 0.1, 0.2, -0.3, 0.8, 0, 0, 0.1, 0, 1.5), 4)
  Si <- solve(S)
  m <- c(0.5, -1, 2, 0)
  d <- length(m)
  list(name = "multivariate t, 5 df",
       logpost = function(x) { z <- x - m; -(nu + d) / 2 * log1p(sum(z * (Si %*% z)) / nu) },
       mode = m,
       log_constant = lgamma(nu / 2) - lgamma((nu + d) / 2) + d / 2 * log(nu * pi) +
         0.5 * log(det(S)),
       means = m, covariance = S * nu / (nu - 2))
}

expect_exact_within_errors <- function(fit, p) {
  expect_within_error(fit$log_constant, p$log_constant, fit$relative_error)
  expect_within_error(fit$means, p$means, fit$mean_errors)
  expect_within_error(fit$extra_means, exact_second_moments(p), fit$extra_errors)
}

cases <- list(
  list("mixed-spherical-radial", posterior_mvn()),
  list("mixed-spherical-radial", posterior_mvt()),
  list("stochastic-radial-spherical", posterior_mvn())
)
for (case in cases) {
  method <- case[[1]]
  p <- case[[2]]
  test_that(sprintf("%s on a %s posterior", method, p$name), {
    set.seed(21)
    fit <- velquad(p$logpost, p$mode, means = second_moments, method = method,
                   maxvls = 20000L, relreq = 1e-6)
    expect_exact_within_errors(fit, p)
    expect_useful_errors(fit, p)
    expect_lte(fit$evaluations, 20000L)
    expect_equal(fit$status, 1L)
  })
}

test_that("the stochastic rules on a heavy-tailed posterior: constant and means", {
  # Against a normal reference the t posterior's weight has no finite variance, so the
  # reported errors of its second moments are no bound; the constant and the means are.
  p <- posterior_mvt()
  set.seed(22)
  # The weights say so.
  expect_warning(fit <- velquad(p$logpost, p$mode, method = "stochastic-radial-spherical",
                                maxvls = 20000L, relreq = 1e-6), "Pareto k")
  expect_within_error(fit$means, p$means, fit$mean_errors)
  expect_lt(abs(expm1(fit$log_constant - p$log_constant)), 0.2)
})

test_that("the methods print their names", {
  lp <- function(x) -sum(x^2) / 2
  expect_output(velquad(lp, c(0, 0), method = "mixed-spherical-radial", maxvls = 300L,
                        print = TRUE), "Mixed Spherical-Radial Integration")
  expect_output(velquad(lp, c(0, 0), method = "stochastic-radial-spherical", maxvls = 300L,
                        print = TRUE), "Stochastic Radial-Spherical Integ.")
})

test_that("a small budget for the mixed method still gives results, with status 1", {
  p <- posterior_mvn()
  set.seed(23)
  # Below the cost of the first partition the whole space is one sampled tail; its status 2
  # reaches the driver as 1.
  fit <- velquad(p$logpost, p$mode, method = "mixed-spherical-radial", maxvls = 400L,
                 relreq = 1e-9)
  expect_equal(fit$status, 1L)
  expect_equal(fit$evaluations, 400L %/% 4L * 4L)
  expect_within_error(fit$log_constant, p$log_constant, fit$relative_error)
})

test_that("too small a budget for the stochastic rules is refused, naming the one needed", {
  lp <- function(x) -sum(x^2) / 2
  # Three replications of 2N + 2 points and the centre: 6N + 7 = 25.
  expect_error(velquad(lp, c(0, 0, 0), method = "stochastic-radial-spherical", maxvls = 24L),
               "below the smallest budget .* fewest replications.* 'maxvls' = 25 or more")
})

test_that("results of the whole-space methods are reproducible from the seed", {
  p <- posterior_mvn()
  for (method in c("mixed-spherical-radial", "stochastic-radial-spherical")) {
    run <- function(seed) {
      set.seed(seed)
      velquad(p$logpost, p$mode, method = method, maxvls = 3000L)$log_constant
    }
    expect_identical(run(5), run(5))
    expect_false(identical(run(5), run(6)))
  }
})
