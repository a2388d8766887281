# velquad(vectorized = TRUE) and cores: the same doubles as one point at a time.

# A posterior written both ways, with the same arithmetic per point so that both forms give
# identical doubles; shift is an extra argument passed through velquad's ...
both_ways <- function() {
  m <- c(a = 1, b = -2, c = 0.5)
  s <- c(1, 2, 0.5)
  list(point = function(x, shift) -0.5 * sum(((x - m) / s)^2) + shift,
       block = function(X, shift) {
         z <- sweep(sweep(X, 2, m), 2, s, "/")
         -0.5 * rowSums(z^2) + shift
       },
       means_point = function(x, shift) c(ab = x[[1]] * x[[2]], ec = exp(x[[3]])),
       means_block = function(X, shift) cbind(ab = X[, 1] * X[, 2], ec = exp(X[, 3])),
       mode = m)
}

fit_of <- function(p, vectorized, method, cores = 1L, seed = 5, maxvls = 4000L) {
  set.seed(seed)
  fit <- velquad(if (vectorized) p$block else p$point, p$mode,
                 means = if (vectorized) p$means_block else p$means_point, shift = 0.25,
                 method = method, maxvls = maxvls, vectorized = vectorized, cores = cores)
  fit$call <- NULL
  attr(fit, "continuation") <- NULL  # the computation's own environment and counter
  fit
}

available_methods <- function() {
  table <- velquad_methods()
  table$name[table$available]
}

test_that("every available method gives the one-point results bit for bit when vectorised", {
  p <- both_ways()
  for (method in available_methods()) {
    one <- fit_of(p, FALSE, method)
    expect_identical(fit_of(p, TRUE, method), one, info = method)
  }
  expect_named(one$extra_means, c("ab", "ec"))
})

test_that("cores evaluate blocks in parallel with the serial results, in both forms", {
  skip_on_os("windows")
  p <- both_ways()
  for (method in c("monte-carlo", "adaptive")) {
    one <- fit_of(p, FALSE, method)
    expect_identical(fit_of(p, FALSE, method, cores = 2L), one, info = method)
    expect_identical(fit_of(p, TRUE, method, cores = 2L), one, info = method)
  }
})

test_that("a future plan evaluates blocks with the serial results; a draw is found at once", {
  skip_on_os("windows")
  skip_if_not_installed("future.apply")
  p <- both_ways()
  one <- fit_of(p, FALSE, "monte-carlo")
  old <- future::plan("multicore", workers = 2L)
  on.exit(future::plan(old), add = TRUE)
  expect_identical(fit_of(p, FALSE, "monte-carlo", cores = "future"), one)
  expect_identical(fit_of(p, TRUE, "monte-carlo", cores = "future"), one)
  # In the main process (a sequential plan, or a block of one row) a draw is an error.
  future::plan("sequential")
  drawing <- function(X, shift) p$block(X, shift) + 0 * runif(1)
  expect_error(velquad(drawing, p$mode, shift = 0, maxvls = 4000L, vectorized = TRUE,
                       cores = "future"), "must not draw random numbers")
})

test_that("the user's function sees the block with the parameters' names", {
  seen <- NULL
  lp <- function(X) {
    seen <<- colnames(X)
    -0.5 * rowSums(X^2)
  }
  velquad(lp, c(p = 0, q = 0), maxvls = 2000L, vectorized = TRUE)
  expect_identical(seen, c("p", "q"))
  # Another computation of the same size with other names gets its own.
  velquad(lp, c(u = 0, v = 0), maxvls = 2000L, vectorized = TRUE)
  expect_identical(seen, c("u", "v"))
})

