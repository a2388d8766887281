# Diagnostics: a result says, in print(), summary(), its diagnostics and a warning, when its
# errors may not hold; a well-behaved posterior gets no such word.

# A normal posterior: every method's errors hold, so none may be doubted.
test_that("a normal posterior is not warned by any method", {
  p <- posterior_mvn()
  for (code in velquad_methods()$code[velquad_methods()$available]) {
    set.seed(31)
    expect_silent(fit <- velquad(p$logpost, p$mode, method = code, maxvls = 20000L))
    expect_identical(nrow(fit$diagnostics), 0L, info = format(code))
    expect_false(any(grepl("may not hold", capture.output(print(fit)))), info = format(code))
  }
})

# A tail like 1/|x| has no finite mass: whatever a method returns, it must not be believed.
test_that("an improper posterior is warned by every method, with what to try", {
  improper <- function(x) -x[1]^2 / 2 - 0.5 * log1p(x[2]^2)
  for (code in velquad_methods()$code[velquad_methods()$available]) {
    set.seed(32)
    msg <- NULL
    fit <- withCallingHandlers(
      tryCatch(velquad(improper, c(0, 0), method = code, maxvls = 20000L),
               error = function(e) e),
      warning = function(w) {
        msg <<- c(msg, conditionMessage(w))
        invokeRestart("muffleWarning")
      })
    if (inherits(fit, "error")) next  # refusing is also an honest answer
    expect_true(any(grepl("may not hold", msg)), info = format(code))
    expect_gt(nrow(fit$diagnostics), 0L)
    expect_identical(fit$status, 1L)
    expect_true(all(nzchar(fit$diagnostics$suggestion)))
    out <- capture.output(print(fit))
    expect_false(any(grepl("requested accuracy reached", out)), info = format(code))
    expect_true(any(grepl("what to try", out)))
  }
})

test_that("tails like a Student t of 3 degrees of freedom cast doubt on some covariances", {
  # The covariance errors of the mixed and radial adaptive methods missed on a t of 3 degrees
  # of freedom and held on one of 5; the set-up's tail probe tells the two apart.
  student <- function(nu) function(x) -(nu + 2) / 2 * log1p(sum(x^2) / nu)
  for (code in c(20L, 33L)) {
    set.seed(37)
    fit <- suppressWarnings(velquad(student(3), c(0, 0), method = code, maxvls = 5000L))
    row <- fit$diagnostics[fit$diagnostics$reason == "covariance-tails", ]
    expect_identical(nrow(row), 1L, info = format(code))
    expect_true(row$doubt)
    expect_match(row$message, "about 2\\.[6-9]|about 3\\.")
    set.seed(37)
    fit <- suppressWarnings(velquad(student(5), c(0, 0), method = code, maxvls = 5000L))
    expect_false("covariance-tails" %in% fit$diagnostics$reason, info = format(code))
  }
  # The other methods are not asked.
  fit <- suppressWarnings(velquad(student(3), c(0, 0), method = "adaptive", maxvls = 5000L))
  expect_false("covariance-tails" %in% fit$diagnostics$reason)
})

test_that("power-law tails cast doubt on the stochastic radial-spherical rules' errors", {
  # Against its normal radial weight a t tail of any degree gives weights of an infinite
  # variance; the runs whose errors missed had the lighter-looking weights, so the set-up's
  # probe says it. Exponential and normal tails are not power laws.
  student <- function(nu) function(x) -(nu + 2) / 2 * log1p(sum(x^2) / nu)
  for (nu in c(3, 8)) {
    set.seed(5)
    fit <- suppressWarnings(velquad(student(nu), c(0, 0), method = 32L, maxvls = 5000L))
    row <- fit$diagnostics[fit$diagnostics$reason == "weights-tails", ]
    expect_identical(nrow(row), 1L, info = format(nu))
    expect_true(row$doubt)
  }
  for (lp in list(function(x) -sum(x^2) / 2, function(x) -sum(sqrt(1 + x^2)))) {
    set.seed(5)
    fit <- suppressWarnings(velquad(lp, c(0, 0), method = 32L, maxvls = 5000L))
    expect_false("weights-tails" %in% fit$diagnostics$reason)
  }
})

