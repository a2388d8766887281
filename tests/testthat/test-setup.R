# The set-up at the mode: bounded supports, the mode on the edge of the support, a point
# that is not the maximum, kinks, the level of the log posterior, narrow parameters far from
# zero, and the parameters' names in the messages.

# Posteriors whose support ends near the mode, with exact answers: one side, both sides,
# a density that falls to zero at its ends (Beta) and one that jumps there (truncated).
bounded_posteriors <- function() {
  m <- c(1, -2, 0.5)
  S <- matrix(c(2, 0.6, -0.3, 0.6, 1, 0.2, -0.3, 0.2, 0.5), 3)
  P <- solve(S)
  cut <- m[2] - 1.2  # in units of the sd of the second coordinate, which is 1
  lambda <- dnorm(-1.2) / pnorm(1.2)
  list(
    list(name = "Beta(2,2)", mode = c(p = 0.5), log_constant = log(1 / 6), means = 0.5,
         sds = sqrt(0.05),
         logpost = function(x) if (x[1] <= 0 || x[1] >= 1) -Inf else log(x[1]) + log(1 - x[1])),
    list(name = "normal truncated below", mode = c(x = 0), sds = 0.8,
         log_constant = log(sqrt(2 * pi) * pnorm(1.5)), means = dnorm(1.5) / pnorm(1.5),
         logpost = function(x) if (x[1] < -1.5) -Inf else -x[1]^2 / 2),
    list(name = "normal truncated on both sides", mode = c(x = 0), sds = 0.8,
         log_constant = log(sqrt(2 * pi) * (pnorm(2) - pnorm(-1.5))),
         means = (dnorm(1.5) - dnorm(2)) / (pnorm(2) - pnorm(-1.5)),
         logpost = function(x) if (x[1] < -1.5 || x[1] > 2) -Inf else -x[1]^2 / 2),
    list(name = "3-D normal, second coordinate truncated below", mode = c(a = 1, b = -2, c = 0.5),
         log_constant = 1.5 * log(2 * pi) + 0.5 * log(det(S)) + log(pnorm(1.2)),
         means = m + S[, 2] / S[2, 2] * lambda, sds = sqrt(diag(S)),
         logpost = function(x) if (x[2] < cut) -Inf else {
           d <- x - m
           -0.5 * sum(d * (P %*% d))
         }),
    list(name = "3-D with a Beta(3,2) coordinate", mode = c(u = 0, p = 2 / 3, v = 0),
         log_constant = log(2 * pi) + lbeta(3, 2), means = c(0, 0.6, 0),
         sds = c(1, 0.2, 1),
         logpost = function(x) if (x[2] <= 0 || x[2] >= 1) -Inf else
           -(x[1]^2 + x[3]^2) / 2 + 2 * log(x[2]) + log(1 - x[2]))
  )
}

test_that("bounded and truncated posteriors are integrated over their whole support", {
  # Where the density jumps to zero, the radial lattice rules in one dimension must say that
  # their errors may not hold, and still land near the answer; the other methods' errors
  # hold.
  for (p in bounded_posteriors()) for (code in all_methods()) {
    set.seed(31)
    info <- sprintf("%s, method %d", p$name, code)
    fit <- withCallingHandlers(velquad(p$logpost, p$mode, method = code, maxvls = 20000L),
                               warning = function(w) invokeRestart("muffleWarning"))
    jumps <- grepl("ends abruptly", fit$diagnostics$message)
    expect_equal(any(jumps), grepl("truncated", p$name), info = info)
    if (any(jumps) && velquad:::jump_doubts(code, length(p$mode))) {
      expect_identical(fit$status, 1L, info = info)
      expect_lt(abs(fit$log_constant - p$log_constant), 5 * max(fit$relative_error, 1e-3),
                label = info)
      floor <- max(fit$relative_error, 1e-3) * p$sds
      expect_true(all(abs(fit$means - p$means) <= 5 * pmax(fit$mean_errors, floor)),
                  info = info)
    } else {
      expect_within_error(fit$log_constant, p$log_constant, fit$relative_error)
      expect_within_error(fit$means, p$means, fit$mean_errors)
    }
  }
})

