// The R-level reliability tests of every available method (limits, fault injection, bad
// input) run against this build of the library. Under the sanitizers this checks every read
// and write of the methods, their retained tables and the shared work store, which R's own
// allocator and the static storage hide from valgrind.
#include <gtest/gtest.h>

#include <R_ext/Rdynload.h>
#include <Rinternals.h>

#include <string>

#include "r_embed.hpp"
#include "velquad.h"

namespace {

using velquad::test::r_eval;

// .Call finds routines of the embedding program under the DLL name "(embedding)".
void register_entry() {
  static bool done = false;
  if (done) return;
  static const R_CallMethodDef kMethods[] = {{"VADIVOR", (DL_FUNC)&VADIVOR, 3},
                                             {nullptr, nullptr, 0}};
  R_registerRoutines(R_getEmbeddingDllInfo(), nullptr, kMethods, nullptr, nullptr);
  done = true;
}

// Sources the package's R code and the test helpers into one environment, points them at
// this build's VADIVOR, runs the test files there and returns "failures passed".
const char* kRunner = R"R(
local({
  suppressPackageStartupMessages(library(testthat))
  root <- ROOT
  tests <- file.path(root, "tests", "testthat")
  env <- new.env(parent = globalenv())
  sys.source(file.path(root, "R", "velquad.R"), envir = env)
  for (helper in c("helper-velquad.R", "helper-reliability.R"))
    sys.source(file.path(tests, helper), envir = env)
  local(envir = env, {
    vadivor <- function(log_call, mean_call, e)
      invisible(.Call("VADIVOR", log_call, mean_call, e, PACKAGE = "(embedding)"))
    all_methods <- function() .velquad_methods
    interrupts_reach_r <- function() FALSE
    test_path <- function(...) file.path(tests, ...)
    # The "fresh" result comes from this process, before any fault: the session is shared.
    in_fresh_session <- function(code) {
      here <- new.env(parent = parent.env(environment()))
      eval(parse(text = paste0("local({", code, "})")), envir = here)
    }
  })
  problems <- character(0)
  passed <- 0
  for (file in FILES) {
    results <- test_file(file.path(tests, file), reporter = "silent", load_helpers = FALSE,
                         env = env, load_package = "none")
    for (test in results)
      for (e in test$results) {
        if (inherits(e, "expectation_success")) passed <- passed + 1
        if (inherits(e, c("expectation_failure", "expectation_error")))
          problems <- c(problems, paste0(file, ": ", test$test, ": ", conditionMessage(e)))
      }
  }
  c(paste(problems, collapse = "\n"), as.character(passed))
})
)R";

// The plain build has nothing to add to the R suite's own run of these tests.
#ifdef VELQUAD_SANITIZE
TEST(Methods, ReliabilityTestsOfEveryAvailableMethodRunCleanOnThisBuild) {
  register_entry();
  std::string code = kRunner;
  auto replace = [&code](const std::string& what, const std::string& with) {
    code.replace(code.find(what), what.size(), with);
  };
  replace("ROOT", std::string("\"") + VELQUAD_SOURCE_DIR + "\"");
  replace("FILES", "c(\"test-limits.R\", \"test-faults.R\", \"test-bad-input.R\")");
  SEXP result = PROTECT(r_eval(code));
  const std::string problems = CHAR(STRING_ELT(result, 0));
  const int passed = std::stoi(CHAR(STRING_ELT(result, 1)));
  UNPROTECT(1);
  EXPECT_EQ(problems, "");
  EXPECT_GT(passed, 0);
}
#endif

}  // namespace
