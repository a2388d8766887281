# Runs the testthat suite against the installed package, one line per test file with its
# count of tests (test_that blocks), every failure in full, and writes "passed failed
# skipped", counted in tests, to the file named by the first argument.
args <- commandArgs(trailingOnly = TRUE)
library(testthat)
testthat::set_max_fails(Inf)

# testthat's progress reporter, counting tests instead of expectations, and without its
# spinner when the output is not a terminal (a log would get one line per frame).
CaseReporter <- R6::R6Class("CaseReporter", inherit = testthat::ProgressReporter,
  public = list(
    passed = 0L, failed = 0L, skipped = 0L,
    file_passed = 0L, file_failed = 0L, file_skipped = 0L,
    broken = FALSE, skip = FALSE, in_test = FALSE,

    show_header = function() invisible(),

    start_context = function(context) {
      self$file_passed <- 0L
      self$file_failed <- 0L
      self$file_skipped <- 0L
      super$start_context(context)
    },

    start_test = function(context, test) {
      self$in_test <- TRUE
      self$broken <- FALSE
      self$skip <- FALSE
    },

    add_result = function(context, test, result) {
      if (inherits(result, c("expectation_failure", "expectation_error"))) {
        self$broken <- TRUE
        # An error outside any test_that() still fails the file: count it as a test.
        if (!self$in_test) self$file_failed <- self$file_failed + 1L
      } else if (inherits(result, "expectation_skip")) {
        self$skip <- TRUE
      }
      super$add_result(context, test, result)
    },

    end_test = function(context, test) {
      self$in_test <- FALSE
      if (self$broken) {
        self$file_failed <- self$file_failed + 1L
      } else if (self$skip) {
        self$file_skipped <- self$file_skipped + 1L
      } else {
        self$file_passed <- self$file_passed + 1L
      }
    },

    end_context = function(context) {
      self$passed <- self$passed + self$file_passed
      self$failed <- self$failed + self$file_failed
      self$skipped <- self$skipped + self$file_skipped
      super$end_context(context)
    },

    show_status = function(complete = FALSE, time = 0, pad = FALSE) {
      if (!complete && (!self$dynamic || !self$should_update())) return(invisible())
      counts <- c(passed = self$file_passed, failed = self$file_failed,
                  skipped = self$file_skipped)
      counts <- counts[counts > 0 | names(counts) == "passed"]
      line <- sprintf("%s %-20s %s", if (!complete) " " else if (self$file_failed > 0)
                        cli::col_red(cli::symbol$cross) else cli::col_green(cli::symbol$tick),
                      self$ctxt_name, paste(counts, names(counts), collapse = ", "))
      if (complete && time > self$min_time) line <- sprintf("%s [%.1fs]", line, time)
      if (complete) {
        self$cat_line(if (self$dynamic) "\r", line)
      } else {
        self$cat_tight("\r", formatC(line, width = -self$width))
      }
    },

    end_reporter = function() invisible()
  )
)

reporter <- CaseReporter$new(show_praise = FALSE)
test_dir("tests/testthat", package = "velquad", load_package = "installed",
         stop_on_failure = FALSE, reporter = reporter)
writeLines(sprintf("%d %d %d", reporter$passed, reporter$failed, reporter$skipped), args[1])
