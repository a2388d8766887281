# One computation at a time: nested calls are refused, and the guard is released however the
# outer computation ends.

std_normal <- function(x) -sum(x^2) / 2

test_that("a log posterior that calls velquad() is refused, and the next call works", {
  nested <- function(x) {
    velquad(std_normal, 0, maxvls = 10L)
    std_normal(x)
  }
  expect_error(velquad(nested, 0, maxvls = 100L), "^velquad is not re-entrant: ")
  set.seed(1)
  fit <- velquad(std_normal, 0, transform = 10L, maxvls = 100L)
  expect_equal(fit$log_constant, 0.5 * log(2 * pi), tolerance = 1e-8)
})

test_that("a closure that calls VADIVOR itself is refused by the library", {
  inner <- vadivor_env(0)
  calls <- 0
  nested <- function(x) {
    calls <<- calls + 1
    if (calls > 10) vadivor(call_of(std_normal), quote(NULL), inner)
    std_normal(x)
  }
  e <- vadivor_env(0, maxvls = 100L)
  expect_error(vadivor(call_of(nested), quote(NULL), e), "^velquad is not re-entrant: ")
  expect_identical(inner$.nrmcon, -7)  # the inner computation never ran
  set.seed(2)
  vadivor(call_of(std_normal), quote(NULL), e)
  expect_gt(e$.nrmcon, 0)
})

test_that("the guard is released after a user error and after an interrupt", {
  interrupt <- structure(class = c("interrupt", "condition"), list(message = "", call = NULL))
  endings <- list(
    error = function() stop("boom"),
    interrupt = function() signalCondition(interrupt)
  )
  for (name in names(endings)) {
    calls <- 0
    ending <- endings[[name]]
    f <- function(x) {
      calls <<- calls + 1
      if (calls > 20) ending()
      std_normal(x)
    }
    e <- vadivor_env(0, maxvls = 1000L)
    outcome <- tryCatch(vadivor(call_of(f), quote(NULL), e), error = function(c) "error",
                        interrupt = function(c) "interrupt")
    expect_identical(outcome, name)
    outcome <- tryCatch(velquad(f, 0, maxvls = 1000L), error = function(c) "error",
                        interrupt = function(c) "interrupt")
    expect_identical(outcome, name)
    set.seed(3)
    e <- vadivor_env(0, maxvls = 100L)
    expect_silent(vadivor(call_of(std_normal), quote(NULL), e))
    expect_gt(e$.nrmcon, 0)
    expect_s3_class(velquad(std_normal, 0, maxvls = 100L), "velquad")
  }
})

test_that("the saved handles are kept from the collector until the next call", {
  finalized <- new.env()
  finalized$done <- FALSE
  local({
    e <- vadivor_env(0, maxvls = 100L)
    reg.finalizer(e, function(x) finalized$done <- TRUE)
    vadivor(call_of(std_normal), quote(NULL), e)
  })
  invisible(gc())
  expect_false(finalized$done)
  vadivor(call_of(std_normal), quote(NULL), vadivor_env(0, maxvls = 100L))
  invisible(gc())
  expect_true(finalized$done)
})
