# A fast subset of the R tests for tools/run-valgrind: every available method at small
# budgets, at the dimensions and moment counts of the limits, with errors in the user's
# functions, and through the R front end. Valgrind, not this script, judges the run; the
# script only stops on an unexpected R error.
suppressMessages(library(velquad))

vadivor <- function(log_call, mean_call, e) .Call(velquad:::C_VADIVOR, log_call, mean_call, e)
call_of <- function(f) as.call(list(f, quote(.par)))

environment_for <- function(n, mn, code, maxvls, relreq, numtrn) {
  e <- new.env(parent = baseenv())
  e$.m <- as.integer(n)
  e$.mn <- as.integer(mn)
  e$.mu <- double(n)
  e$.means <- double(mn)
  e$.errors <- double(mn)
  e$.covrnc <- double(n * (n + 1) / 2)
  e$.covmod <- double(n * (n + 1) / 2)
  e$.relreq <- relreq
  e$.maxvls <- as.integer(maxvls)
  e$.numtrn <- as.integer(numtrn)
  e$.method <- as.integer(code)
  e$.nrmcon <- 0
  e$.pru <- 0L
  e$.inform <- -1L
  e$.par <- double(n)
  e
}

available <- Filter(function(code) {
  e <- environment_for(1, 1, code, 0L, 0.1, 10L)
  e$.pru <- 1L
  out <- capture.output(vadivor(call_of(function(x) -x^2 / 2), quote(NULL), e))
  !("Not implemented method selected" %in% out)
}, velquad:::.velquad_methods)
cat("methods:", paste(names(available), collapse = ", "), "\n")

skewed <- function(x) sum(2 * x - 1.5 * exp(x)) - 0.1 * sum(x)^2
mode_of <- function(n) stats::optim(rep(0.2, n), skewed, method = "BFGS",
                                    control = list(fnscale = -1, reltol = 1e-12))$par
set.seed(11)
for (code in available) {
  started <- proc.time()[["elapsed"]]
  for (n in c(1L, 2L, 5L, 20L)) {
    mode <- if (n <= 5L) mode_of(n) else double(n)
    lp <- if (n <= 5L) skewed else function(x) -sum(x^2) / 2
    mn <- 231L - (n * (n + 1L)) %/% 2L - 1L  # the longest moment vector
    means <- call_of(function(x) rep_len(c(x, exp(x[1])), mn - n))
    for (maxvls in c(1L, 2L, 501L, 2001L))
      for (numtrn in c(20L, 3L)) {
        e <- environment_for(n, mn, code, maxvls, 0, numtrn)
        e$.mu <- mode
        vadivor(call_of(lp), means, e)
      }
  }
  # An error at the 40th evaluation of the integration, then a clean run.
  e <- environment_for(2L, 3L, code, 2001L, 1e-3, 20L)
  e$.mu <- mode_of(2L)
  calls <- 0
  failing <- function(x) {
    calls <<- calls + 1
    if (calls == 80) stop("injected fault")
    skewed(x)
  }
  stopifnot(inherits(try(vadivor(call_of(failing), call_of(function(x) x[1] * x[2]), e),
                         silent = TRUE), "try-error"))
  vadivor(call_of(skewed), call_of(function(x) x[1] * x[2]), e)
  fit <- try(velquad(skewed, mode_of(3L), means = function(x) c(a = x[1] * x[2]),
                     method = code, maxvls = 3000L), silent = TRUE)
  cat(sprintf("method %2d: %.1f s\n", code, proc.time()[["elapsed"]] - started))
}
