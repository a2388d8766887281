# Fault injection: a log posterior or a mean function that fails at its k-th evaluation, for
# k from the first evaluation of the set-up to the last of the integration, and a simulated
# Ctrl-C. Each time VADIVOR must end with that condition, and the next computation in the
# same session must give bit for bit what a fresh R session gives.

# A skewed, correlated posterior with one additional mean, so that both user functions run.
fault_problem <- "
  fault_logpost <- function(x) {
    z2 <- x[2] - 0.5 * x[1]
    (2 * x[1] - 1.5 * exp(x[1])) + (2 * z2 - 1.5 * exp(z2))
  }
  fault_means <- function(x) x[1] * x[2]
  # The same arithmetic a block of points (the rows of .pars) at a time.
  fault_logpost_block <- function(X) {
    z2 <- X[, 2] - 0.5 * X[, 1]
    (2 * X[, 1] - 1.5 * exp(X[, 1])) + (2 * z2 - 1.5 * exp(z2))
  }
  fault_means_block <- function(X) X[, 1] * X[, 2]
  fault_env <- function(code, maxvls = 3000L)
    vadivor_env(c(log(4 / 3), 0.5 * log(4 / 3) + log(4 / 3)), mn = 3L, method = code,
                maxvls = maxvls, relreq = 1e-4)
  fault_seed <- 2024L
"
eval(parse(text = fault_problem))

# The clean result of every available method, each computed first in its session.
fresh_results <- local({
  cache <- NULL
  function() {
    if (is.null(cache)) {
      codes <- Filter(method_is_available, all_methods())
      cache <<- in_fresh_session(paste(fault_problem, "
        lapply(", paste(deparse(codes), collapse = ""), ", function(code) {
          e <- fault_env(code)
          set.seed(fault_seed)
          vadivor(call_of(fault_logpost), call_of(fault_means), e)
          outputs_of(e)
        })"))
    }
    cache
  }
})

clean_run <- function(code) {
  lp <- counted(fault_logpost)
  mf <- counted(fault_means)
  e <- fault_env(code)
  set.seed(fault_seed)
  vadivor(lp$call, mf$call, e)
  list(outputs = outputs_of(e), calls = lp$state$calls, mean_calls = mf$state$calls)
}

expect_fresh_result <- function(name, code, info) {
  expect_identical(clean_run(code)$outputs, fresh_results()[[name]], info = info)
}

# Spread from the first evaluation to the last: set-up (covariance and probing of the
# tails), the first and a middle evaluation of the integration, and its last.
fault_points <- function(setup, total) {
  unique(c(1, 2, setup %/% 3, 2 * setup %/% 3, setup, setup + 1,
           setup + (total - setup) %/% 2, total))
}

for (name in names(all_methods())) {
  code <- all_methods()[[name]]

  test_that(sprintf("%s (%d) recovers from an error in the log posterior", name, code), {
    skip_unless_available(code)
    first <- clean_run(code)
    expect_identical(first$outputs, fresh_results()[[name]])
    setup <- counted(fault_logpost)
    vadivor(setup$call, quote(NULL), fault_env(code, maxvls = 0L))
    for (k in fault_points(setup$state$calls, first$calls)) {
      lp <- counted(fault_logpost, fail_at = k)
      set.seed(fault_seed)
      expect_error(vadivor(lp$call, call_of(fault_means), fault_env(code)),
                   sprintf("^injected fault at evaluation %d$", k), info = k)
      expect_fresh_result(name, code, info = k)
    }
  })

  test_that(sprintf("%s (%d) recovers from an error in a mean function", name, code), {
    skip_unless_available(code)
    total <- clean_run(code)$mean_calls
    skip_if(total < 1, "the method evaluates no mean functions")
    for (k in unique(c(1, 2, total %/% 2, total))) {
      mf <- counted(fault_means, fail_at = k)
      set.seed(fault_seed)
      expect_error(vadivor(call_of(fault_logpost), mf$call, fault_env(code)),
                   sprintf("^injected fault at evaluation %d$", k), info = k)
      expect_fresh_result(name, code, info = k)
    }
  })

  test_that(sprintf("%s (%d) recovers from an error in a vectorised function", name, code), {
    skip_unless_available(code)
    vectorised_run <- function(lp_block, mn_block) {
      e <- fault_env(code)
      e$.lpblock <- as.call(list(lp_block, quote(.pars)))
      e$.mnblock <- as.call(list(mn_block, quote(.pars)))
      set.seed(fault_seed)
      vadivor(call_of(fault_logpost), call_of(fault_means), e)
      outputs_of(e)
    }
    lp <- counted(fault_logpost_block)
    mf <- counted(fault_means_block)
    # Blocks give the one-point results bit for bit, so the fresh result is the reference.
    expect_identical(vectorised_run(lp$call[[1]], mf$call[[1]]), fresh_results()[[name]])
    for (k in unique(c(1, 2, lp$state$calls %/% 2, lp$state$calls))) {
      failing <- counted(fault_logpost_block, fail_at = k)
      expect_error(vectorised_run(failing$call[[1]], fault_means_block),
                   sprintf("^injected fault at evaluation %d$", k), info = k)
      expect_fresh_result(name, code, info = paste("log posterior block", k))
    }
    for (k in unique(c(1, mf$state$calls))) {
      failing <- counted(fault_means_block, fail_at = k)
      expect_error(vectorised_run(fault_logpost_block, failing$call[[1]]),
                   sprintf("^injected fault at evaluation %d$", k), info = k)
      expect_fresh_result(name, code, info = paste("mean block", k))
    }
  })

  test_that(sprintf("%s (%d) recovers from an interrupt", name, code), {
    skip_unless_available(code)
    skip_if_not(interrupts_reach_r(), "no interrupts in this session")
    first <- clean_run(code)
    for (k in c(1, first$calls %/% 2)) {
      lp <- counted(fault_logpost, fail_at = k, fail = "interrupt")
      set.seed(fault_seed)
      outcome <- tryCatch({
        vadivor(lp$call, call_of(fault_means), fault_env(code))
        "finished"
      }, interrupt = function(c) "interrupted")
      expect_identical(outcome, "interrupted", info = k)
      expect_fresh_result(name, code, info = k)
    }
  })
}