test_that("heavy second-moment weights are a note where exponential tails widened the errors", {
  # The stochastic radial-spherical rules widen their errors on tails heavier than normal;
  # the heavy weights those tails give the covariance are then a note, not a warning. On
  # normal tails (the banana's) the few effective samples still warn.
  a <- 1.5
  b <- 6
  logit_beta <- function(x) a * plogis(x, log.p = TRUE) + b * plogis(-x, log.p = TRUE)
  set.seed(6)
  expect_no_warning(fit <- velquad(logit_beta, log(a / b), method = 32L, maxvls = 1e4))
  row <- fit$diagnostics[fit$diagnostics$reason == "covariance-heavy", ]
  expect_identical(nrow(row), 1L)
  expect_false(row$doubt)
  expect_match(row$message, "widened")
  banana <- function(x) -x[1]^2 / 8 - (x[2] - 0.4 * (x[1]^2 - 4))^2 / 2 - x[3]^2 / 2
  set.seed(4)
  expect_warning(fit <- velquad(banana, c(0, -1.6, 0), method = 32L, maxvls = 1e4),
                 "effective sample size")
  expect_true(fit$diagnostics$doubt[fit$diagnostics$reason == "weights-few"])
})

test_that("weights of a tail heavier than the transformation's give the Pareto shape", {
  # A Cauchy posterior under normal tails: the weights Cauchy / normal grow without bound,
  # with a tail shape of 1 in the limit (approached slowly, through a logarithm).
  heavy <- function(x) stats::dt(x, 1, log = TRUE)
  set.seed(33)
  expect_warning(fit <- velquad(heavy, 0, method = 0L, transform = 10L, maxvls = 100000L),
                 "Pareto k")
  expect_gt(fit$weights[["pareto_k"]], 0.7)
  expect_true(any(startsWith(fit$diagnostics$reason, "weights-")))
  expect_true(any(grepl("transform = 3", fit$diagnostics$suggestion)))
  # The same posterior under Student t tails of 1 degree of freedom: bounded weights.
  set.seed(33)
  light <- suppressWarnings(velquad(heavy, 0, method = 0L, transform = 1L, maxvls = 100000L))
  expect_lt(light$weights[["pareto_k"]], 0)
  expect_false(any(startsWith(light$diagnostics$reason, "weights-")))
})

test_that("methods without weighted samples report no weights", {
  p <- posterior_mvn()
  for (code in c(10L, 30L, 31L, 33L)) {
    fit <- velquad(p$logpost, p$mode, method = code, maxvls = 5000L)
    expect_null(fit$weights)
  }
  set.seed(34)
  fit <- velquad(p$logpost, p$mode, method = 0L, maxvls = 4000L)
  expect_identical(fit$weights[["samples"]], 4000)
  expect_lte(fit$weights[["ess"]], 4000)
})

test_that("a continuation adds its weights to the first part's", {
  p <- posterior_mvn()
  set.seed(35)
  fit <- velquad(p$logpost, p$mode, method = 0L, maxvls = 4000L, relreq = 0)
  more <- update(fit, maxvls = 6000L)
  expect_identical(more$weights[["samples"]], 10000)
})

test_that("a funnel, whose mode lies in its neck far from the mass, is warned by every method", {
  # Neal's funnel: v ~ N(0, 3^2), x | v ~ N(0, exp(v)); the mode sits at v = -4.5, where x
  # has a modal sd of 0.1 against a posterior sd of 9.5; the log constant is 0.
  funnel <- function(x) dnorm(x[1], 0, 3, log = TRUE) + dnorm(x[2], 0, exp(x[1] / 2), log = TRUE)
  for (code in velquad_methods()$code[velquad_methods()$available]) {
    set.seed(42)
    expect_warning(fit <- velquad(funnel, c(-4.5, 0), method = code, maxvls = 20000L),
                   "may not hold", info = format(code))
    # The rules cannot see it in their errors: they are told by the posterior's shape.
    if (!code %in% c(0L, 1L, 32L, 34L, 35L))
      expect_true("shape-wide" %in% fit$diagnostics$reason, info = format(code))
  }
})

test_that("summary shows the weights and the diagnostics", {
  heavy <- function(x) stats::dt(x, 1, log = TRUE)
  set.seed(36)
  fit <- suppressWarnings(velquad(heavy, 0, method = 0L, transform = 10L, maxvls = 100000L))
  out <- capture.output(print(summary(fit)))
  expect_true(any(grepl("effective sample size", out)))
  expect_true(any(grepl("requested accuracy not confirmed", out)))
  expect_true(any(grepl("\\[weights-", out)))
})