test_that("a tail that ends is probed by halving, not by the secant through -Inf", {
  # The secant collapsed the scale of the cut tail onto the mode: 9.8 % of the mass was lost
  # with a tiny error. The scale now sits where the density ends.
  trunc <- function(x) if (x < -1.5) -Inf else -x^2 / 2
  set.seed(32)
  out <- capture.output(fit <- suppressWarnings(
    velquad(trunc, 0, method = "lattice", maxvls = 5000L, print = TRUE)))
  deltas <- scan(text = sub("^\\[1\\]", "", out[which(out == "Delta Scale Factors") + 1L]),
                 quiet = TRUE)
  expect_equal(deltas[1], 1.5 / 1.5811388, tolerance = 2e-3)
  expect_equal(deltas[2], 0.984793, tolerance = 1e-5)
  expect_lt(abs(fit$log_constant - log(sqrt(2 * pi) * pnorm(1.5))), 1e-3)
})

test_that("a mode on the edge of the support names the point and the parameter", {
  half <- function(x) if (x[1] < 0) -Inf else -sum(x^2) / 2
  fails <- "steps outside the support of the posterior: .* at the point \\(s = -1e-04, t = 0\\)"
  for (standardize in c(TRUE, FALSE)) {
    err <- tryCatch(velquad(half, c(s = 0, t = 0), standardize = standardize),
                    error = conditionMessage)
    expect_match(err, fails, info = standardize)
    expect_match(err, "along variable 1 \\(s\\) from the mode", info = standardize)
    expect_match(err, "The mode must lie inside the support, not on its boundary",
                 info = standardize)
    expect_match(err, "transformed scale \\(for example the log scale\\)", info = standardize)
  }
  # An error in the function outside the support is reported the same way.
  stops <- function(x) if (x < 0) stop("negative") else -x^2 / 2
  expect_error(velquad(stops, c(s = 0)), "returned an error \\(\"negative\"\\) at the point")
})

test_that("a point that is not the maximum is refused, naming the distances", {
  X <- cbind(1, mtcars$wt, mtcars$hp)
  y <- mtcars$am
  lp <- function(b) {
    eta <- drop(X %*% b)
    sum(y * eta - log1p(exp(eta))) + sum(dnorm(b, 0, 10, log = TRUE))
  }
  start <- c(`(Intercept)` = 0, wt = 0, hp = 0)
  for (standardize in c(TRUE, FALSE))
    expect_error(velquad(lp, start, standardize = standardize),
                 paste0("is not the maximum of the log posterior: a Newton step from it ",
                        "moves variable 1 \\(\\(Intercept\\)\\) by [0-9.]+, variable 2 \\(wt\\) ",
                        "by -[0-9.]+, .* modal standard deviations; give the maximum as ",
                        "'mode', or set find_mode = TRUE"), info = standardize)
  # From the maximum the answer agrees with an independent cubature, -17.737527 (error 4e-8
  # relative), and means 15.916, -7.1208, 0.036112.
  set.seed(33)
  fit <- velquad(lp, start, find_mode = TRUE, method = "mixed-spherical-radial",
                 maxvls = 50000L)
  expect_within_error(fit$log_constant, -17.737527, fit$relative_error)
  expect_within_error(fit$means, c(15.916323, -7.120843, 0.0361115), fit$mean_errors)

  # A normal given 5 sds off; a point a hundredth of an sd off passes.
  normal <- function(x) -sum((x - c(1, -2))^2 / c(1, 9)) / 2
  expect_error(velquad(normal, c(a = 6, b = -2)), "moves variable 1 \\(a\\) by -5 modal")
  expect_error(velquad(normal, c(a = 1, b = -2 + 0.3 * 3), standardize = FALSE),
               "moves variable 2 \\(b\\) by -0.3 modal standard deviations; give the maximum")
  set.seed(34)
  expect_silent(velquad(normal, c(a = 1.01, b = -2), maxvls = 2000L))
  set.seed(34)
  expect_silent(velquad(normal, c(a = 1.01, b = -2), maxvls = 2000L, standardize = FALSE))
})

