# Runs the testthat suite against the installed package and writes "passed failed".
args <- commandArgs(trailingOnly = TRUE)
library(testthat)
testthat::set_max_fails(Inf)
results <- test_dir("tests/testthat", package = "velquad", load_package = "installed",
                    stop_on_failure = FALSE, reporter = ProgressReporter$new(show_praise = FALSE))
df <- as.data.frame(results)
passed <- sum(df$passed)
failed <- sum(df$failed) + sum(df$error)
writeLines(sprintf("%d %d", passed, failed), args[1])
