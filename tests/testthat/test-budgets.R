# Budgets, statuses and the accuracy test as the user sees them.

test_that("the front end's accuracy test never counts a NaN as accuracy reached", {
  status <- function(nrmcon, error, means, errors) {
    e <- new.env()
    e$.relreq_in <- 1e-3
    e$.relreq <- error
    e$.nrmcon <- nrmcon
    velquad:::accuracy_status(e, means, errors)
  }
  expect_identical(status(2, 1e-3, c(1, -4), c(1e-4, 4e-3)), 0L)  # errors equal to bounds pass
  expect_identical(status(2, 1e-3, c(1, -4), c(1e-4, 5e-3)), 1L)
  expect_identical(status(2, NaN, c(1, -4), c(1e-4, 1e-4)), 1L)
  expect_identical(status(2, 1e-3, c(NaN, -4), c(1e-4, 1e-4)), 1L)
  expect_identical(status(2, 1e-3, c(1, -4), c(1e-4, NA)), 1L)
  expect_identical(status(Inf, 0, c(1, -4), c(1e-4, 1e-4)), 1L)
})

# A log-gamma posterior of n parameters (skewed, so that no method is exact on it), with its
# calls counted.
counted_posterior <- function(n) {
  shape <- 2 + seq_len(n)
  rate <- 1 + seq_len(n) / 2
  state <- new.env()
  state$calls <- 0
  list(logpost = function(x) {
         state$calls <- state$calls + 1
         sum(shape * x - rate * exp(x))
       },
       mode = log(shape / rate), state = state)
}

smallest_budget <- function(code, n, continuing = FALSE, fit = NULL) {
  mn <- if (is.null(fit)) n else length(fit$means) + length(fit$extra_means)
  velquad:::budget_need(code, n, mn, continuing)
}

test_that("maxvls bounds the evaluations of every method, fresh and continued, as counted", {
  methods <- velquad_methods()
  cases <- expand.grid(code = methods$code[methods$available], n = c(1L, 3L))
  cases <- rbind(cases, data.frame(code = c(10L, 31L), n = 5L))
  for (k in seq_len(nrow(cases))) {
    code <- cases$code[k]
    n <- cases$n[k]
    p <- counted_posterior(n)
    minimum <- smallest_budget(code, n)$minimum
    setup <- NULL
    for (maxvls in unique(c(minimum, max(minimum, 3000), max(minimum, 12000)))) {
      info <- sprintf("method %d, N = %d, maxvls = %d", code, n, maxvls)
      p$state$calls <- 0
      set.seed(3)
      fit <- suppressWarnings(velquad(p$logpost, p$mode, method = code, maxvls = maxvls,
                                      relreq = 1e-9))
      expect_lte(fit$evaluations, maxvls)
      expect_gt(fit$evaluations, 0)
      # The set-up's evaluations (the Hessian, the transformations' probes) are the same
      # whatever the budget: the rest are the method's, all of them reported.
      if (is.null(setup)) setup <- p$state$calls - fit$evaluations
      expect_identical(p$state$calls - fit$evaluations, setup, info = info)
    }
    expect_gte(setup, 1)
    # The continuation of the last fit: no set-up, so every call is counted.
    need <- smallest_budget(code, n, TRUE, fit)
    if (need$minimum == 0) {
      expect_error(update(fit, maxvls = 5000L), "cannot continue this result", info = info)
      next
    }
    more_budget <- max(need$minimum, 4000)
    p$state$calls <- 0
    more <- suppressWarnings(update(fit, maxvls = more_budget))
    expect_identical(as.double(more$evaluations - fit$evaluations), p$state$calls, info = info)
    expect_lte(more$evaluations - fit$evaluations, more_budget)
  }
})

test_that("a budget below what a continuation needs is refused and the fit stays continuable", {
  p <- counted_posterior(2)
  for (code in c(1L, 10L, 20L, 31L, 32L, 33L, 35L)) {
    set.seed(5)
    fit <- suppressWarnings(velquad(p$logpost, p$mode, method = code, maxvls = 3000L,
                                    relreq = 1e-9))
    need <- smallest_budget(code, 2L, TRUE, fit)$minimum
    p$state$calls <- 0
    expect_error(update(fit, maxvls = 1L),
                 sprintf("below the smallest budget .* can continue this result with: %s eval",
                         format(need, scientific = FALSE)), info = code)
    expect_identical(p$state$calls, 0, info = code)
    more <- suppressWarnings(update(fit, maxvls = max(need, 10000)))
    expect_gt(more$evaluations, fit$evaluations)
  }
})