test_that("a kink at the mode is told in words and keeps the status from 0", {
  kink <- function(x) -sum(abs(x))
  set.seed(35)
  expect_warning(fit <- velquad(kink, c(a = 0.001, b = 0.001), method = "adaptive",
                                maxvls = 20000L),
                 "not smooth at the mode along variable 1 \\(a\\)")
  expect_identical(fit$status, 1L)
  kinks <- fit$diagnostics[fit$diagnostics$reason == "kink", ]
  expect_identical(nrow(kinks), 2L)
  expect_match(kinks$message[2], "along variable 2 \\(b\\).*error estimates assume a smooth")
  expect_false(any(grepl("ends abruptly", fit$diagnostics$message)))
  expect_true(any(grepl("the log posterior is not smooth", capture.output(print(fit)))))
  # The library's own Hessian finds it when it is the only one.
  set.seed(35)
  expect_warning(fit <- velquad(kink, c(a = 0, b = 0), method = "adaptive", maxvls = 20000L,
                                standardize = FALSE), "not smooth at the mode along variable 1")
  expect_identical(fit$status, 1L)
  # The modal covariance is lost with the kink, so no method's errors can be trusted.
  set.seed(36)
  expect_warning(fit <- velquad(kink, c(a = 0.001, b = 0.001), maxvls = 20000L),
                 "modal covariance and the error estimates assume a smooth posterior")
  expect_identical(fit$status, 1L)
  # A continuation keeps the diagnostics.
  set.seed(37)
  fit <- suppressWarnings(velquad(kink, c(a = 0.001, b = 0.001), method = "lattice",
                                  maxvls = 3000L))
  more <- suppressWarnings(update(fit, maxvls = 3000L))
  setup <- function(f) f$diagnostics[f$diagnostics$reason %in% c("kink", "abrupt-end"), ]
  expect_identical(setup(more), setup(fit))
  expect_identical(more$status, 1L)
  # Smooth posteriors have none.
  set.seed(38)
  smooth <- velquad(function(x) -sum((x - 1)^2) / 2 - sum((x - 1)^4), c(1, 1), maxvls = 2000L)
  expect_identical(nrow(smooth$diagnostics), 0L)
})

test_that("the Laplace approximation does not drift with the level of the log posterior", {
  S <- matrix(c(1, 0.6, 0.6, 2), 2)
  P <- solve(S)
  for (level in c(0, -50, -5000, -5e5, 1e4)) {
    lp <- function(x) {
      d <- x - c(3, -1)
      -0.5 * sum(d * (P %*% d)) + level
    }
    set.seed(39)
    fit <- velquad(lp, c(3, -1), maxvls = 1000L)
    exact <- log(2 * pi) + 0.5 * log(det(S)) + level
    # The steps' rounding at the level, eps |level| / 0.005, bounds what can be exact.
    tol <- 1e-10 + 2e-13 * abs(level)
    expect_lt(abs(fit$log_laplace - exact), tol, label = sprintf("level %g", level))
    expect_equal(unname(fit$modal_covariance), S, tolerance = 1e-8 + 1e-12 * abs(level))
    # The summary's Laplace value and the modal covariance tell the same story.
    expect_equal(fit$log_laplace, log(2 * pi) + 0.5 * log(det(fit$modal_covariance)) +
                   fit$log_max, tolerance = 1e-12)
  }
})

test_that("the modal covariance comes from the library's Hessian where the front end's steps are too wide", {
  # A sixth-power term bends the curvature within a tenth of a standard deviation: the front
  # end's extrapolated second difference is 0.5 % high, the library's short steps are exact.
  lp <- function(x) -x[1]^2 / 2 - 100 * x[1]^6 - x[2]^2 / 2
  set.seed(41)
  fit <- velquad(lp, c(0, 0), maxvls = 1000L)
  expect_equal(unname(fit$modal_covariance), diag(2), tolerance = 1e-7)
  expect_equal(fit$log_laplace, log(2 * pi), tolerance = 1e-8)
})

test_that("a narrow parameter far from zero is named, with the advice to centre it", {
  narrow <- function(x) -0.5 * ((x[1] - 1e7) / 1e-6)^2 - x[2]^2 / 2
  expect_error(velquad(narrow, c(mu = 1e7, z = 0)),
               paste("the posterior of variable 1 \\(mu\\) is too narrow to be resolved in",
                     "double precision: its standard deviation is about 1e-06 at a value",
                     "of 1e\\+07.*centre the parameter \\(integrate for example mu - 1e\\+07"))
  # Centred, it integrates.
  set.seed(40)
  centred <- function(x) -0.5 * (x[1] / 1e-6)^2 - x[2]^2 / 2
  fit <- velquad(centred, c(mu = 0, z = 0), maxvls = 5000L)
  expect_within_error(fit$log_constant, log(2 * pi * 1e-6), fit$relative_error)
})

