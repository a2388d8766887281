# Every available method at the edges of its arguments: dimensions 1, 2 and 20 with the
# longest moment vector that fits, budgets from 0 to the integer maximum, relative requests
# of 0 and 1. Nothing may crash or write past a vector, and the status must be the truth.

int_max <- .Machine$integer.max

# The longest MomentVector (231) for n parameters: the rest of it goes to extra means.
widest <- function(n) 231L - as.integer(n * (n + 1) / 2) - 1L

# The set-up's own evaluations, from a run that integrates nothing; the same for every
# budget, so counted once per method and dimension.
setup_count <- local({
  known <- list()
  function(code, n, means) {
    key <- paste(code, n)
    if (is.null(known[[key]])) {
      setup <- counted(function(x) -sum(x^2) / 2)
      vadivor(setup$call, means, vadivor_env(rep(0, n), mn = widest(n), method = code,
                                             maxvls = 0L))
      known[[key]] <<- setup$state$calls
    }
    known[[key]]
  }
})

limit_run <- function(code, n, maxvls, relreq, vectorised = FALSE) {
  mn <- widest(n)
  means <- call_of(function(x) rep_len(x * 0.5, mn - n))
  std_normal <- function(x) -sum(x^2) / 2
  setup_calls <- setup_count(code, n, means)
  # A budget near the integer maximum is used up by the sampling methods: a cap stops
  # them early, which tests the budget arithmetic without waiting for 2^31 evaluations.
  lp <- counted(std_normal, cap = if (maxvls > 100000L) setup_calls + 5000 else Inf)
  e <- vadivor_env(rep(0, n), mn = mn, method = code, maxvls = maxvls, relreq = relreq)
  e$.guard <- 1:3  # a neighbour of the outputs that nothing may touch
  if (vectorised) {
    # Blocks of up to the largest size, each row counted as one evaluation.
    e$.lpblock <- as.call(list(function(X) {
      lp$state$calls <- lp$state$calls + nrow(X)
      if (maxvls > 100000L && lp$state$calls > setup_calls + 5000)
        stop("evaluation cap reached")
      -rowSums(X^2) / 2
    }, quote(.pars)))
    columns <- (seq_len(mn - n) - 1L) %% n + 1L
    e$.mnblock <- as.call(list(function(X) (X * 0.5)[, columns, drop = FALSE], quote(.pars)))
  }
  lengths <- vapply(as.list(e, all.names = TRUE), length, 1L)
  set.seed(17)
  message <- tryCatch({
    vadivor(lp$call, means, e)
    NULL
  }, error = conditionMessage)
  info <- sprintf("method %d, N = %d, MAXVLS = %d, RELREQ = %g%s", code, n, maxvls, relreq,
                  if (vectorised) ", vectorised" else "")
  after <- vapply(as.list(e, all.names = TRUE), length, 1L)
  expect_identical(after[names(lengths)], lengths, info = info)
  expect_identical(e$.guard, 1:3, info = info)
  if (!is.null(message)) {
    expect_true(maxvls > 100000L && message == "evaluation cap reached",
                info = paste(info, "stopped:", message))
    return(invisible())
  }
  expect_truthful_status(e, relreq, maxvls, lp$state$calls - setup_calls, info = info)
}

for (name in names(all_methods())) {
  code <- all_methods()[[name]]
  test_that(sprintf("%s (%d) at the limits tells the truth and stays in bounds", name, code), {
    skip_unless_available(code)
    for (n in c(1L, 2L, 20L))
      for (maxvls in c(0L, 1L, 2L, 1001L, int_max - 1L, int_max))
        for (relreq in c(0, 1))
          limit_run(code, n, maxvls, relreq)
    for (n in c(1L, 20L))
      for (maxvls in c(1001L, int_max))
        limit_run(code, n, maxvls, 0, vectorised = TRUE)
    gc()  # a write past a vector shows up as a damaged heap
  })
}
