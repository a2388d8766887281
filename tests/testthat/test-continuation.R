# update(): continuing an integration with the method's own restart.

available_methods <- function() {
  table <- velquad_methods()
  table[table$available, ]
}

test_that("Monte Carlo continues with the inverse-variance merge of both samples", {
  p <- posterior_mvn()
  set.seed(5)
  first <- velquad(p$logpost, p$mode, maxvls = 2000L, relreq = 0)
  after_first <- .Random.seed
  more <- update(first, maxvls = 6000L)
  # The continuation's sample is the one a fresh run draws from the same generator state:
  # the set-up draws no random numbers.
  assign(".Random.seed", after_first, envir = globalenv())
  second <- velquad(p$logpost, p$mode, maxvls = 6000L, relreq = 0)
  merge <- function(fo, eo, f, e) {
    w <- 1 / ((e / eo)^2 + 1)
    list(estimate = fo + w * (f - fo), error = e * sqrt(w))
  }
  constant <- merge(first$constant, first$constant_error, second$constant,
                    second$constant_error)
  expect_equal(more$constant, constant$estimate, tolerance = 1e-12)
  expect_equal(more$constant_error, constant$error, tolerance = 1e-12)
  expect_identical(more$evaluations, 8000L)
  # The means are ratios of merged integrals, and their errors errors of ratios, from which
  # the integrals' own errors cannot be rebuilt (tests/cpp/crude_test.cpp checks the merge
  # of every component). On this normal posterior each antithetic pair integrates the
  # density times a centred parameter to zero, so the merged means are exact.
  expect_equal(more$means, p$means, tolerance = 1e-12, ignore_attr = TRUE)
  expect_lte(more$relative_error, min(first$relative_error, second$relative_error))
  expect_within_error(more$log_constant, p$log_constant, more$relative_error)
})

test_that("every method continues without a new set-up and keeps or improves accuracy", {
  p <- posterior_logistic()
  for (k in seq_len(nrow(available_methods()))) {
    m <- available_methods()[k, ]
    calls <- 0
    f <- function(x) {
      calls <<- calls + 1
      p$logpost(x)
    }
    set.seed(21)
    first <- suppressWarnings(velquad(f, p$mode, method = m$code, maxvls = 3000L,
                                      relreq = 1e-8))
    calls <- 0
    more <- suppressWarnings(update(first, maxvls = 20000L))
    info <- m$name
    # Only the method's own points are evaluated: no Hessian, no tail probes. (The
    # adaptive methods report the evaluations their budget charges, fewer than they make:
    # a subdivision is charged 2 rule applications, but its axis test makes 4N + 1 calls
    # more, 8N + 1 in the radial twin.)
    if (m$code %in% c(10L, 33L))
      expect_lte(calls, 1.25 * (more$evaluations - first$evaluations))
    else
      expect_identical(as.integer(calls), more$evaluations - first$evaluations, info = info)
    expect_identical(more$transform, first$transform, info = info)
    expect_identical(more$mode, first$mode, info = info)
    expect_lte(more$relative_error, 1.5 * first$relative_error)
    expect_within_error(more$log_constant, p$log_constant, more$relative_error + 1e-12,
                        k = 6)
    expect_identical(more$call$maxvls, first$evaluations + 20000L)
  }
})

test_that("a continuation is refused once another computation has run", {
  p <- posterior_mvn()
  q <- posterior_logistic()
  set.seed(2)
  first <- velquad(p$logpost, p$mode, maxvls = 2000L)
  again <- update(first, maxvls = 2000L)
  expect_error(update(first, maxvls = 2000L), "belongs to another computation")
  other <- velquad(q$logpost, q$mode, maxvls = 2000L)
  expect_error(update(again, maxvls = 2000L), "belongs to another computation")
  # Another method on the same posterior replaces the method's retained state too.
  fit <- velquad(p$logpost, p$mode, maxvls = 2000L)
  lattice <- velquad(p$logpost, p$mode, method = "lattice", maxvls = 2000L)
  expect_error(update(fit, maxvls = 2000L), "another computation")
  # A result saved and read back is not this session's computation.
  expect_error(update(unserialize(serialize(lattice, NULL)), maxvls = 2000L),
               "another session")
  expect_s3_class(update(lattice, maxvls = 5000L), "velquad")
})