test_that("the library's messages name the parameters as the mode does", {
  # Normal along a and below zero along b, flat above: the probe of b's upper tail finds
  # no fall.
  flat <- function(x) -x[1]^2 / 2 - (if (x[2] < 0) x[2]^2 / 2 else 0)
  expect_error(velquad(flat, c(a = 0, b = 0), method = "lattice"),
               "does not fall along the upper tail of variable 2 \\(b\\): is the posterior")
  expect_error(velquad(flat, c(0, 0), method = "lattice"),
               "upper tail of variable 2 \\(\\.par\\[2\\]\\)")
  saddle <- function(x) -x[1]^2 / 2 + x[2]^2 / 2
  expect_error(velquad(saddle, c(a = 0, b = 0), standardize = FALSE),
               "not negative definite: it does not curve downwards along variable 2 \\(b\\)")
})

test_that("the set-up estimates one Hessian, and a second only where the posterior bends within the first's steps", {
  # The library's own differences step 1e-4 standard deviations: the points that move two
  # parameters, both by less than 1e-3 sd, are those of its own Hessian's pairs.
  short_pairs <- function(lp, mode, sd) {
    points <- list()
    recording <- function(x) {
      points[[length(points) + 1L]] <<- x + 0  # .par may be written in place
      lp(x)
    }
    set.seed(42)
    velquad(recording, mode, maxvls = 1000L)
    moved <- abs(sweep(do.call(rbind, points), 2, mode)) / rep(sd, each = length(points))
    sum(rowSums(moved > 0) == 2L & apply(moved, 1L, max) < 1e-3)
  }
  S <- matrix(c(2, 0.6, -0.3, 0.6, 1, 0.2, -0.3, 0.2, 0.5), 3)
  P <- solve(S)
  normal <- function(x) {
    d <- x - c(1, -2, 0.5)
    -0.5 * sum(d * (P %*% d))
  }
  expect_identical(short_pairs(normal, c(1, -2, 0.5), sqrt(diag(S))), 0L)
  # The sixth power bends the curvature within a tenth of a standard deviation.
  bent <- function(x) -(x[1] - 2)^2 / 2 - 100 * (x[1] - 2)^6 - (x[2] + 1)^2 / 2
  expect_identical(short_pairs(bent, c(2, -1), c(1, 1)), 8L)  # 8 points for the one pair
})

test_that("a vectorised log posterior gets the set-up's points in a few blocks, whatever the dimension", {
  calls <- vapply(c(2L, 8L), function(n) {
    count <- 0L
    block <- function(X) {
      count <<- count + 1L
      -0.5 * rowSums(sweep(X, 2, seq_len(n))^2)
    }
    set.seed(43)
    velquad(block, seq_len(n), maxvls = 2L, vectorized = TRUE)
    count
  }, 0L)
  # The mode, the steps, the Hessian, the library's check of it, each step of the tail
  # probes, the search for ends of the support and the one block of the integration.
  expect_lte(max(calls), 25L)
  expect_identical(calls[1], calls[2])
})

test_that("under a future plan the set-up still gets a vectorised log posterior's points in blocks", {
  skip_if_not_installed("future")
  old <- future::plan(future::sequential)
  on.exit(future::plan(old))
  single <- 0L
  block <- function(X) {
    if (nrow(X) == 1L) single <<- single + 1L
    -0.5 * rowSums(sweep(X, 2, 1:3)^2)
  }
  set.seed(44)
  fit <- suppressMessages(velquad(block, 1:3, maxvls = 2000L, vectorized = TRUE,
                                  cores = "future"))
  # Point by point, the set-up alone would make over a hundred one-row calls.
  expect_lte(single, 2L)
  expect_lt(abs(fit$log_constant - 1.5 * log(2 * pi)), 4 * fit$relative_error)
})
