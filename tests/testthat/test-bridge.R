# Evaluation of the user's functions: errors, non-finite values and mean-function results.

lp1 <- function(x) -(x - 1)^2 / 2

test_that("non-finite log posterior values stop the computation with one message", {
  # The front end takes -Inf as a zero density; the library itself refuses every one.
  for (bad in list(NaN, NA, Inf, -Inf, NA_integer_)) {
    f <- function(x) if (x > 2.5) bad else lp1(x)
    e <- vadivor_env(1, numtrn = 10L, maxvls = 2000L)
    expect_error(vadivor(call_of(f), quote(NULL), e),
                 "^non-finite function value from user function$", info = format(bad))
    if (identical(bad, -Inf)) next
    expect_error(velquad(f, 1, transform = 10L, maxvls = 2000L),
                 sprintf("^'logpost' returned %s at the point \\(x1 = [0-9.]+\\)",
                         if (is.nan(bad)) "NaN" else format(bad)), info = format(bad))
  }
})

test_that("an error in the user's function leaves as an R error and the next call works", {
  calls <- 0
  f <- function(x) {
    calls <<- calls + 1
    if (calls == 30) stop("boom in user code")
    lp1(x)
  }
  expect_error(velquad(f, 1, maxvls = 1000L), "boom in user code")
  set.seed(1)
  fit <- velquad(lp1, 1, maxvls = 2000L)
  expect_within_error(fit$means, 1, fit$mean_errors)
  expect_within_error(fit$log_constant, 0.5 * log(2 * pi), fit$relative_error)
})

test_that("mean functions: numbers are taken, integers and logicals converted", {
  set.seed(2)
  fit <- velquad(lp1, 1, means = function(x) c(above = x > 1, one = 1L, x = x),
                 maxvls = 20000L)
  expect_named(fit$extra_means, c("above", "one", "x"))
  expect_within_error(fit$extra_means, c(0.5, 1, 1), pmax(fit$extra_errors, 1e-12))
  expect_equal(fit$extra_means[["x"]], fit$means[[1]])
})

test_that("mean functions returning the wrong thing give a clear error", {
  expect_error(velquad(lp1, 1, means = function(x) "a"), "'means' must return a numeric")
  # Checked at every evaluation, not only at the mode.
  e <- vadivor_env(1, mn = 3L, numtrn = 10L, maxvls = 100L)
  short <- call_of(function(x) if (x > 1) 1 else c(1, 2))
  expect_error(vadivor(call_of(lp1), short, e), "must return 2 values, but returned 1")
  text <- call_of(function(x) c("a", "b"))
  expect_error(vadivor(call_of(lp1), text, e),
               "must return a numeric vector of length 2, not a character vector")
})

test_that("a longer mean-function result fills only the room it has", {
  set.seed(3)
  fit <- velquad(lp1, 1, means = function(x) x, maxvls = 1000L, standardize = FALSE)
  e <- vadivor_env(1, mn = 2L, maxvls = 1000L)
  set.seed(3)
  vadivor(call_of(lp1), call_of(function(x) c(x, 99, 99)), e)
  expect_identical(e$.means, c(fit$means[[1]], fit$extra_means[[1]]))
})

test_that("an improper posterior is refused, naming the variable and the tail", {
  flat_right <- function(x) if (x[2] < 0) -x[1]^2 / 2 - x[2]^2 / 2 else -x[1]^2 / 2
  expect_error(velquad(flat_right, c(0, 0), transform = 20L),
               "does not fall along the upper tail of variable 2 \\(\\.par\\[2\\]\\)")
})

test_that("a log posterior or mean function that draws random numbers is an error", {
  noisy <- function(x) lp1(x) + 0 * runif(1)
  for (fns in list(list(noisy, NULL), list(lp1, function(x) c(x, rnorm(1))))) {
    for (seeded in c(TRUE, FALSE)) {
      if (seeded) set.seed(4) else rm(list = ".Random.seed", envir = globalenv())
      expect_error(velquad(fns[[1]], 1, means = fns[[2]], maxvls = 100L),
                   "^the log posterior and mean functions must not draw random numbers")
    }
  }
  # Reading the generator's state is harmless.
  set.seed(4)
  peek <- function(x) lp1(x) + 0 * length(.Random.seed)
  expect_s3_class(velquad(peek, 1, maxvls = 100L), "velquad")
})