test_that("update checks its budget and passes other changes to a new computation", {
  p <- posterior_mvn()
  set.seed(2)
  fit <- velquad(p$logpost, p$mode, maxvls = 2000L)
  expect_error(update(fit), "give 'maxvls'")
  expect_error(update(fit, maxvls = 0), "'maxvls' must be at least 1")
  expect_error(update(fit, maxvls = 3e9), "at most 2147483647")
  expect_error(update(fit, maxvls = "a"), "'maxvls' must be a single whole number")
  expect_error(update(fit, maxvls = 10, progress = NA), "'progress' must be TRUE or FALSE")
  fresh <- update(fit, method = "lattice", maxvls = 3000L)
  expect_identical(fresh$method, 1L)
  planned <- update(fit, maxvls = 10L, relreq = 0.5, evaluate = FALSE)
  expect_identical(planned[[1]], quote(velquad))
  expect_identical(planned$maxvls, 10L)
  expect_identical(planned$relreq, 0.5)
})

test_that("a result without a positive constant cannot be continued", {
  expect_warning(fit <- velquad(function(x) sum(x^2), c(0, 0), transform = 10L,
                                maxvls = 200L, standardize = FALSE), "not positive")
  expect_error(update(fit, maxvls = 1000L), "no integration to continue")
})

test_that("continuation keeps the standardisation and the tightened request", {
  # Far from zero and on very different scales: results in the wrong coordinates would be
  # off by orders of magnitude.
  m <- c(1e6, -3)
  s <- c(1e3, 1e-3)
  lp <- function(x) -sum(((x - m) / s)^2) / 2
  set.seed(4)
  fit <- velquad(lp, m, method = "lattice", maxvls = 3000L, relreq = 1e-6)
  more <- update(fit, maxvls = 30000L)
  expect_identical(more$standardization, fit$standardization)
  expect_within_error(more$means, m, more$mean_errors)
  expect_within_error(more$log_constant, log(2 * pi) + sum(log(s)), more$relative_error)
  expect_equal(unname(sqrt(diag(more$covariance))), s, tolerance = 0.02)
})

test_that("a continuation with nothing left to do leaves the result as it was", {
  p <- posterior_skewed()
  set.seed(21)
  fit <- velquad(p$logpost, p$mode, method = "adaptive", maxvls = 3000L, relreq = 1e-8)
  expect_identical(fit$status, 0L)
  expect_warning(same <- update(fit, maxvls = 20000L), "evaluated no points")
  expect_identical(same[names(same) != "call"], fit[names(fit) != "call"])
  # Nothing changed, so the result can still be continued, for example more accurately.
  more <- update(same, maxvls = 20000L, relreq = 1e-11)
  expect_gt(more$evaluations, fit$evaluations)
  expect_lt(more$relative_error, fit$relative_error)
})

test_that("a merged Monte Carlo continuation keeps the means' covariance with the constant", {
  # The merge weighs each integral by its own errors, so the covariance of two merged
  # estimates follows from both runs'. Without it the means' errors fell back to the bound
  # (e_N + |mean| e_C) / C: about 1e-3 sd here, where the antithetic pairs make the means exact.
  p <- posterior_mvn()
  sd <- sqrt(diag(p$covariance))
  set.seed(8)
  fresh <- velquad(p$logpost, p$mode, maxvls = 4000L, relreq = 0)
  set.seed(8)
  first <- velquad(p$logpost, p$mode, maxvls = 2000L, relreq = 0)
  more <- update(first, maxvls = 2000L)
  expect_true(all(more$mean_errors < 1e-9 * sd))
  expect_true(all(fresh$mean_errors < 1e-9 * sd))
  expect_equal(more$means, p$means, tolerance = 1e-12, ignore_attr = TRUE)
})

test_that("continued Monte Carlo means on a skewed posterior are as honest as a fresh run", {
  lp <- function(x) 1.5 * stats::plogis(x, log.p = TRUE) + 6 * stats::plogis(-x, log.p = TRUE)
  exact <- digamma(1.5) - digamma(6)
  sd <- sqrt(trigamma(1.5) + trigamma(6))
  ratio <- vapply(1:40, function(seed) {
    set.seed(seed)
    first <- velquad(lp, log(1.5 / 6), maxvls = 2000L, relreq = 0)
    more <- update(first, maxvls = 2000L)
    abs(more$means - exact) / more$mean_errors
  }, 0)
  expect_gte(mean(ratio <= 3), 0.9)
  # Not a bound either: the median ratio of an honest standard error is about 0.67.
  expect_gt(stats::median(ratio), 0.3)
})