test_that("a level of modified Gauss-Hermite rules is not begun beyond the budget", {
  # Twenty parameters: level 2 has 800 new points, level 3 several thousand.
  p <- counted_posterior(20)
  set.seed(1)
  fit <- suppressWarnings(velquad(p$logpost, p$mode, method = "modified-gauss-hermite",
                                  maxvls = 1000L, relreq = 1e-9))
  expect_lte(fit$evaluations, 1000L)
  expect_identical(fit$status, 1L)
  next_level <- smallest_budget(31L, 20L, TRUE, fit)$minimum
  expect_gt(fit$evaluations + next_level, 1000)
  expect_error(update(fit, maxvls = 1L), "its next rule")
})

test_that("a method whose work store fills stops with its estimates and says so", {
  # 200 extra means leave room for about 4800 subregions, fewer than 3e5 evaluations buy.
  lp <- function(X) -rowSums((X - 0.5)^2) / 2
  mn <- function(X) sin(outer(X[, 1], (1:200) / 50))
  set.seed(2)
  expect_warning(fit <- velquad(lp, c(0.5, 0.5), means = mn, vectorized = TRUE,
                                method = "adaptive-radial-spherical", maxvls = 3e5,
                                relreq = 0),
                 "its work store holds the subregions of [0-9]+ of the 'maxvls' = 300000")
  expect_identical(fit$status, 1L)
  expect_lte(fit$evaluations, 3e5)
  expect_equal(fit$log_constant, log(2 * pi), tolerance = 1e-8)
  # The largest budget is cut the same way, for both adaptive methods.
  for (method in c("adaptive", "adaptive-radial-spherical")) {
    big <- suppressWarnings(velquad(lp, c(0.5, 0.5), method = method,
                                    maxvls = .Machine$integer.max, vectorized = TRUE))
    expect_identical(big$status, 0L, info = method)
    expect_equal(big$log_constant, log(2 * pi), tolerance = 1e-3, info = method)
  }
})

test_that("every status a method can report has words", {
  codes <- velquad_methods()$code
  for (code in codes) for (status in 0:1)
    expect_false(is.na(.Call(velquad:::C_status_text, code, status)))
  defined <- list("1" = 2L, "10" = 2:10, "20" = 2:3, "30" = 2L, "31" = 2L, "32" = 2L,
                  "33" = c(2L, 3L, 4L, 5L, 6L, 7L, 8L, 9L, 10L), "34" = 3L, "35" = 3L)
  for (code in names(defined)) for (status in defined[[code]])
    expect_false(is.na(.Call(velquad:::C_status_text, as.integer(code), status)),
                 info = paste(code, status))
  expect_true(is.na(.Call(velquad:::C_status_text, 0L, 7L)))
})

test_that("after an interrupted continuation the refusal says so", {
  state <- new.env()
  state$fail_after <- Inf
  lp <- function(x) {
    state$fail_after <- state$fail_after - 1
    if (state$fail_after < 0) stop("stopped on purpose")
    -sum((x - 1)^2) / 2
  }
  for (code in c(0L, 10L, 20L)) {
    state$fail_after <- Inf
    set.seed(6)
    fit <- velquad(lp, c(1, 1), method = code, maxvls = 3000L, relreq = 1e-12)
    state$fail_after <- 500
    expect_error(update(fit, maxvls = 5000L), "stopped on purpose")
    state$fail_after <- Inf
    expect_error(update(fit, maxvls = 5000L), "its last continuation was interrupted",
                 info = code)
    again <- velquad(lp, c(1, 1), method = code, maxvls = 3000L, relreq = 1e-12)
    expect_error(update(fit, maxvls = 5000L), "belongs to another computation", info = code)
    expect_s3_class(update(again, maxvls = 5000L), "velquad")
  }
})
