# Lattice rules (method code 1) against closed-form answers, within a few of their own errors.

# The errors come from the spread of four randomised rules, so an estimate's deviation over
# its error is roughly Student t with 3 degrees of freedom: the bound is that quantile.
k_shifts <- qt(0.999, df = 3)

lattice_cases <- list(
  list(posterior_mvn(), c(20L, 10L)),
  list(posterior_student(), c(20L, 2L)),
  list(posterior_skewed(), c(20L, 4L)),
  list(posterior_logistic(), 20L)
)

for (case in lattice_cases) {
  p <- case[[1]]
  for (numtrn in case[[2]]) {
    test_that(sprintf("lattice rules on the %s posterior with transform %d", p$name, numtrn), {
      set.seed(200 + numtrn)
      fit <- velquad(p$logpost, p$mode, means = second_moments, method = "lattice",
                     transform = numtrn, maxvls = 40000L, relreq = 1e-7)
      expect_within_error(fit$log_constant, p$log_constant, fit$relative_error, k_shifts)
      expect_within_error(fit$means, p$means, fit$mean_errors, k_shifts)
      expect_within_error(fit$extra_means, exact_second_moments(p), fit$extra_errors, k_shifts)
      # Stages of 4 shifts on the lattices of 173, 263, ... points while the budget lasts.
      expect_equal(fit$evaluations, 8L * sum(c(173L, 263L, 397L, 593L, 887L, 1327L)))
      expect_equal(fit$status, 1L)
    })
  }
}

test_that("lattice rules stop at the first stage that meets the requested accuracy", {
  p <- posterior_mvn()
  set.seed(3)
  fit <- velquad(p$logpost, p$mode, method = "lattice", maxvls = 100000L, relreq = 1e-3)
  expect_equal(fit$status, 0L)
  expect_lte(fit$relative_error, 1e-3)
  expect_within_error(fit$log_constant, p$log_constant, fit$relative_error, k_shifts)
})

test_that("a budget below the first lattice stage is refused; the stage itself fits", {
  p <- posterior_skewed()
  expect_error(velquad(p$logpost, p$mode, method = "lattice", maxvls = 10L, relreq = 0),
               "below the smallest budget .* first stage .* 'maxvls' = 1384 or more")
  set.seed(4)
  fit <- velquad(p$logpost, p$mode, method = "lattice", maxvls = 8L * 173L, relreq = 0)
  expect_equal(fit$evaluations, 8L * 173L)
  expect_equal(fit$status, 1L)
})

test_that("the same seed reproduces a lattice run and another seed does not", {
  p <- posterior_logistic()
  run <- function(seed) {
    set.seed(seed)
    velquad(p$logpost, p$mode, method = "lattice", maxvls = 5000L)
  }
  a <- run(11)
  expect_identical(run(11)[c("means", "mean_errors", "log_constant")],
                   a[c("means", "mean_errors", "log_constant")])
  expect_false(identical(run(12)$means, a$means))
})

test_that("the report names the lattice method", {
  e <- vadivor_env(0, method = 1L, pru = 1L, maxvls = 2000L)
  set.seed(9)
  out <- capture.output(vadivor(call_of(function(x) -sum(x^2) / 2), quote(NULL), e))
  expect_true("Lattice Rule Integration" %in% out)
  expect_false("Monte Carlo Integration" %in% out)
  expect_equal(e$.nrmcon, sqrt(2 * pi), tolerance = 1e-3)
})
