# Vectorised evaluation: blocks of points through .pars give the one-point results exactly.

block_posterior <- function() {
  m <- c(1, -2, 0.5)
  s <- c(1, 2, 0.5)
  list(point = function(x) -0.5 * sum(((x - m) / s)^2),
       # The same arithmetic per row, so every value agrees bit for bit.
       block = function(X) {
         z <- sweep(sweep(X, 2, m), 2, s, "/")
         -0.5 * rowSums(z^2)
       },
       means_point = function(x) c(x[1] * x[2], exp(x[3])),
       means_block = function(X) cbind(X[, 1] * X[, 2], exp(X[, 3])),
       mode = m)
}

run_vadivor <- function(p, method, vectorised, seed = 11, maxvls = 5000L, scaled = FALSE) {
  e <- vadivor_env(p$mode, mn = 5L, method = method, maxvls = maxvls)
  if (scaled) {  # the library works in standardised coordinates, the functions see the user's
    e$.centre <- p$mode
    e$.scale <- c(1, 2, 0.5)
    e$.mu <- c(0, 0, 0)
    e$.par <- c(0, 0, 0)
  }
  if (vectorised) {
    e$.lpblock <- as.call(list(p$block, quote(.pars)))
    e$.mnblock <- as.call(list(p$means_block, quote(.pars)))
  }
  set.seed(seed)
  vadivor(call_of(p$point), call_of(p$means_point), e)
  list(nrmcon = e$.nrmcon, means = e$.means, errors = e$.errors, covrnc = e$.covrnc,
       relreq = e$.relreq, maxvls = e$.maxvls, inform = e$.inform)
}

test_that("every available method gives the one-point results bit for bit from blocks", {
  p <- block_posterior()
  codes <- velquad_methods()$code
  for (code in codes) {
    one <- run_vadivor(p, code, FALSE)
    if (one$inform == -1L) next  # not built yet
    expect_identical(run_vadivor(p, code, TRUE), one, info = paste("method", code))
  }
  one <- run_vadivor(p, 0L, FALSE, scaled = TRUE)
  expect_identical(run_vadivor(p, 0L, TRUE, scaled = TRUE), one)
  expect_equal(one$means[1:3], c(0, 0, 0), tolerance = 0.05)
})

test_that("a vectorised log posterior of the wrong length or with NaN is an R error", {
  p <- block_posterior()
  e <- vadivor_env(p$mode, method = 0L, maxvls = 1000L)
  e$.lpblock <- as.call(list(function(X) 1, quote(.pars)))
  expect_error(vadivor(call_of(p$point), call_of(function(x) 0), e),
               "one value per row")
  e <- vadivor_env(p$mode, method = 0L, maxvls = 1000L)
  e$.lpblock <- as.call(list(function(X) rep(NaN, nrow(X)), quote(.pars)))
  expect_error(vadivor(call_of(p$point), call_of(function(x) 0), e), "non-finite")
})
