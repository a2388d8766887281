# The built-in examples against their R transcriptions (helper-examples.R), the list that R
# sees, and the errors for bad input.

example_fn <- function(name) velquad_example(name)$logpost
near_mode <- function(name, scale = 1) {
  m <- unname(velquad_example(name)$mode)
  n <- length(m)
  list(m, m + scale * 0.1 * sin(seq_len(n)), m - scale * 0.2 * cos(seq_len(n)))
}
with_at <- function(x, i, v) { x[i] <- v; x }

# (example, points): the points near each mode, then the edge cases.
cases <- lapply(stats::setNames(nm = velquad_examples()$name), near_mode)
cases$lblpst <- near_mode("lblpst", 0.1)
cases$nrlpst <- c(cases$nrlpst, list(rep(0, 6)))
cases$lglpst <- c(cases$lglpst, list(rep(0, 5), c(-800, 800, 0, 1, -1)))
cases$exlpst <- c(cases$exlpst, list(rep(0, 5)))
cases$pslpst <- c(cases$pslpst, list(0, -50, 400))
cases$rdlpst <- c(cases$rdlpst, list(c(200, 0), c(-200, 0), c(0, 4)))
cases$bwlpst <- c(cases$bwlpst, list(c(60, rep(0, 6)), c(-60, rep(0, 6)), c(50, rep(0, 6))))
# Weight exponents at and beyond the clip drive the prior product to 1e-40 or below.
k5 <- unname(velquad_example("k5lpst")$mode)
k8 <- unname(velquad_example("k8lpst")$mode)
cases$k3lpst <- c(cases$k3lpst, list(c(40, 0, 0), c(45, 0, 0), c(-41, -41, -41), c(0, 0, 45)))
cases$k5lpst <- c(cases$k5lpst, list(with_at(k5, 3, 41), with_at(k5, 3:5, -41)))
cases$k8lpst <- c(cases$k8lpst, list(with_at(k8, 4, 45), with_at(k8, c(6, 8), c(42, -42))))
# Cut points out of order empty the intervals of categories 1 and 2.
tn <- unname(velquad_example("tnlpst")$mode)
cases$tnlpst <- c(cases$tnlpst, list(with_at(tn, 6:8, c(7, 6.5, 6)), with_at(tn, 11, -50)))
cases$prlpst <- c(cases$prlpst, list(with_at(unname(velquad_example("prlpst")$mode), 2, -105)))

for (name in names(cases)) {
  test_that(sprintf("%s agrees with its transcription", name), {
    if (name == "bwlpst") skip_if_not_installed("MASS")
    f <- example_fn(name)
    for (x in cases[[name]]) {
      value <- f(x)
      expect_true(is.finite(value), info = paste(x, collapse = ", "))
      expect_equal(value, reference[[name]](x), tolerance = 1e-10,
                   info = paste(x, collapse = ", "))
      expect_identical(f(x), value)  # a second call prepares nothing again
    }
  })
}

test_that("the simple densities have their values at the origin", {
  expect_equal(example_fn("nrlpst")(rep(0, 6)), -5.513631199228037, tolerance = 1e-15)
  expect_equal(example_fn("lglpst")(rep(0, 5)), -10 * log(2), tolerance = 1e-15)
  expect_identical(example_fn("exlpst")(rep(0, 5)), -5)
})

test_that("the lagged family falls back to F0 - 100 when the prior product is tiny", {
  # Beyond the clip the weights no longer change, so the value does not either.
  k3 <- example_fn("k3lpst")
  expect_identical(k3(c(45, 0, 0)), k3(c(40, 0, 0)))
  expect_equal(k3(c(40, 0, 0)), reference$k3lpst(c(40, 0, 0)))
  w <- lagged_weights(c(40, 0, 0))
  expect_lt((1 - w[1] - w[2])^11 * w[1] * w[2] * w[3] * (1 - w[3]), 1e-40)
})

test_that("an interval emptied by unordered cut points counts as 1e-15", {
  d <- example_data("tnlpst")
  x <- with_at(tn, 6:8, c(7, 6.5, 6))
  emptied <- sum(d$y %in% 1:2)
  ordered_part <- reference$tnlpst(x) - emptied * log(1e-15)
  expect_equal(example_fn("tnlpst")(x), ordered_part + emptied * -34.538776394910684,
               tolerance = 1e-12)
})

