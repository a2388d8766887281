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