test_that("check = TRUE leaves the result as check = FALSE gives it, and agrees on a normal", {
  p <- posterior_mvn()
  set.seed(37)
  plain <- velquad(p$logpost, p$mode, method = "lattice", maxvls = 8000L)
  after <- stats::runif(1)
  set.seed(37)
  checked <- velquad(p$logpost, p$mode, method = "lattice", maxvls = 8000L, check = TRUE)
  expect_identical(checked$log_constant, plain$log_constant)
  expect_identical(checked$means, plain$means)
  # The random stream goes on as after the plain computation.
  expect_identical(stats::runif(1), after)
  expect_identical(checked$check$method, 0L)
  expect_identical(checked$check$transform, 3L)
  expect_identical(checked$check$maxvls, 2000)
  expect_true(checked$check$agrees)
  expect_identical(nrow(checked$diagnostics), 0L)
  # The checked result can still be continued.
  expect_s3_class(update(checked, maxvls = 10000L), "velquad")
  expect_true(any(grepl("cross-check by 'monte-carlo'", capture.output(summary(checked)))))
})

test_that("a cross-check that disagrees beyond the joint error becomes a diagnostic", {
  p <- posterior_mvn()
  set.seed(38)
  fit <- velquad(p$logpost, p$mode, method = 0L, maxvls = 4000L)
  other <- fit
  # Ten joint errors apart in the log constant, then in one mean.
  other$log_constant <- fit$log_constant + 10 * sqrt(2) * fit$relative_error
  checked <- with_check(fit, list(method = 20L, transform = 20L, maxvls = 1000, fit = other))
  expect_identical(checked$diagnostics$reason, "check-disagrees")
  expect_identical(checked$status, 1L)
  expect_match(checked$diagnostics$message, "disagrees by 10.0 joint errors: log constant")
  # (Antithetic sampling makes the means of a normal posterior exact; give them an error.)
  fit$mean_errors[2] <- 0.01
  other <- fit
  other$means[2] <- fit$means[2] + 4 * sqrt(2) * fit$mean_errors[2]
  checked <- with_check(fit, list(method = 20L, transform = 20L, maxvls = 1000, fit = other))
  expect_match(checked$diagnostics$message, "mean of x2")
  # Within the joint error: no diagnostic.
  other$means[2] <- fit$means[2] + 2 * fit$mean_errors[2]
  expect_identical(nrow(with_check(fit, list(method = 20L, transform = 20L, maxvls = 1000,
                                             fit = other))$diagnostics), 0L)
  # A check that failed is kept, not raised.
  failed <- with_check(fit, list(method = 20L, transform = 20L, maxvls = 1000,
                                 fit = simpleError("boom")))
  expect_identical(failed$check$message, "boom")
  expect_identical(nrow(failed$diagnostics), 0L)
})

test_that("velquad_compare flags the method that disagrees with the rest", {
  p <- posterior_mvn()
  set.seed(39)
  fit <- velquad(p$logpost, p$mode, method = 0L, maxvls = 4000L)
  off <- fit
  off$log_constant <- fit$log_constant + 20 * fit$relative_error
  expect_identical(disagreements(list(fit, fit, off, NULL, fit)),
                   c(FALSE, FALSE, TRUE, NA, FALSE))
  # Two that disagree: neither can be told right.
  expect_identical(disagreements(list(fit, off)), c(TRUE, TRUE))
  expect_identical(disagreements(list(fit)), FALSE)
})

test_that("the comparison's axis covers the estimates, not an enormous error", {
  lim <- compare_limits(c(0, 0.1, 0.2), c(0.01, 1e6, 0.02))
  expect_lt(diff(lim), 1)
  expect_true(lim[1] <= 0 - 0.01 && lim[2] >= 0.2 + 0.02)
  # Equal estimates: the axis still shows the small bars.
  lim <- compare_limits(c(5, 5), c(1e-3, 1e9))
  expect_true(lim[1] < 5 - 1e-3 + 1e-12 && lim[2] > 5 + 1e-3 - 1e-12 && diff(lim) < 1)
  p <- posterior_mvn()
  set.seed(40)
  tab <- velquad_compare(p$logpost, p$mode, methods = c("monte-carlo", "lattice"),
                         maxvls = 2000L)
  tab$log_constant_error[2] <- 1e6
  pdf(NULL)
  on.exit(dev.off())
  expect_identical(plot(tab), tab)
})
