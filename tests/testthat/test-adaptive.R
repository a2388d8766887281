# Subregion-adaptive integration (method 10) against closed-form posteriors: the actual
# errors must lie within the reported ones. Deterministic, so no seeds.

adaptive_cases <- list(
  # posterior, budget, allowance on the means' errors, bound on the reported error,
  # allowance on the constant's error (1 when absent)
  list(posterior_skewed(), 5000L, 1, 1e-8),  # one dimension: the Gauss-Kronrod intervals
  list(posterior_logistic(), 20000L, 1, 1e-3),
  list(posterior_student(), 20000L, 1, 1e-4),
  # The default transformation of this normal gives a cube integrand on which the null
  # rules underestimate the means' errors by up to about 1.5 times at this budget.
  list(posterior_mvn(), 100000L, 2, 1e-3),
  # On these heavier-than-normal tails the null rules underestimate the errors
  # by up to about 1.7 times at this budget.
  list(posterior_logistic5(), 30000L, 2, 0.2, 2)
)

for (case in adaptive_cases) {
  p <- case[[1]]
  test_that(sprintf("adaptive: %s (%d parameters) within its reported errors", p$name,
                    length(p$mode)), {
    fit <- velquad(p$logpost, p$mode, means = second_moments, method = "adaptive",
                   maxvls = case[[2]], relreq = 1e-9)
    expect_within_error(fit$log_constant, p$log_constant, fit$relative_error,
                        k = if (length(case) >= 5) case[[5]] else 1)
    expect_within_error(fit$means, p$means, fit$mean_errors, k = case[[3]])
    expect_within_error(fit$extra_means, exact_second_moments(p), fit$extra_errors,
                        k = case[[3]])
    expect_lt(fit$relative_error, case[[4]])
  })
}

test_that("adaptive prints its name and integrates through VADIVOR directly", {
  p <- posterior_logistic()
  # Unstandardised, so that the front end hands the library the same problem as VADIVOR.
  out <- capture.output(fit <- velquad(p$logpost, p$mode, method = "adaptive",
                                       maxvls = 5000L, print = TRUE, standardize = FALSE))
  expect_true("Subregion Adaptive Integration" %in% trimws(out))
  e <- vadivor_env(p$mode, method = 10L, maxvls = 5000L, relreq = 1e-9)
  vadivor(call_of(p$logpost), call_of(function(x) numeric(0)), e)
  expect_equal(e$.inform, 1L)
  expect_lte(e$.maxvls, 5000L)
  expect_within_error(log(e$.nrmcon) + p$logpost(p$mode), p$log_constant,
                      e$.relreq / e$.nrmcon, k = 1)
  expect_equal(e$.means, fit$means, ignore_attr = TRUE)
})

test_that("adaptive: a run that converges early reports its converged error and status 0", {
  # A two-component normal mixture: converges long before the budget; idle passes must
  # not inflate the error.
  mix <- function(x) log(0.6 * exp(-sum(x^2) / 2) + 0.4 * exp(-sum((x - c(1.5, 0.5))^2) / 0.8))
  fit <- velquad(mix, c(0.3, 0.1), find_mode = TRUE, method = "adaptive", maxvls = 100000L,
                 relreq = 1e-3)
  expect_equal(fit$status, 0L)
  expect_lt(fit$evaluations, 100000L / 7)
  expect_lte(fit$relative_error, 1e-3)
  # Status 0 means every mean is within relreq of its posterior sd.
  expect_true(all(fit$mean_errors <= 1e-3 * sqrt(diag(fit$covariance))))
})

test_that("adaptive: a budget below one rule application is refused, naming the one needed", {
  p <- posterior_mvn()
  # Three parameters, degree-9 rule: 7 ceiling(NUM / 4) with NUM = 8 + 8 + 54 + 12 + 1 = 83.
  expect_error(velquad(p$logpost, p$mode, method = "adaptive", maxvls = 100L),
               "below the smallest budget .* smallest pass.* 'maxvls' = 147 or more")
})