test_that("velquad_examples lists 21 examples whose dimensions the library accepts", {
  ex <- velquad_examples()
  expect_equal(nrow(ex), 21L)
  expect_named(ex, c("name", "dimension", "description"))
  for (i in seq_len(nrow(ex))) {
    e <- velquad_example(ex$name[i])
    expect_equal(e$dimension, ex$dimension[i])
    expect_named(e$mode, e$names)
    expect_true(is.finite(e$logpost(e$mode)))
    # The same routine by number, and the library's own length check.
    expect_identical(.Call(velquad:::C_VQEXAMPLE, i, unname(e$mode)), e$logpost(e$mode))
    expect_error(.Call(velquad:::C_VQEXAMPLE, ex$name[i], c(unname(e$mode), 0)),
                 sprintf("must have length %d, not %d", e$dimension, e$dimension + 1L))
  }
})

test_that("bad example input gets a clear error", {
  expect_error(velquad_example("nosuch"), "no example called 'nosuch'")
  expect_error(velquad_example(3), "one example name")
  expect_error(velquad_example("nrlpst")$logpost(1:3), "length 6")
  expect_error(velquad_example("nrlpst")$logpost("a"), "numeric vector")
  expect_error(.Call(velquad:::C_VQEXAMPLE, 22L, 0), "from 1 to 21")
  expect_error(.Call(velquad:::C_VQEXAMPLE, "nosuch", 0), "no example called")
  expect_error(.Call(velquad:::C_VQEXAMPLE, c("nrlpst", "pslpst"), 0), "one name or one number")
  expect_error(.Call(velquad:::C_VQEXAMPLE, "pslpst", 1L), "double vector")
})

test_that("velquad integrates an example from its list entry", {
  ex <- velquad_example("nrlpst")  # a normalised density: log constant 0, means 0
  set.seed(11)
  fit <- velquad(ex$logpost, ex$mode, method = "monte-carlo", maxvls = 10000L)
  expect_within_error(fit$log_constant, 0, fit$relative_error)
  expect_within_error(fit$means, rep(0, 6), fit$mean_errors)
  expect_named(fit$means, ex$names)
  ex <- velquad_example("bwlpst")
  set.seed(12)
  fit <- velquad(ex$logpost, ex$mode, find_mode = TRUE, method = "monte-carlo", maxvls = 4000L)
  expect_true(is.finite(fit$log_constant))
})

test_that("every example is finite or -Inf far from its mode, never NaN or +Inf", {
  set.seed(8)
  for (name in velquad_examples()$name) {
    if (name == "bwlpst") skip_if_not_installed("MASS")
    f <- example_fn(name)
    m <- unname(velquad_example(name)$mode)
    n <- length(m)
    far <- list()
    for (t in c(30, 1e3, 1e15, 1e300))
      for (i in seq_len(n)) far <- c(far, list(with_at(m, i, m[i] - t), with_at(m, i, m[i] + t)))
    # The points heavy-tailed transformations reach: Cauchy steps in every coordinate.
    for (k in 1:200) far <- c(far, list(m + 10^runif(1, 0, 3) * tan(pi * (runif(n) - 0.5))))
    # Exact zeros beside overflowing exponentials, where a product would be 0 * Inf.
    for (i in seq_len(n))
      far <- c(far, list(with_at(m + 800, i, 0), with_at(m - 800, i, 0)))
    values <- vapply(far, f, 0)
    bad <- which(is.nan(values) | values == Inf)
    expect_length(bad, 0)
    if (length(bad))
      fail(sprintf("%s is %s at (%s)", name, values[bad[1]], paste(far[[bad[1]]], collapse = ", ")))
  }
  # Integrations under Student t transformations with one degree of freedom.
  for (name in c("ctlpst", "k8lpst", "pglpst")) {
    ex <- velquad_example(name)
    set.seed(1)
    # Finiteness is the question here, not whether the shape casts doubt on the errors.
    fit <- suppressWarnings(velquad(ex$logpost, ex$mode, find_mode = TRUE, method = 20,
                                    maxvls = 1e4, transform = 1))
    expect_true(is.finite(fit$log_constant), info = name)
  }
})
