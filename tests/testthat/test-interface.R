# The R interface: argument checks, result object, print and summary.

lp <- function(x) -sum((x - c(1, 2))^2) / 2

test_that("bad arguments are refused with a message naming them", {
  cases <- list(
    list(quote(velquad(1, c(0, 0))), "'logpost' must be a function"),
    list(quote(velquad(lp, c(0, NA))), "'mode' must be a finite numeric vector"),
    list(quote(velquad(lp, c(0, Inf))), "'mode' must be a finite numeric vector"),
    list(quote(velquad(lp, c(0, NaN))), "'mode' must be a finite numeric vector"),
    list(quote(velquad(lp, "a")), "'mode' must be a finite numeric vector"),
    list(quote(velquad(lp, list(0, 0))), "'mode' must be a finite numeric vector"),
    list(quote(velquad(lp, numeric(0))), "'mode' must be a finite numeric vector"),
    list(quote(velquad(lp, rep(0, 21))), "length 1 to 20"),
    list(quote(velquad(lp, c(a = 0, a = 0))), "'mode' has the name \"a\" more than once"),
    list(quote(velquad(lp, c(a = 0, 0))), "'mode' has an empty or NA name at position 2"),
    list(quote(velquad(lp, c(0, 0), method = "simpson")), "should be one of"),
    list(quote(velquad(lp, c(0, 0), method = 1.5)), "'method' must be a single whole number"),
    list(quote(velquad(lp, c(0, 0), method = c(0, 1))), "'method' must be a single whole"),
    list(quote(velquad(lp, c(0, 0), method = NA)), "'method' must be a single whole number"),
    list(quote(velquad(lp, c(0, 0), transform = "a")), "'transform' must be a single whole"),
    list(quote(velquad(lp, c(0, 0), transform = 2.5)), "'transform' must be a single whole"),
    list(quote(velquad(lp, c(0, 0), transform = c(10, 20))), "'transform' must be a single"),
    list(quote(velquad(lp, c(0, 0), maxvls = 0)), "'maxvls' must be at least 1"),
    list(quote(velquad(lp, c(0, 0), maxvls = -5)), "'maxvls' must be at least 1"),
    list(quote(velquad(lp, c(0, 0), maxvls = 2^31)), "'maxvls' must be at most 2147483647"),
    list(quote(velquad(lp, c(0, 0), maxvls = Inf)), "'maxvls' must be at most 2147483647"),
    list(quote(velquad(lp, c(0, 0), maxvls = NA)), "'maxvls' must be a single whole number"),
    list(quote(velquad(lp, c(0, 0), maxvls = 10.5)), "'maxvls' must be a single whole number"),
    list(quote(velquad(lp, c(0, 0), maxvls = "100")), "'maxvls' must be a single whole number"),
    list(quote(velquad(lp, c(0, 0), maxvls = c(10, 20))), "'maxvls' must be a single whole"),
    list(quote(velquad(lp, c(0, 0), relreq = -1)), "'relreq' must be a single non-negative"),
    list(quote(velquad(lp, c(0, 0), relreq = NA)), "'relreq' must be a single non-negative"),
    list(quote(velquad(lp, c(0, 0), relreq = Inf)), "'relreq' must be a single non-negative"),
    list(quote(velquad(lp, c(0, 0), relreq = c(1e-3, 1e-3))), "'relreq' must be a single"),
    list(quote(velquad(lp, c(0, 0), relreq = "0.01")), "'relreq' must be a single"),
    list(quote(velquad(lp, c(0, 0), means = 3)), "'means' must be a function or NULL"),
    list(quote(velquad(lp, c(0, 0), means = function(x) numeric(0))),
         "'means' returned no values at the mode"),
    list(quote(velquad(lp, c(0, 0), means = function(x) "a")),
         "'means' must return a numeric vector, not the string \"a\""),
    list(quote(velquad(lp, c(0, 0), print = NA)), "'print' must be TRUE or FALSE"),
    list(quote(velquad(lp, c(0, 0), print = "yes")), "'print' must be TRUE or FALSE"),
    list(quote(velquad(lp, c(0, 0), progress = 1)), "'progress' must be TRUE or FALSE"),
    list(quote(velquad(lp, c(0, 0), standardize = NA)), "'standardize' must be TRUE or FALSE"),
    list(quote(velquad(function(x) NaN, c(0, 0))),
         "must return a finite number at the mode, not NaN"),
    list(quote(velquad(function(x) -Inf, c(0, 0))),
         "must return a finite number at the mode, not -Inf"),
    list(quote(velquad(function(x) c(1, 2), c(0, 0))),
         "not a double vector of length 2"),
    list(quote(velquad(function(x) "1", c(0, 0))), "not the string \"1\""),
    list(quote(velquad(function(x) NULL, c(0, 0))), "not NULL"),
    list(quote(velquad(lp, rep(0, 20), means = function(x) 1)), "at most 0 extra mean")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
})

test_that("the front end refuses exactly what the library's tables cannot hold", {
  limits <- .Call(velquad:::C_limits)
  expect_identical(limits, c(max_dim = 20L, max_fun = 231L, marginal_grid = 32L,
                             max_marginal_variables = 40L))
  # Two parameters leave max_fun - 6 places of the moment vector for extra means.
  room <- limits[["max_fun"]] - 6L
  widest <- function(k) function(x) rep(x[1], k)
  fit <- velquad(lp, c(1, 2), means = widest(room), maxvls = 500L, progress = FALSE)
  expect_length(fit$extra_means, room)
  expect_error(velquad(lp, c(1, 2), means = widest(room + 1L), maxvls = 500L),
               sprintf("at most %d extra mean functions fit", room))
  expect_error(velquad(function(x) -sum(x^2), rep(0, limits[["max_dim"]] + 1L)),
               sprintf("length 1 to %d", limits[["max_dim"]]))
})

test_that("a method code that does not exist, or a prefix of several names, is named", {
  cases <- list(
    list(-1L, "there is no integration method -1: .*, 35 \\(lattice-radial-spherical\\)$"),
    list("lat", "^'method' \"lat\" is ambiguous: matches \"lattice\", \"lattice-radial"),
    list("monte", paste0("\"monte\" is ambiguous: matches \"monte-carlo\", ",
                         "\"monte-carlo-radial-spherical\"$")),
    list("simpson", "'method' should be one of \"monte-carlo\", .*, not \"simpson\"")
  )
  for (case in cases)
    expect_error(velquad(lp, c(1, 2), method = case[[1]]), case[[2]], info = case[[1]])
  # A name that is also the prefix of another is that method.
  expect_identical(velquad:::method_code("lattice"), 1L)
})

test_that("-Inf is a density of zero; NaN or NA is an error naming the point", {
  # A normal about 1 truncated at zero: the log posterior is -Inf below zero.
  truncated <- function(x) if (x[1] < 0) -Inf else -(x[1] - 1)^2 / 2
  set.seed(6)
  fit <- velquad(truncated, c(s = 1), transform = 10L, maxvls = 50000L)
  expect_within_error(fit$log_constant, log(sqrt(2 * pi) * pnorm(1)), fit$relative_error)
  expect_within_error(fit$means, c(s = 1 + dnorm(1) / pnorm(1)), fit$mean_errors)
  for (bad in list(NaN, NA, NA_real_)) {
    f <- function(x) if (x[["b"]] > 1.5) bad else -sum(x^2) / 2
    err <- tryCatch(velquad(f, c(a = 0, b = 0), maxvls = 2000L), error = identity)
    expect_match(conditionMessage(err), sprintf(
      "'logpost' returned %s at the point \\(a = [-0-9.e]+, b = [0-9.e]+\\)",
      if (is.nan(bad)) "NaN" else "NA"))
    b <- as.numeric(sub(".*b = ([-0-9.e]+)\\).*", "\\1", conditionMessage(err)))
    expect_gt(b, 1.5)
  }
  # The raw entry keeps its own behaviour: -Inf there stops the computation.
  e <- vadivor_env(c(0, 0), maxvls = 2000L)
  expect_error(vadivor(call_of(function(x) if (x[1] > 1) -Inf else -sum(x^2) / 2),
                       quote(NULL), e), "non-finite function value from user function")
})

test_that("results carry the parameter names, and extra arguments reach the functions", {
  f <- function(x, centre) -sum((x - centre)^2) / 2
  g <- function(x, centre) c(dist = sum((x - centre)^2))
  set.seed(8)
  fit <- velquad(f, c(a = 1, b = 2), means = g, centre = c(1, 2), maxvls = 20000L)
  expect_named(fit$means, c("a", "b"))
  expect_identical(dimnames(fit$covariance), list(c("a", "b"), c("a", "b")))
  expect_within_error(fit$extra_means, c(dist = 2), fit$extra_errors)
  expect_equal(fit$log_laplace, log(2 * pi), tolerance = 1e-6)
  expect_equal(unname(fit$modal_covariance), diag(2), tolerance = 1e-6)
})

test_that("the mode can be searched for from a starting point", {
  set.seed(8)
  fit <- velquad(lp, c(0, 0), find_mode = TRUE, maxvls = 2000L)
  expect_equal(unname(fit$mode), c(1, 2), tolerance = 1e-5)
})

test_that("print and summary show the main results", {
  set.seed(8)
  fit <- velquad(lp, c(1, 2), means = function(x) x[1] * x[2], maxvls = 2000L)
  expect_output(print(fit), "log normalising constant: ")
  out <- capture.output(summary(fit))
  expect_true(any(grepl("Laplace approximation", out)))
  expect_true(any(grepl("^f1 ", out)))
  expect_true(any(grepl("posterior covariance", out)))
  # The modal covariance in the parameters' own coordinates, labelled (the printed report
  # has it packed and standardised).
  modal <- which(grepl("^modal covariance", out))
  expect_length(modal, 1L)
  expect_match(out[modal + 1L], "x1 +x2")
})

test_that("the printed report appears only when asked for", {
  set.seed(8)
  expect_silent(velquad(lp, c(1, 2), maxvls = 200L))
  expect_output(velquad(lp, c(1, 2), maxvls = 200L, print = TRUE), "Monte Carlo Integration")
})

test_that("a mode that is not a maximum: an error, or unscaled the library's warning", {
  expect_error(velquad(function(x) sum(x^2), c(0, 0), transform = 10L),
               "not negative definite: it does not curve downwards along variable 1")
  expect_warning(fit <- velquad(function(x) sum(x^2), c(0, 0), transform = 10L,
                                maxvls = 200L, standardize = FALSE), "not positive")
  expect_true(is.na(fit$log_constant))
  expect_true(all(is.na(fit$means)))
  expect_output(print(fit), "not positive")
})

test_that("the functions see the names of the mode at every evaluation", {
  f <- function(b) -((b["a"] - 1)^2 + (b[["b"]] - 2)^2) / 2
  set.seed(8)
  fit <- velquad(f, c(a = 1, b = 2), means = function(b) b["b"] - b["a"], maxvls = 2000L)
  expect_within_error(fit$means, c(a = 1, b = 2), fit$mean_errors)
  expect_within_error(fit$extra_means, 1, fit$extra_errors)
})

test_that("labels of the additional means come from the function, not the parameters", {
  lp2 <- function(x) -sum((x - c(1, 2))^2) / 2
  cases <- list(
    list(function(x) -x[1] / x[2], "f1"),
    list(function(x) c(ld50 = -x[1] / x[2]), "ld50"),
    list(function(x) c(ld50 = -x[1] / x[2], x[2], q = x[[1]]), c("ld50", "f2", "q")),
    list(function(x) c(r = x[["a"]] / x[["b"]]), "r")  # needs the names: taken as given
  )
  for (case in cases) {
    set.seed(8)
    fit <- velquad(lp2, c(a = 1, b = 2), means = case[[1]], maxvls = 200L)
    expect_named(fit$extra_means, case[[2]])
    expect_named(fit$extra_errors, case[[2]])
  }
})

test_that("a computation that integrates nothing or gives no constant is never a success", {
  lp1 <- function(x) -x^2 / 2
  expect_error(velquad(lp1, 0, maxvls = 1L),
               "'maxvls' = 1 is below the smallest budget .* 'maxvls' = 2 or more")
  # Finite but enormous away from the mode: the constant overflows to Inf - Inf = NaN.
  huge <- function(x) if (abs(x) > 1) 800 else -x^2 / 2
  expect_warning(fit <- velquad(huge, 0, transform = 10L, maxvls = 2000L), "not a number")
  expect_identical(fit$status, 1L)
  expect_true(is.na(fit$log_constant))
  out <- capture.output(print(fit))
  expect_true(any(grepl("not reached", out)))
  expect_false(any(grepl("accuracy reached", out)))
})

test_that("extra arguments are matched exactly and reach the functions unevaluated", {
  f <- function(x, p, tr, expr) -sum((x - p)^2) / 2 * tr + 0 * length(expr)
  set.seed(8)
  fit <- velquad(f, 1, p = 1, tr = 1, expr = quote(undefined_symbol), maxvls = 2000L)
  expect_identical(fit$transform, 20L)
  expect_within_error(fit$means, 1, fit$mean_errors)
  expect_within_error(fit$log_constant, 0.5 * log(2 * pi), fit$relative_error)
})

test_that("errors show the user's own call", {
  my_lp <- function(x, centre) {
    if (x > centre + 1.5) stop("boom")
    -(x - centre)^2 / 2
  }
  err <- tryCatch(velquad(my_lp, 1, centre = 1, maxvls = 2000L), error = identity)
  expect_identical(conditionMessage(err), "boom")
  expect_identical(conditionCall(err), quote(my_lp(.par, centre = 1)))
  err <- tryCatch(velquad(my_lp, 1, centre = 1, maxvls = 2.5), error = identity)
  expect_identical(conditionCall(err)[[1]], quote(velquad))
})

test_that("an unavailable method is refused before any evaluation or report", {
  calls <- 0
  f <- function(x) {
    calls <<- calls + 1
    -x^2 / 2
  }
  expect_silent(try(velquad(f, 0, method = 2L, print = TRUE), silent = TRUE))
  expect_identical(calls, 0)
})

test_that("print shows the relative error without a stray space", {
  set.seed(8)
  fit <- velquad(lp, c(1, 2), maxvls = 2000L)
  expect_output(print(fit), "\\(relative error [0-9.e+-]+\\)")
})
