# Long computations: the progress line, and interrupts.

interrupt_condition <- function()
  structure(class = c("interrupt", "condition"), list(message = "interrupted", call = NULL))

test_that("a long computation shows progress on the console unless progress = FALSE", {
  expect_identical(formals(velquad)$progress, quote(interactive()))
  # About a millisecond an evaluation: the line appears after a second and a half.
  slow <- function(x) {
    t <- proc.time()[["elapsed"]]
    while (proc.time()[["elapsed"]] - t < 1e-3) NULL
    -sum(x^2) / 2
  }
  set.seed(1)
  shown <- capture.output(fit <- velquad(slow, c(0, 0), maxvls = 1800L, progress = TRUE),
                          type = "message")
  expect_match(paste(shown, collapse = "\n"),
               "velquad: [0-9]+ log posterior evaluations \\(integration budget 1800\\), [0-9.]+ s")
  lp <- function(x) -sum(x^2) / 2
  set.seed(1)
  quick <- capture.output(q <- velquad(lp, c(0, 0), maxvls = 2000L, progress = TRUE),
                          type = "message")
  expect_identical(quick, character(0))
  set.seed(1)
  quiet <- capture.output(q2 <- velquad(lp, c(0, 0), maxvls = 2000L, progress = FALSE),
                          type = "message")
  expect_identical(quiet, character(0))
  expect_identical(q2[names(q2) != "call"], q[names(q) != "call"])
})

test_that("after an interrupt the next computation works and gives the same results", {
  p <- posterior_mvn()
  table <- velquad_methods()
  for (code in table$code[table$available]) {
    calls <- 0
    stop_at <- Inf
    stopping <- function(x) {
      calls <<- calls + 1
      if (calls == stop_at) signalCondition(interrupt_condition())
      p$logpost(x)
    }
    set.seed(9)
    before <- velquad(stopping, p$mode, method = code, maxvls = 3000L)
    # Late in the integration, after the set-up.
    stop_at <- calls - 20
    calls <- 0
    got <- tryCatch(velquad(stopping, p$mode, method = code, maxvls = 3000L),
                    interrupt = function(i) "interrupted")
    expect_identical(got, "interrupted", info = code)
    expect_error(update(before, maxvls = 100L), "another computation")
    set.seed(9)
    after <- velquad(stopping, p$mode, method = code, maxvls = 3000L)
    expect_identical(after[names(after) != "call"], before[names(before) != "call"],
                     info = code)
  }
})

test_that("a real SIGINT interrupts, and a fresh session gives the same result afterwards", {
  skip_on_os("windows")
  lp <- function(x) -sum((x - c(1, 2))^2) / 2
  calls <- 0
  stopping <- function(x) {
    calls <<- calls + 1
    if (calls == 300) tools::pskill(Sys.getpid(), tools::SIGINT)
    lp(x)
  }
  got <- tryCatch(velquad(stopping, c(1, 2), maxvls = 1e6L), interrupt = function(i) "stopped")
  expect_identical(got, "stopped")
  expect_lt(calls, 1e5)
  set.seed(3)
  fit <- velquad(lp, c(1, 2), maxvls = 4000L)
  # The same computation in a new R process.
  script <- tempfile(fileext = ".R")
  out <- tempfile()
  writeLines(c("library(velquad)", "lp <- function(x) -sum((x - c(1, 2))^2) / 2",
               "set.seed(3)", "fit <- velquad(lp, c(1, 2), maxvls = 4000L)",
               sprintf("saveRDS(fit[c('log_constant', 'means', 'covariance')], '%s')", out)),
             script)
  lib <- dirname(system.file(package = "velquad"))
  status <- system2(file.path(R.home("bin"), "Rscript"), script,
                    env = sprintf("R_LIBS=%s", paste(c(lib, .libPaths()), collapse = ":")),
                    stdout = FALSE, stderr = FALSE)
  expect_identical(status, 0L)
  expect_identical(readRDS(out), fit[c("log_constant", "means", "covariance")])
})
