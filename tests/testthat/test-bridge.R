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

test_that("a reseed in the last evaluation is found, though it restores the starting state", {
  # One-point calls are checked every few dozen evaluations and once more at the end; the
  # state left equals the one the integration loaded, so only the check of the binding sees
  # it. The raw entry evaluates last inside the integration.
  calls <- 0L
  counting <- function(x) {
    calls <<- calls + 1L
    -sum(x^2) / 2
  }
  e <- vadivor_env(c(0, 0), maxvls = 1001L)
  set.seed(8)
  vadivor(call_of(counting), quote(NULL), e)
  last <- calls
  calls <- 0L
  reseeding <- function(x) {
    calls <<- calls + 1L
    if (calls == last) set.seed(8)
    -sum(x^2) / 2
  }
  e <- vadivor_env(c(0, 0), maxvls = 1001L)
  set.seed(8)
  expect_error(vadivor(call_of(reseeding), quote(NULL), e),
               "^the log posterior and mean functions must not draw random numbers")
})

test_that("a point the log posterior kept is not overwritten by later points", {
  far <- NULL
  lp <- function(x) {
    if (is.null(far) && x[1] > 2.5) far <<- x
    -sum((x - 1)^2) / 2
  }
  for (vectorized in c(FALSE, TRUE)) {
    far <- NULL
    f <- if (vectorized) function(X) {
      if (is.null(far) && any(X[, 1] > 2.5)) far <<- X
      -rowSums((X - 1)^2) / 2
    } else lp
    set.seed(1)
    velquad(f, c(a = 1, b = 1), maxvls = 4000L, vectorized = vectorized)
    expect_true(if (vectorized) any(far[, "a"] > 2.5) else far[["a"]] > 2.5,
                info = vectorized)
  }
})

test_that("set.seed() or RNGkind() inside a user function is an error, as a draw is", {
  lp <- function(x) sum(dnorm(x, c(1, -2), c(1, 3), log = TRUE))
  reseeding <- list(function(x) { set.seed(1); lp(x) },
                    function(x) { RNGkind("Mersenne-Twister"); lp(x) })
  for (f in reseeding) {
    for (method in c("mixed", "monte-carlo", "adaptive")) {
      set.seed(7)
      expect_error(velquad(f, c(1, -2), method = method, maxvls = 1e4),
                   "^the log posterior and mean functions must not draw random numbers",
                   info = method)
    }
    set.seed(7)
    expect_error(velquad(lp, c(1, -2), means = function(x) { set.seed(2); x[1] },
                         maxvls = 1e4), "must not draw random numbers")
  }
  set.seed(7)
  block <- function(X) { set.seed(1); -0.5 * rowSums(((X - rep(c(1, -2), each = nrow(X))) /
                                                        rep(c(1, 3), each = nrow(X)))^2) }
  expect_error(velquad(block, c(1, -2), maxvls = 1e4, vectorized = TRUE),
               "must not draw random numbers")
})

test_that("the user's functions cannot take each other's names", {
  # A mean function called logpost beside an anonymous log posterior.
  logpost <- function(x) -sum((x - 3)^2)
  set.seed(2)
  fit <- velquad(function(x) sum(dnorm(x, c(1, 2), log = TRUE)), c(1, 2), means = logpost,
                 maxvls = 20000L)
  expect_within_error(fit$log_constant, 0, fit$relative_error)
  expect_within_error(fit$means, c(x1 = 1, x2 = 2), fit$mean_errors)
  expect_within_error(fit$extra_means, c(f1 = -(4 + 1 + 1 + 1)), fit$extra_errors)
  # And a log posterior called means beside an anonymous mean function.
  means <- function(x) sum(dnorm(x, c(1, 2), log = TRUE))
  set.seed(2)
  fit <- velquad(means, c(1, 2), means = function(x) x[1]^2, maxvls = 20000L)
  expect_within_error(fit$log_constant, 0, fit$relative_error)
  expect_within_error(fit$extra_means, c(f1 = 2), fit$extra_errors)
  # An error shows the user's own name, or the role of a function without one.
  boom <- function(x) stop("boom")
  expect_identical(conditionCall(tryCatch(velquad(boom, 0), error = identity)),
                   quote(boom(.par)))
  expect_identical(conditionCall(tryCatch(velquad(function(x) stop("boom"), 0),
                                          error = identity)), quote(.logpost(.par)))
})

test_that("a mean value that is not finite, or of another count, is an error naming the point", {
  lp <- function(x) sum(dnorm(x, log = TRUE))
  cases <- list(
    list(function(x) c(suppressWarnings(sqrt(x[1])), x[2]^2), "returned NaN as value 1 of 2"),
    list(function(x) if (x[1] < -0.5) NA else x[1], "returned NA as value 1 of 1"),
    list(function(x) c(x[1], if (x[1] < -0.5) -Inf else 1), "returned -Inf as value 2 of 2"),
    list(function(x) if (x[1] < -0.5) x else x[1], "must return 1 values, but returned 2"),
    list(function(x) if (x[1] < -0.5) "a" else x[1], "not a character vector")
  )
  for (case in cases) {
    for (method in c("monte-carlo", "lattice", "adaptive", "mixed", "gauss-hermite")) {
      set.seed(3)
      err <- tryCatch(velquad(lp, c(a = 0, b = 0), means = case[[1]], method = method,
                              maxvls = 4000L), error = conditionMessage)
      expect_match(err, case[[2]], fixed = TRUE, info = method)
      expect_match(err, "at the point \\(a = -[0-9.e]+, b = ", info = paste(case[[2]], method))
    }
    set.seed(3)
    err <- tryCatch(velquad(lp, c(a = 0, b = 0), means = case[[1]], maxvls = 4000L,
                            cores = 2L), error = conditionMessage)
    expect_match(err, case[[2]], fixed = TRUE, info = "cores = 2")
    expect_match(err, "at the point \\(a = -[0-9.e]+, b = ", info = "cores = 2")
  }
  # Where the density is zero the mean functions are not asked, whatever they would say.
  truncated <- function(x) if (x < -1.5) -Inf else -x^2 / 2
  set.seed(4)
  fit <- velquad(truncated, c(s = 0), means = function(x) if (x < -1.5) NaN else x + 1.5,
                 transform = 10L, maxvls = 20000L)
  expect_true(is.finite(fit$extra_means))
})

test_that("a log posterior value that is not a number away from the mode names the point", {
  # Off both axes, where only the integration goes.
  far <- function(a, b) a > 1.5 & b > 0.5
  odd <- function(x) if (far(x[["a"]], x[["b"]])) "far" else -sum(x^2) / 2
  for (cores in c(1L, 2L)) {
    set.seed(5)
    err <- tryCatch(velquad(odd, c(a = 0, b = 0), maxvls = 4000L, cores = cores),
                    error = conditionMessage)
    expect_match(err, paste("^'logpost' returned the string \"far\" at the point \\(a = [0-9.e]+,",
                            "b = [0-9.e]+\\): it must return a finite number"), info = cores)
    point <- as.numeric(regmatches(err, gregexpr("[0-9.]+(e[-+][0-9]+)?(?=[,)])", err,
                                                 perl = TRUE))[[1]])
    expect_true(far(point[1], point[2]), info = cores)
  }
})
