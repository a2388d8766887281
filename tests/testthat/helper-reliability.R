# Fixtures of the reliability tests: which methods the library has, counted user functions,
# the truth of a returned status, and results of a computation in a fresh R session.

# Every method code the R interface knows; the ones the dispatcher has no method for yet
# print the not-implemented line and are skipped, so each method is covered once it lands.
all_methods <- function() velquad:::.velquad_methods

method_is_available <- local({
  known <- list()
  function(code) {
    key <- as.character(code)
    if (is.null(known[[key]])) {
      e <- vadivor_env(0, method = code, maxvls = 0L, numtrn = 10L, pru = 1L)
      out <- capture.output(vadivor(call_of(function(x) -x^2 / 2), quote(NULL), e))
      known[[key]] <<- !("Not implemented method selected" %in% out)
    }
    known[[key]]
  }
})

skip_unless_available <- function(code) {
  if (!method_is_available(code)) skip(sprintf("method %d is not available yet", code))
}

# A log posterior or mean function that counts its calls, and can fail at one of them:
# fail = "error" raises an R error, "interrupt" sends this process SIGINT (as Ctrl-C does)
# and waits in an interruptible sleep for R to act on it. cap stops a run that would take
# too long, with its own message.
counted <- function(f, fail_at = 0, fail = "error", cap = Inf) {
  state <- new.env(parent = emptyenv())
  state$calls <- 0
  fn <- function(x) {
    state$calls <- state$calls + 1
    if (state$calls == fail_at) {
      if (fail == "error") stop(sprintf("injected fault at evaluation %d", fail_at))
      tools::pskill(Sys.getpid(), tools::SIGINT)
      Sys.sleep(30)
      stop("the simulated interrupt did not arrive")
    }
    if (state$calls > cap) stop("evaluation cap reached")
    f(x)
  }
  list(call = call_of(fn), state = state)
}

# Whether a simulated Ctrl-C reaches R: not where R installs no signal handlers (the C++
# suite's embedded session, which runs these tests against an instrumented build).
interrupts_reach_r <- function() TRUE

# The outputs of one VADIVOR computation, for comparison bit for bit.
outputs_of <- function(e) {
  mget(c(".mu", ".means", ".errors", ".covrnc", ".covmod", ".relreq", ".maxvls",
         ".nrmcon", ".inform"), envir = e)
}

# The subregion-adaptive methods report the evaluations their budget charges, not those
# made: a subdivision is charged twice the rule's points plus 2N, while its axis choice makes
# 4N + 1 calls (fourth differences, code 10) or 8N + 1 (eighth differences, code 33); the
# first region is charged 2N calls it does not make. Made and charged agree to within a
# factor that the rule sizes bound well below 2.
charged_methods <- c(10L, 33L)

# Checks that what VADIVOR left in e is what it did: in = the inputs (relreq, maxvls),
# evaluations = the method's own evaluations, counted at the log posterior.
expect_truthful_status <- function(e, relreq, maxvls, evaluations, info = "") {
  charged <- e$.method %in% charged_methods
  inform <- e$.inform
  expect_true(is.integer(inform) && length(inform) == 1L && !is.na(inform), info = info)
  usable <- !identical(e$.nrmcon, -7)
  if (!usable) {
    # Nothing integrated, or a failure: every result keeps its sentinel, the budget and the
    # request keep their input values, and a method that reports no evaluations made none.
    expect_identical(c(e$.means, e$.errors, e$.nrmcon), rep(-7, 2 * length(e$.means) + 1),
                     info = info)
    expect_identical(e$.maxvls, maxvls, info = info)
    expect_identical(e$.relreq, relreq, info = info)
    if (inform < 2L) expect_identical(evaluations, 0, info = info)
    return(invisible())
  }
  if (charged) {
    expect_true(evaluations >= e$.maxvls / 2 - 2 * e$.m &&
                evaluations <= 2 * e$.maxvls + 2 * e$.m,
                info = paste(info, ": charged", e$.maxvls, "made", evaluations))
  } else {
    expect_identical(e$.maxvls, as.integer(evaluations), info = info)
  }
  expect_gte(e$.maxvls, 1L)
  c0 <- e$.nrmcon
  if (c0 > 0) {
    expect_false(any(c(e$.means, e$.errors, e$.covrnc) == -7), info = info)
    expect_true(all(e$.errors >= 0 | is.nan(e$.errors)), info = info)
    missed <- isTRUE(e$.relreq > relreq * c0) ||
      any(e$.errors > relreq * abs(e$.means), na.rm = TRUE)
  } else {
    missed <- TRUE
  }
  expect_identical(inform, if (missed) 1L else 0L, info = info)
}

# Runs code in a fresh R session (Rscript, this package from the same library) and returns
# the value of its last expression, passed back through saveRDS.
in_fresh_session <- function(code) {
  script <- tempfile(fileext = ".R")
  result <- tempfile(fileext = ".rds")
  on.exit(unlink(c(script, result)))
  writeLines(c(sprintf(".libPaths(%s)", paste(deparse(.libPaths()), collapse = "")),
               "suppressMessages(library(velquad))",
               sprintf("source(%s)", deparse(normalizePath(test_path("helper-velquad.R")))),
               sprintf("source(%s)",
                       deparse(normalizePath(test_path("helper-reliability.R")))),
               sprintf("value <- local({%s})", code),
               sprintf("saveRDS(value, %s)", deparse(result))), script)
  rscript <- file.path(R.home("bin"), "Rscript")
  status <- system2(rscript, c("--vanilla", script), stdout = FALSE, stderr = FALSE)
  if (status != 0L || !file.exists(result)) stop("the fresh R session failed")
  readRDS(result)
}
