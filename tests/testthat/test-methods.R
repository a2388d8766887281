# The method table and the per-method defaults.

test_that("velquad_methods lists every method with its code, a description and a default", {
  table <- velquad_methods()
  expect_s3_class(table, "data.frame")
  expect_named(table, c("name", "code", "description", "transform", "available"))
  # The table lists exactly the codes the library has a method for.
  library_codes <- Filter(function(code) .Call(velquad:::C_method_available, code), 0:99)
  expect_setequal(table$code[table$available], library_codes)
  expect_false(anyDuplicated(table$code) > 0)
  expect_false(anyDuplicated(table$name) > 0)
  expect_true(all(nzchar(table$description)))
  expect_type(table$transform, "integer")
  expect_type(table$available, "logical")
})

test_that("a method is accepted by name, by partial name and by code, with its default", {
  lp <- function(x) -sum((x - c(1, 2))^2) / 2
  table <- velquad_methods()
  for (k in which(table$available)) {
    set.seed(1)
    by_name <- velquad(lp, c(1, 2), method = table$name[k], maxvls = 2000L)
    set.seed(1)
    by_code <- velquad(lp, c(1, 2), method = table$code[k], maxvls = 2000L)
    expect_identical(by_name$method, table$code[k])
    expect_identical(by_name$transform, table$transform[k])
    expect_identical(by_name[names(by_name) != "call"], by_code[names(by_code) != "call"])
    # The user's explicit choice stands.
    set.seed(1)
    chosen <- velquad(lp, c(1, 2), method = table$code[k], transform = 12L, maxvls = 2000L)
    expect_identical(chosen$transform, 12L)
  }
  expect_identical(velquad(lp, c(1, 2), method = "gauss", maxvls = 2000L)$method, 30L)
})

test_that("a method that is not built yet is an error naming it", {
  table <- velquad_methods()
  lp <- function(x) -sum(x^2) / 2
  for (k in which(!table$available))
    expect_error(velquad(lp, c(0, 0), method = table$name[k]),
                 sprintf("integration method '%s' \\(%d\\) is not available yet",
                         table$name[k], table$code[k]))
  # A code outside the table is no method at all, not one still to come.
  expect_error(velquad(lp, c(0, 0), method = 2L),
               "^there is no integration method 2: the methods are 0 \\(monte-carlo\\), 1 ")
})
