# Gauss-Hermite methods from R: the rule table against statmod, the printed names, and
# posteriors with exact answers.

test_that("the Hermite rules of orders 1 to 49 agree with statmod", {
  skip_if_not_installed("statmod")
  for (n in 1:49) {
    rule <- .Call(velquad:::C_hermite_rule, n)
    ref <- statmod::gauss.quad.prob(n, "normal")
    o <- order(ref$nodes)
    expect_lt(max(abs(rule$nodes - ref$nodes[o])) / max(1, abs(ref$nodes)), 1e-13)
    # 13 digits where statmod itself has them; its tiniest weights are less accurate.
    big <- rule$weights > 1e-6
    expect_lt(max(abs(rule$weights / ref$weights[o] - 1)[big]), 1e-13)
    expect_lt(max(abs(rule$weights / ref$weights[o] - 1)), 1e-11)
    expect_equal(sum(rule$weights), 1, tolerance = 1e-14)
  }
})

test_that("the telling rows of the Hermite table", {
  r <- function(n) .Call(velquad:::C_hermite_rule, n)
  expect_identical(r(1)$nodes, 0)
  expect_identical(r(1)$weights, 1)
  expect_equal(r(2)$nodes, c(-1, 1), tolerance = 1e-15)
  expect_equal(r(3)$weights, c(1, 4, 1) / 6, tolerance = 1e-15)
  expect_equal(r(4)$nodes[4:3], c(2.334414218339, 0.741963784303), tolerance = 1e-12)
  expect_equal(r(4)$weights[4:3], c(0.045875854768, 0.454124145232), tolerance = 1e-11)
  expect_equal(r(5)$nodes[5:4], c(2.856970013873, 1.355626179974), tolerance = 1e-12)
  expect_equal(r(5)$weights[5:3], c(0.011257411328, 0.222075922006, 8 / 15),
               tolerance = 1e-11)
  expect_equal(r(49)$nodes[49], 12.840218248174, tolerance = 1e-13)
  expect_equal(r(49)$weights[49], 6.8113891231e-37, tolerance = 1e-10)
  expect_equal(r(49)$weights[25], 0.178133771931, tolerance = 1e-11)
  expect_error(r(50), "order")
  expect_error(r(0), "order")
})

test_that("the dispatcher prints the names of both methods", {
  p <- posterior_mvn()
  out <- capture.output(velquad(p$logpost, p$mode, method = "gauss-hermite", print = TRUE,
                                transform = 10L, maxvls = 100L))
  expect_true(any(grepl("^Gauss-Hermite Integration$", trimws(out))))
  out <- capture.output(velquad(p$logpost, p$mode, method = "modified-gauss-hermite",
                                print = TRUE, transform = 10L, maxvls = 100L))
  expect_true(any(grepl("^Modified Gauss-Hermite Integration$", trimws(out))))
})

test_that("a correlated normal is exact at low order and level", {
  for (case in list(list(posterior_mvn(), "gauss-hermite", 36L),
                    list(posterior_mvn5(), "modified-gauss-hermite", NA))) {
    p <- case[[1]]
    # The finite-difference factor is good to about 1e-7, so order 3 (level 2) leaves its
    # square and order 2 (level 1) does not yet meet the request.
    fit <- velquad(p$logpost, p$mode, method = case[[2]], transform = 10L, maxvls = 2000L,
                   relreq = 1e-6)
    expect_equal(fit$log_constant, p$log_constant, tolerance = 1e-12)
    expect_equal(unname(fit$means), p$means, tolerance = 1e-12)
    expect_equal(unname(fit$covariance), p$covariance, tolerance = 1e-12)
    # Orders 1, 2 and 3 in three variables.
    if (!is.na(case[[3]])) {
      expect_equal(fit$evaluations, case[[3]])
      expect_equal(fit$status, 0L)
    }
  }
})

test_that("with the default transform the normal is within its reported errors", {
  p <- posterior_mvn()
  fit <- velquad(p$logpost, p$mode, method = "gauss-hermite", maxvls = 5000L, relreq = 1e-4)
  expect_within_error(fit$log_constant, p$log_constant, fit$relative_error)
  expect_within_error(fit$means, p$means, fit$mean_errors)
})

accuracy_cases <- list(
  list(posterior_logistic(), "gauss-hermite", 1e-4, 30000L),
  list(posterior_skewed(), "gauss-hermite", 1e-5, 30000L),
  list(posterior_skewed5(), "modified-gauss-hermite", 1e-3, 3000L),
  list(posterior_logistic5(), "modified-gauss-hermite", 1e-3, 3000L)
)

for (case in accuracy_cases) {
  p <- case[[1]]
  test_that(sprintf("%s by %s within its reported errors", p$name, case[[2]]), {
    fit <- velquad(p$logpost, p$mode, means = second_moments, method = case[[2]],
                   transform = 10L, maxvls = case[[4]], relreq = case[[3]])
    expect_within_error(fit$log_constant, p$log_constant, fit$relative_error)
    expect_within_error(fit$means, p$means, fit$mean_errors)
    expect_within_error(fit$extra_means, exact_second_moments(p), fit$extra_errors)
    expect_lt(abs(fit$log_constant - p$log_constant), 0.05)
  })
}

test_that("an empty budget leaves every output alone", {
  for (method in c(30L, 31L)) {
    e <- vadivor_env(rep(0, 5), method = method, numtrn = 10L, maxvls = 0L)
    vadivor(call_of(function(x) -sum(x^2) / 2), call_of(function(x) numeric(0)), e)
    expect_identical(e$.nrmcon, -7)
    expect_identical(e$.means, rep(-7, 5))
    expect_identical(e$.inform, -1L)
  }
})
