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

# A file named after each process that calls note(), in the directory ids.
process_notes <- function(ids = tempfile()) {
  dir.create(ids)
  list(note = function() file.create(file.path(ids, Sys.getpid())),
       ids = function() {
         seen <- as.integer(list.files(ids))
         unlink(file.path(ids, seen))
         seen
       })
}

# both_ways() made slow enough for the workers to pay (a sleep of 0.3 ms a point), noting
# every process that evaluates the log posterior or the mean functions.
slow_ways <- function() {
  p <- both_ways()
  notes <- process_notes()
  slowed <- function(f, rows) function(x, shift) {
    Sys.sleep(3e-4 * rows(x))
    notes$note()
    f(x, shift)
  }
  one <- function(x) 1
  list(point = slowed(p$point, one), block = slowed(p$block, nrow),
       means_point = slowed(p$means_point, one), means_block = slowed(p$means_block, nrow),
       mode = p$mode, ids = notes$ids)
}

evaluating_ids <- function(p) p$ids()

# The ids of processes still running among ids.
running <- function(ids) ids[tools::pskill(ids, 0L)]

test_that("forked workers and future plans give the serial results and leave the stream", {
  skip_on_os("windows")
  slow <- slow_ways()
  # Functions of the global environment that need a global: a separate session must be
  # sent it.
  assign(".velquad_slow", slow, envir = globalenv())
  on.exit(rm(".velquad_slow", envir = globalenv()), add = TRUE)
  p <- slow
  for (f in c("point", "block", "means_point", "means_block")) {
    p[[f]] <- eval(bquote(function(x, shift) .velquad_slow[[.(f)]](x, shift)), globalenv())
  }
  one <- fit_of(p, FALSE, "monte-carlo", maxvls = 2000L)
  stream <- .Random.seed
  expect_identical(evaluating_ids(p), Sys.getpid())
  check <- function(vectorized, cores, info) {
    fit <- fit_of(p, vectorized, "monte-carlo", cores = cores, maxvls = 2000L)
    expect_identical(fit, one, info = info)
    expect_identical(.Random.seed, stream, info = info)
    ids <- evaluating_ids(p)
    expect_gt(length(ids), 1L)  # the workers did evaluate
    ids
  }
  for (vectorized in c(FALSE, TRUE)) {
    ids <- check(vectorized, 3L, paste("forked", vectorized))
    expect_length(running(setdiff(ids, Sys.getpid())), 0L)
  }
  # A continuation starts the workers again.
  continued <- function(cores) {
    set.seed(5)
    fit <- velquad(p$point, p$mode, means = p$means_point, shift = 0.25, maxvls = 1000L,
                   cores = cores)
    fit <- update(fit, maxvls = 1000L)
    fit$call <- NULL
    attr(fit, "continuation") <- NULL
    fit
  }
  shared <- continued(3L)
  expect_gt(length(evaluating_ids(p)), 1L)
  expect_identical(shared, continued(1L))
  skip_if_not_installed("future")
  on.exit(future::plan("sequential"), add = TRUE)
  # Without it, every message to a separate session waits some 40 ms for an acknowledgement.
  old <- options(socketOptions = "no-delay")
  on.exit(options(old), add = TRUE)
  for (plan in c("multicore", "multisession")) {
    future::plan(plan, workers = 2L)
    for (vectorized in c(FALSE, TRUE)) check(vectorized, "future", paste(plan, vectorized))
  }
})

test_that("a function too cheap to share out is evaluated here, with a message", {
  skip_on_os("windows")
  p <- both_ways()
  main <- Sys.getpid()
  notes <- process_notes()
  noting <- function(f) function(x, shift) {
    if (Sys.getpid() != main) notes$note()
    f(x, shift)
  }
  block <- p$block
  # A call that costs 2 ms whatever its rows: sharing out a block would only add calls.
  per_call <- function(X, shift) {
    Sys.sleep(0.002)
    block(X, shift)
  }
  for (case in list(list(FALSE, p$point), list(TRUE, p$block), list(TRUE, per_call))) {
    vectorized <- case[[1]]
    p$point <- p$block <- noting(case[[2]])
    # Enough blocks for one to be timed undisturbed on a busy machine.
    one <- fit_of(p, vectorized, "monte-carlo", maxvls = 20000L)
    expect_message(fit <- fit_of(p, vectorized, "monte-carlo", cores = 4L, maxvls = 20000L),
                   paste("evaluating in this process alone, as sharing out blocks would not",
                         "pay: a block of 1024 points of the log posterior and the mean",
                         "functions would take about .* shared out among 4 processes, against",
                         "about .* here"))
    expect_identical(fit, one)
    expect_length(notes$ids(), 0L)  # no worker evaluated a point
  }
})

