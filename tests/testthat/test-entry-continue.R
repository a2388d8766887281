# The continuation entry beside VADIVOR: its count check and re-entrancy guard.

test_that("VADIVOR_CONTINUE continues only the computation whose count it is given", {
  lp <- function(x) -sum((x - 1)^2) / 2
  e <- vadivor_env(c(1, 1), maxvls = 2000L)
  set.seed(1)
  vadivor(call_of(lp), quote(NULL), e)
  count <- .Call(velquad:::C_computation)
  first <- e$.nrmcon
  e$.maxvls <- 2000L
  e$.numtrn <- -1L
  expect_error(.Call(velquad:::C_VADIVOR_CONTINUE, call_of(lp), quote(NULL), e, count - 1L),
               "belongs to another computation")
  expect_error(.Call(velquad:::C_VADIVOR_CONTINUE, call_of(lp), quote(NULL), e, NA_integer_),
               "belongs to another computation")
  nested <- function(x) {
    .Call(velquad:::C_VADIVOR_CONTINUE, call_of(lp), quote(NULL), e, count)
    lp(x)
  }
  expect_identical(.Call(velquad:::C_VADIVOR_CONTINUE, call_of(lp), quote(NULL), e, count),
                   count + 1L)
  expect_equal(e$.nrmcon, first, tolerance = 0.05)
  expect_identical(e$.maxvls, 2000L)
  # A closure that starts a continuation inside a running computation is refused.
  e2 <- vadivor_env(c(1, 1), maxvls = 2000L)
  expect_error(vadivor(call_of(nested), quote(NULL), e2), "not re-entrant: VADIVOR_CONTINUE")
})
