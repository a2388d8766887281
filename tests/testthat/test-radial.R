# The radially transformed cube methods against closed-form answers, within a few of their
# own error estimates, and the names the dispatcher prints for them. These methods weight by
# the normal density, so the integrand carries posterior / normal: with polynomial tails (the
# Student t posterior) its variance is infinite and no error estimate can be trusted.

radial_methods <- list(
  list(name = "adaptive-radial-spherical", kind = "Adaptive", maxvls = 40000L),
  list(name = "monte-carlo-radial-spherical", kind = "Monte Carlo", maxvls = 40000L),
  list(name = "lattice-radial-spherical", kind = "Lattice", maxvls = 40000L)
)

for (m in radial_methods) {
  for (p in list(posterior_mvn(), posterior_logistic(), posterior_skewed())) {
    test_that(sprintf("%s on the %s posterior", m$name, p$name), {
      set.seed(31)
      # Against the normal weight even the logistic and log-gamma tails leave the weights
      # with a heavy tail, which the diagnostics may say; here the errors are the question.
      fit <- suppressWarnings(velquad(p$logpost, p$mode, means = second_moments,
                                      method = m$name, maxvls = m$maxvls, relreq = 1e-6))
      expect_within_error(fit$log_constant, p$log_constant, fit$relative_error)
      expect_within_error(fit$means, p$means, fit$mean_errors)
      expect_within_error(fit$extra_means, exact_second_moments(p), fit$extra_errors)
      expect_lt(fit$relative_error, 0.05)
      expect_lte(fit$evaluations, m$maxvls)
    })
  }

  test_that(sprintf("%s names itself as the last line of an empty run's report", m$name), {
    code <- with(velquad_methods(), code[name == m$name])
    e <- vadivor_env(c(0, 0), method = code, maxvls = 0L, pru = 1L)
    out <- capture.output(vadivor(call_of(function(x) -sum(x^2) / 2), quote(NULL), e))
    line <- tail(out, 1)
    expect_match(line, m$kind, fixed = TRUE)
    expect_match(line, "Radial-Spherical", fixed = TRUE)
    # The line tells this method from every other one.
    others <- vapply(setdiff(velquad_methods()$code, code), function(other) {
      e <- vadivor_env(c(0, 0), method = other, maxvls = 0L, pru = 1L)
      tail(capture.output(vadivor(call_of(function(x) -sum(x^2) / 2), quote(NULL), e)), 1)
    }, "")
    expect_false(line %in% others)
  })
}

# In one variable the adaptive method halves the interval at the end of the cube where the
# quotient posterior / normal grows without bound; with a request it cannot meet it goes on
# until the points there would overflow, unless it stops halving first.
test_that("adaptive-radial-spherical keeps a Student t posterior finite in one variable", {
  set.seed(1)
  fit <- velquad(function(x) -3 * log1p(x^2 / 5), 0, means = function(x) sin(x),
                 method = "adaptive-radial-spherical", maxvls = 40000L, relreq = 1e-3)
  for (v in list(fit$constant, fit$relative_error, fit$means, fit$mean_errors,
                 fit$extra_means, fit$extra_errors))
    expect_true(all(is.finite(v)))
  expect_equal(fit$status, 1L)
})
