# Accessors, comparison and plots of results.

test_that("coef, vcov and logml return the result's components", {
  p <- posterior_mvn()
  set.seed(3)
  fit <- velquad(p$logpost, setNames(p$mode, c("a", "b", "c")), maxvls = 20000L)
  expect_identical(coef(fit), fit$means)
  expect_identical(vcov(fit), fit$covariance)
  expect_identical(logml(fit), fit$log_constant)
  expect_named(coef(fit), c("a", "b", "c"))
  expect_within_error(logml(fit), p$log_constant, fit$relative_error)
})

test_that("velquad_compare tabulates every available method and plots", {
  p <- posterior_mvn()
  set.seed(3)
  tab <- velquad_compare(p$logpost, p$mode, maxvls = 5000L)
  expect_s3_class(tab, "velquad_compare")
  expect_true("monte-carlo" %in% tab$method)
  expect_named(tab, c("method", "log_constant", "log_constant_error", "max_mean_error",
                      "evaluations", "time", "status", "message", "diagnostics", "disagrees"))
  ok <- is.finite(tab$log_constant)
  # On a normal posterior the methods agree within their errors.
  expect_false(any(tab$disagrees, na.rm = TRUE))
  expect_true(all(abs(tab$log_constant[ok] - p$log_constant) <=
                    5 * tab$log_constant_error[ok] + 1e-12))
  pdf(NULL)
  on.exit(dev.off())
  expect_identical(plot(tab), tab)
})

test_that("velquad_compare takes methods by code and by a unique prefix", {
  p <- posterior_mvn()
  set.seed(3)
  tab <- velquad_compare(p$logpost, p$mode, methods = list(0L, "gauss"), maxvls = 2000L)
  expect_identical(tab$method, c("monte-carlo", "gauss-hermite"))
})

test_that("a failing method is a row with its message, not an error", {
  p <- posterior_mvn()
  tab <- suppressWarnings(velquad_compare(p$logpost, p$mode, methods = "monte-carlo",
                                          maxvls = 1L))
  expect_equal(nrow(tab), 1L)
})

test_that("a method whose run fails keeps its row, whatever its message says", {
  lp <- function(x) stop("covariate value not available")
  tab <- velquad_compare(lp, c(0, 0), methods = c("monte-carlo", "lattice"), maxvls = 2000L)
  expect_identical(tab$method, c("monte-carlo", "lattice"))
  expect_match(tab$message, "covariate value not available")
  expect_true(all(is.na(tab$log_constant)))
})

test_that("plot of a result draws means, integration errors and correlations", {
  p <- posterior_mvn()
  set.seed(3)
  fit <- velquad(p$logpost, p$mode, maxvls = 5000L)
  pdf(NULL)
  on.exit(dev.off())
  expect_identical(plot(fit), fit)
  expect_identical(plot(fit, which = "errors"), fit)
  expect_identical(plot(fit, which = "correlation"), fit)
  expect_error(plot(fit, which = "nonsense"))
})