test_that("an error or a draw in a worker is reported for its point; the workers end", {
  skip_on_os("windows")
  p <- slow_ways()
  main <- Sys.getpid()
  # Away from the mode in two coordinates at once, where the set-up's probes along the axes
  # never go but the integration soon does.
  outside <- function(a, b) a > 2.2 & b > -0.5
  fails <- function(X, shift, only_away) {
    away <- Sys.getpid() != main
    if (any(outside(X[, "a"], X[, "b"])) && (away || !only_away)) stop("too far")
    p$block(X, shift)
  }
  coordinate <- function(message, name)
    as.numeric(sub(sprintf(".*at the point \\(.*%s = ([^,)]+).*", name), "\\1", message))
  cases <- list(list(FALSE, "too far\n  at the point"),
                list(TRUE, paste("too far \\(in a worker process, but the point gives no",
                                 "error in this one.*\n  at the point")))
  for (case in cases) {
    set.seed(3)
    err <- tryCatch(velquad(fails, p$mode, shift = 0, only_away = case[[1]], maxvls = 5000L,
                            vectorized = TRUE, cores = 3L),
                    error = function(err) err)
    expect_s3_class(err, "error")
    message <- conditionMessage(err)
    expect_match(message, case[[2]], info = format(case[[1]]))
    expect_match(message, "row [0-9]+ of a block of [0-9]+")
    expect_true(outside(coordinate(message, "a"), coordinate(message, "b")))
    expect_length(running(setdiff(evaluating_ids(p), main)), 0L)
  }
  # A result the bridge cannot read: the first such point of the block, as the serial path
  # names it.
  unreadable <- list(
    list(function(x, shift) if (outside(x[["a"]], x[["b"]])) "oops" else p$point(x, shift),
         NULL),
    list(p$point, function(x, shift) {
      Sys.sleep(3e-4)
      if (outside(x[["a"]], x[["b"]])) 1:3 else c(ab = x[[1]] * x[[2]], ec = exp(x[[3]]))
    }))
  for (case in unreadable) {
    failure <- function(cores) {
      set.seed(3)
      tryCatch(velquad(case[[1]], p$mode, case[[2]], shift = 0, maxvls = 5000L, cores = cores),
               error = conditionMessage)
    }
    expect_identical(failure(3L), failure(1L))
  }
  expect_match(failure(1L), "must return 2 values, but returned 3 at the point \\(a = ")
  drawing <- function(x, shift) {
    if (Sys.getpid() != main) runif(1)
    p$point(x, shift)
  }
  expect_error(velquad(drawing, p$mode, shift = 0, maxvls = 5000L, cores = 3L),
               "must not draw random numbers")
  expect_length(running(setdiff(evaluating_ids(p), main)), 0L)
  # With a plan of one worker, blocks stay here, where a draw is found as well.
  skip_if_not_installed("future")
  old <- future::plan("sequential")
  on.exit(future::plan(old), add = TRUE)
  drawing_block <- function(X, shift) p$block(X, shift) + 0 * runif(1)
  expect_error(velquad(drawing_block, p$mode, shift = 0, maxvls = 4000L, vectorized = TRUE,
                       cores = "future"), "must not draw random numbers")
})

test_that("an interrupt ends the workers", {
  skip_on_os("windows")
  p <- slow_ways()
  main <- Sys.getpid()
  sent <- tempfile()
  interrupting <- function(x, shift) {
    # dir.create() succeeds in one process only: one interrupt is sent.
    if (Sys.getpid() != main && dir.create(sent, showWarnings = FALSE))
      tools::pskill(main, tools::SIGINT)
    p$point(x, shift)
  }
  result <- tryCatch(velquad(interrupting, p$mode, shift = 0, maxvls = 20000L, cores = 3L),
                     interrupt = function(cnd) "interrupted")
  expect_identical(result, "interrupted")
  expect_length(running(setdiff(evaluating_ids(p), main)), 0L)
  expect_true(dir.exists(sent))
  # The next computation runs as usual.
  expect_s3_class(fit_of(p, FALSE, "monte-carlo", maxvls = 1000L), "velquad")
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
