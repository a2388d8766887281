# stages = 2: a second integration recentred at the first stage's posterior mean and scaled
# by its covariance, where the first stage finds the posterior far from its shape at the mode.

banana_posterior <- function() {
  # x1 ~ N(0, 4), x2 | x1 ~ N(0.4 (x1^2 - 4), 1): the mean of x2 is 0, its mode -1.6.
  list(logpost = function(x) -x[1]^2 / 8 - (x[2] - 0.4 * (x[1]^2 - 4))^2 / 2,
       mode = c(0, -1.6), log_constant = log(2 * pi) + log(2), means = c(0, 0),
       sd = c(2, sqrt(1 + 2 * 0.16 * 16)))
}

test_that("two stages make Monte Carlo and lattice right on a curved posterior", {
  # With one stage both were biased low by 10 to 15 % at 1e4 evaluations, reporting 3 to 4 %.
  p <- banana_posterior()
  for (method in c("monte-carlo", "lattice")) {
    ratio <- vapply(1:12, function(seed) {
      set.seed(seed)
      # The weights may still cast doubt; here the coverage is the question.
      fit <- suppressWarnings(velquad(p$logpost, p$mode, method = method, maxvls = 20000L,
                                      relreq = 0, stages = 2))
      expect_true(fit$first_stage$recentred)
      expect_identical(fit$evaluations <= 20000L, TRUE)
      abs(expm1(fit$log_constant - p$log_constant)) / fit$relative_error
    }, 0)
    expect_gte(mean(ratio <= 3), 10 / 12, label = method)
  }
})

test_that("the second stage is recentred only where the first finds the posterior far off", {
  p <- posterior_mvn()
  set.seed(2)
  one <- velquad(p$logpost, p$mode, maxvls = 8000L, relreq = 0)
  set.seed(2)
  two <- velquad(p$logpost, p$mode, maxvls = 8000L, relreq = 0, stages = 2)
  expect_null(one$first_stage)
  expect_false(two$first_stage$recentred)
  expect_null(two$first_stage$means)
  expect_lt(two$first_stage$shift, 0.01)
  # Continued instead: the same evaluations and an estimate as good as one stage's.
  expect_identical(two$evaluations, 8000L)
  expect_equal(two$first_stage$evaluations, 2000L)
  expect_within_error(two$log_constant, p$log_constant, two$relative_error)
  expect_lt(two$relative_error, 2 * one$relative_error)
})

test_that("two stages are reproducible and continue with the second stage's set-up", {
  p <- banana_posterior()
  run <- function() {
    set.seed(11)
    # Whether the weights cast doubt is not the question here.
    suppressWarnings(velquad(p$logpost, p$mode, maxvls = 10000L, relreq = 0, stages = 2))
  }
  a <- run()
  b <- run()
  expect_identical(a$log_constant, b$log_constant)
  expect_identical(a$means, b$means)
  expect_true(a$first_stage$recentred)
  # The first stage's mean is the second stage's centre, moved towards the posterior mean
  # (0) from the mode (-1.6).
  expect_gt(a$first_stage$means[2], -1.2)
  more <- suppressWarnings(update(b, maxvls = 30000L))
  expect_identical(more$evaluations, 40000L)
  expect_lt(more$relative_error, b$relative_error)
  expect_within_error(more$log_constant, p$log_constant, more$relative_error)
  expect_within_error(more$means, p$means, more$mean_errors)
  # The first stage of a continued result is the one it started from.
  expect_identical(more$first_stage, b$first_stage)
})

test_that("every method runs in two stages, and a budget too small to split in one", {
  p <- banana_posterior()
  for (code in velquad_methods()$code[velquad_methods()$available]) {
    set.seed(4)
    fit <- suppressWarnings(velquad(p$logpost, p$mode, method = code, maxvls = 20000L,
                                    relreq = 0, stages = 2))
    expect_true(is.finite(fit$log_constant), label = code)
    expect_lte(fit$evaluations, 20000L + 5000L)
  }
  # A quarter of 3 evaluations is none: one stage with all of them.
  fit <- velquad(p$logpost, p$mode, maxvls = 3L, stages = 2)
  expect_null(fit$first_stage)
  expect_error(velquad(p$logpost, p$mode, stages = 3), "'stages' must be 1 or 2")
  expect_error(velquad(p$logpost, p$mode, stages = NA), "'stages' must be 1 or 2")
})