test_that("an error or a NaN inside a block is reported for its point", {
  p <- both_ways()
  # Away from the mode in two coordinates at once, where the set-up's probes along the axes
  # never go but the integration soon does.
  outside <- function(a, b) a > 2.2 & b > -0.5
  coordinate <- function(message, name)
    as.numeric(sub(sprintf(".*at the point \\(.*%s = ([^,)]+).*", name), "\\1", message))
  far <- function(X, shift) {
    if (any(outside(X[, "a"], X[, "b"]))) stop("too far")
    p$block(X, shift)
  }
  far_point <- function(x, shift) {
    if (outside(x[["a"]], x[["b"]])) stop("too far")
    p$point(x, shift)
  }
  nan <- function(X, shift) ifelse(outside(X[, "a"], X[, "b"]), NaN, p$block(X, shift))
  cases <- list(list(far, TRUE, 1L), list(far_point, FALSE, 2L), list(far, TRUE, 2L),
                list(nan, TRUE, 1L))
  for (case in cases) {
    set.seed(3)
    err <- tryCatch(velquad(case[[1]], p$mode, shift = 0, maxvls = 5000L,
                            vectorized = case[[2]], cores = case[[3]]),
                    error = function(err) err)
    info <- paste(case[[2]], case[[3]])
    expect_s3_class(err, "error")
    expect_match(conditionMessage(err), "(too far|non-finite function value from user function \\(NaN\\))\n? *at the point \\(a = .*, b = .*, c = .*\\), row [0-9]+ of a block of [0-9]+",
                 info = info)
    message <- conditionMessage(err)
    expect_true(outside(coordinate(message, "a"), coordinate(message, "b")), info = info)
  }
  # An error that no single point gives says so.
  picky <- function(X, shift) if (nrow(X) > 1L) stop("blocks refused") else p$block(X, shift)
  expect_error(velquad(picky, p$mode, shift = 0, maxvls = 5000L, vectorized = TRUE),
               "blocks refused\n  in a block of [0-9]+ points, none of which fails alone")
})

test_that("wrong results and arguments of the vectorised interface are clear R errors", {
  p <- both_ways()
  scalar <- function(X, shift) sum(p$block(X, shift))  # written for one point
  expect_error(velquad(scalar, p$mode, shift = 0, maxvls = 5000L, vectorized = TRUE),
               "one value per row")
  expect_error(velquad(p$point, p$mode, shift = 0, vectorized = NA), "'vectorized' must be")
  for (bad in list(0, 1.5, NA, "2", c(1, 2)))
    expect_error(velquad(p$point, p$mode, shift = 0, cores = bad), "'cores' must be",
                 info = format(bad))
})

test_that("a function given in the other form than 'vectorized' says is told so", {
  m <- c(1, -2)
  P <- solve(matrix(c(2, 0.5, 0.5, 1), 2))
  point <- function(x) { d <- x - m; -0.5 * sum(d * (P %*% d)) }  # non-conformable on a row
  block <- function(X) { D <- sweep(X, 2, m); -0.5 * rowSums((D %*% P) * D) }
  transposed <- function(X) -0.5 * colSums(t(X)^2)  # on a vector: one value per coordinate
  cases <- list(
    list(point, TRUE, "^'logpost' takes one point \\(a vector of parameters\\), not a matrix"),
    list(block, FALSE, "^'logpost' takes a matrix of points, one per row, not a single point"),
    list(transposed, FALSE, "^'logpost' takes a matrix of points.*\n  \\(with vectorized = FALSE: ")
  )
  for (case in cases)
    for (find_mode in c(FALSE, TRUE))
      expect_error(suppressWarnings(velquad(case[[1]], m, vectorized = case[[2]],
                                            find_mode = find_mode, maxvls = 1000L)),
                   case[[3]], info = paste(case[[2]], find_mode))
  expect_error(velquad(block, m, means = function(X) X[, 1] * X[, 2], maxvls = 1000L,
                       vectorized = TRUE), NA)
  expect_error(velquad(point, m, means = function(X) X[, 1] * X[, 2], maxvls = 1000L),
               "^'means' takes a matrix of points, one per row")
  # A one-point function that gives one number for a row fails at the first real block.
  set.seed(1)
  expect_error(velquad(function(x) sum(dnorm(x, log = TRUE)), c(0, 0), vectorized = TRUE,
                       maxvls = 1000L),
               "one value per row \\([0-9]+\\).*\n  \\(with vectorized = TRUE the functions")
})
