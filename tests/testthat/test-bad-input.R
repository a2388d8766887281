# Bad input at every boundary of VADIVOR: each variable of the environment missing, of the
# wrong type or length, or not a number where one is needed, and user functions that return
# the wrong thing. Each must be a clear R error naming what is wrong.

std_normal <- function(x) -sum(x^2) / 2

# Each variable with its storage type and length in vadivor_env(c(0, 0), mn = 3).
variables <- list(
  .m = "integer", .mn = "integer", .mu = "double", .means = "double", .errors = "double",
  .covrnc = "double", .covmod = "double", .relreq = "double", .maxvls = "integer",
  .numtrn = "integer", .method = "integer", .nrmcon = "double", .pru = "integer",
  .inform = "integer", .par = "double"
)

test_that("every variable missing, of another type or of another length is named", {
  for (name in names(variables)) {
    type <- variables[[name]]
    base <- vadivor_env(c(0, 0), mn = 3L)
    value <- get(name, base)
    other <- if (type == "integer") as.double(value) else as.integer(value)
    bad <- list(missing = NULL, other = other, text = as.character(value),
                list = as.list(value), null = quote(NULL), longer = c(value, value[1]),
                empty = value[0])
    for (kind in names(bad)) {
      # .m and .mn set the lengths of the others, so their length errors name the type.
      if (kind %in% c("longer", "empty") && name %in% c(".m", ".mn")) next
      e <- vadivor_env(c(0, 0), mn = 3L)
      if (kind == "missing") rm(list = name, envir = e) else assign(name, bad[[kind]], e)
      if (kind == "null") assign(name, NULL, e)
      expect_error(vadivor(call_of(std_normal), quote(NULL), e),
                   paste0("^VADIVOR: .*'\\", name, "'"), info = paste(name, kind))
    }
  }
})

test_that("a mode or an accuracy request that is not a number is refused", {
  for (bad in list(c(0, NA), c(NaN, 0), c(Inf, 0), c(0, -Inf))) {
    e <- vadivor_env(c(0, 0))
    e$.mu <- bad
    expect_error(vadivor(call_of(std_normal), quote(NULL), e),
                 "^VADIVOR: '\\.mu' \\(the mode\\) must be finite, not (NA|NaN|Inf|-Inf) at",
                 info = format(bad))
  }
  for (bad in c(NA, NaN)) {
    e <- vadivor_env(c(0, 0))
    e$.relreq <- bad
    expect_error(vadivor(call_of(std_normal), quote(NULL), e), "^VADIVOR: '\\.relreq' is NA")
  }
})

test_that("the environment and the function calls themselves", {
  e <- vadivor_env(c(0, 0))
  expect_error(vadivor(call_of(std_normal), quote(NULL), NULL), "must be an environment")
  expect_error(vadivor(call_of(std_normal), quote(NULL), as.list(e)), "must be an environment")
  # A call of something that is not a function is R's own error, raised from the set-up.
  expect_error(vadivor(quote(not_a_function_anywhere(.par)), quote(NULL), e),
               "not_a_function_anywhere")
})

test_that("a closure that rebinds .mn or .m cannot make the bridge write past its room", {
  # (The vectorised bridge takes N from the method, so only .mn moves its room.)
  for (case in list(list(".mn", 200L, TRUE), list(".m", 1L, FALSE))) {
    for (vectorised in c(FALSE, case[[3]])) {
      e <- vadivor_env(c(0, 0), mn = 4L, numtrn = 10L, maxvls = 2000L)
      rebind <- function(x) {
        assign(case[[1]], case[[2]], e)
        rep(1e6, 199)
      }
      if (vectorised)
        e$.mnblock <- as.call(list(function(X) {
          assign(case[[1]], case[[2]], e)
          matrix(1e6, nrow(X), 2)
        }, quote(.pars)))
      set.seed(4)
      expect_error(vadivor(call_of(std_normal), call_of(rebind), e),
                   "'\\.mn' and '\\.m' must not change during the computation",
                   info = paste(case[[1]], vectorised))
      expect_identical(e$.nrmcon, -7)
    }
  }
})

test_that("a closure that rebinds or removes .par is followed: later points reach the new one", {
  # The bridge finds .par once per computation and again only where a closure rebound it.
  run <- function(how) {
    e <- vadivor_env(c(0, 0), numtrn = 10L, maxvls = 2000L)
    calls <- 0L
    f <- function(x) {
      force(x)  # before .par is rebound
      calls <<- calls + 1L
      if (calls == 50L) {
        if (how == "removed") rm(".par", envir = e)
        if (how != "kept") assign(".par", c(0, 0) + 0, e)
      }
      std_normal(x)
    }
    set.seed(4)
    vadivor(call_of(f), quote(NULL), e)
    c(e$.nrmcon, e$.means)
  }
  kept <- run("kept")
  expect_identical(run("rebound"), kept)
  expect_identical(run("removed"), kept)
})

# User functions that go wrong only after a while, so that the check is met inside each
# method's integration and not only at the mode.
after <- function(k, good, bad) {
  calls <- 0
  function(x) {
    calls <<- calls + 1
    if (calls > k) bad(x) else good(x)
  }
}

# Each names the point, whether at the mode or away from it.
at_point <- ", at the point \\(x1 = [-0-9.e]+, x2 = [-0-9.e]+\\)$"
log_posterior_cases <- list(
  list(function(x) NULL, paste0("^the log posterior must return a number, not NULL", at_point)),
  list(function(x) "1.5",
       paste0("^the log posterior must return a number, not a character", at_point)),
  list(function(x) list(-1), paste0("^the log posterior must return a number, not a list",
                                    at_point)),
  list(function(x) std_normal,
       paste0("^the log posterior must return a number, not a closure", at_point)),
  list(function(x) numeric(0),
       paste0("^the log posterior must return a number, not an empty double vector", at_point)),
  list(function(x) NA, "^non-finite function value from user function$")
)

mean_cases <- list(
  list(function(x) NULL, "must return a numeric vector of length 2, not a NULL vector"),
  list(function(x) c("a", "b"), "must return a numeric vector of length 2, not a character"),
  list(function(x) list(1, 2), "must return a numeric vector of length 2, not a list"),
  list(function(x) x[1], "must return 2 values, but returned 1"),
  list(function(x) numeric(0), "must return 2 values, but returned 0")
)

for (name in names(all_methods())) {
  code <- all_methods()[[name]]
  test_that(sprintf("%s (%d): user functions returning the wrong thing", name, code), {
    skip_unless_available(code)
    for (case in log_posterior_cases) {
      for (k in c(0, 60)) {  # at the mode, and during the integration
        e <- vadivor_env(c(0, 0), method = code, maxvls = 2000L)
        set.seed(3)
        expect_error(vadivor(call_of(after(k, std_normal, case[[1]])), quote(NULL), e),
                     case[[2]], info = paste(case[[2]], k))
      }
    }
    for (case in mean_cases) {
      e <- vadivor_env(c(0, 0), mn = 4L, method = code, maxvls = 2000L)
      set.seed(3)
      means <- after(20, function(x) x * 2, case[[1]])
      expect_error(vadivor(call_of(std_normal), call_of(means), e), case[[2]],
                   info = case[[2]])
    }
  })

  test_that(sprintf("%s (%d): vectorised functions returning the wrong thing", name, code), {
    skip_unless_available(code)
    block_cases <- list(
      list(function(X) NULL, NULL, "one value per row \\([0-9]+\\), not a NULL vector"),
      list(function(X) as.list(-rowSums(X^2)), NULL, "not a list vector"),
      list(function(X) -rowSums(X^2)[-1], NULL, "one value per row"),
      list(function(X) -rowSums(X^2), function(X) X[, 1], "must return a matrix of"),
      list(function(X) -rowSums(X^2), function(X) "a", "must return a matrix of")
    )
    for (case in block_cases) {
      e <- vadivor_env(c(0, 0), mn = 4L, method = code, maxvls = 2000L)
      e$.lpblock <- as.call(list(case[[1]], quote(.pars)))
      if (!is.null(case[[2]])) e$.mnblock <- as.call(list(case[[2]], quote(.pars)))
      set.seed(3)
      expect_error(vadivor(call_of(std_normal), call_of(function(x) x * 2), e), case[[3]],
                   info = case[[3]])
    }
  })

  test_that(sprintf("%s (%d): results taken as documented from longer or shaped values",
                    name, code), {
    skip_unless_available(code)
    run <- function(logpost, means) {
      e <- vadivor_env(c(0, 0), mn = 4L, method = code, maxvls = 2000L)
      set.seed(5)
      vadivor(call_of(logpost), call_of(means), e)
      outputs_of(e)
    }
    reference <- run(std_normal, function(x) x * 2)
    # The first element of a longer log posterior value, the room's worth of a longer
    # mean-function value, and a matrix read as the vector it holds.
    expect_identical(run(function(x) c(std_normal(x), 99), function(x) c(x * 2, 7)), reference)
    expect_identical(run(function(x) matrix(std_normal(x)), function(x) matrix(x * 2)),
                     reference)
    expect_identical(run(function(x) as.integer(0) + std_normal(x), function(x) x * 2),
                     reference)
  })
}

test_that("a variable given as an active binding is refused before anything is read", {
  # An active binding can answer the checks with one vector and the binding with another.
  for (name in c(names(variables), ".centre", ".scale", ".progress", ".neginf_zero")) {
    e <- vadivor_env(c(0, 0), mn = 3L)
    value <- if (exists(name, e, inherits = FALSE)) get(name, e) else
      switch(name, .centre = c(0, 0), .scale = c(1, 1), FALSE)
    suppressWarnings(rm(list = name, envir = e))
    makeActiveBinding(name, function() value, e)
    expect_error(vadivor(call_of(std_normal), call_of(function(x) x[1]), e),
                 paste0("^VADIVOR: '\\", name, "' must be an ordinary variable, not an active ",
                        "binding$"), info = name)
    expect_identical(e$.nrmcon, -7)
  }
  # A valid vector for the checks, a short one after them: the write must not overrun.
  e <- vadivor_env(rep(0, 19), mn = 40L, numtrn = 10L, maxvls = 4L)
  rm(list = ".means", envir = e)
  k <- 0
  makeActiveBinding(".means", function() {
    k <<- k + 1
    if (k <= 2) double(40) else double(1)
  }, e)
  expect_error(vadivor(call_of(std_normal), call_of(function(x) c(x, x[1:2])), e),
               "'\\.means' must be an ordinary variable")
})

test_that("a closure that rebinds .mn during the set-up cannot widen the means' room", {
  # The set-up's first evaluations come before the mean functions are registered.
  e <- vadivor_env(c(0, 0), mn = 3L, numtrn = 10L, maxvls = 2000L)
  widen <- function(x) {
    assign(".mn", 200L, e)
    std_normal(x)
  }
  set.seed(4)
  expect_error(vadivor(call_of(widen), call_of(function(x) rep(1e6, 198)), e),
               "'\\.mn' and '\\.m' must not change during the computation: there is room for 1")
  expect_identical(e$.nrmcon, -7)
})

test_that("a kept point or block keeps its values; the next point gets a vector of its own", {
  for (vectorised in c(FALSE, TRUE)) {
    e <- vadivor_env(c(0, 0), numtrn = 10L, maxvls = 2000L)
    kept <- NULL
    copy <- NULL
    keep <- function(x) {
      if (is.null(kept) && (if (vectorised) is.matrix(x) && nrow(x) > 1 else x[1] > 1)) {
        kept <<- x
        copy <<- x + 0
      }
      if (is.matrix(x)) -rowSums(x^2) / 2 else std_normal(x)
    }
    if (vectorised) e$.lpblock <- as.call(list(keep, quote(.pars)))
    set.seed(2)
    vadivor(call_of(keep), quote(NULL), e)
    expect_false(is.null(kept), info = vectorised)
    expect_identical(kept, copy, info = vectorised)
    # A later computation of the same size reuses the library's storage, not the kept one.
    e2 <- vadivor_env(c(0, 0), numtrn = 10L, maxvls = 2000L)
    e2$.lpblock <- as.call(list(function(X) -rowSums(X^2) / 2, quote(.pars)))
    set.seed(3)
    vadivor(call_of(std_normal), quote(NULL), e2)
    expect_identical(kept, copy, info = vectorised)
  }
})

test_that("non-finite mean values are errors naming the point, one by one and in blocks", {
  for (bad in list(NaN, NA, Inf, -Inf, NA_integer_)) {
    means <- function(x) if (x[1] > 0.8) c(bad, 1) else c(x[1], 1)
    block <- function(X) cbind(ifelse(X[, 1] > 0.8, bad, X[, 1]), 1)
    for (vectorised in c(FALSE, TRUE)) {
      e <- vadivor_env(c(0, 0), mn = 4L, numtrn = 10L, maxvls = 2000L)
      if (vectorised) e$.mnblock <- as.call(list(block, quote(.pars)))
      set.seed(3)
      err <- tryCatch(vadivor(call_of(std_normal), call_of(means), e),
                      error = function(err) conditionMessage(err))
      info <- paste(format(bad), vectorised)
      expect_match(err, sprintf(paste0("^the mean functions returned %s as value 1 of 2 at the ",
                                       "point \\(x1 = ([-+0-9.e]+), x2 = [-+0-9.e]+\\)%s: they ",
                                       "must return finite numbers$"),
                                if (is.na(bad) && !is.nan(bad)) "NA" else format(bad),
                                if (vectorised) ", row [0-9]+ of a block of [0-9]+" else ""),
                   info = info)
      x1 <- as.numeric(sub(".*\\(x1 = ([^,]+),.*", "\\1", err))
      expect_gt(x1, 0.8)
      expect_identical(e$.nrmcon, -7)
    }
  }
})

test_that("a reseed or a change of generator inside a user function is found", {
  for (disturb in c(function() set.seed(1), function() RNGkind("L'Ecuyer-CMRG"),
                    function() RNGkind("Mersenne-Twister"))) {
    for (method in c(0L, 20L)) {
      lp <- function(x) {
        disturb()
        std_normal(x)
      }
      e <- vadivor_env(c(0, 0), method = method, maxvls = 2000L)
      set.seed(7)
      expect_error(vadivor(call_of(lp), quote(NULL), e),
                   "^the log posterior and mean functions must not draw random numbers")
      RNGkind("Mersenne-Twister")
    }
  }
})

test_that("a block's failing point is read from the matrix given, whatever .pars is now", {
  e <- vadivor_env(c(0, 0), numtrn = 10L, maxvls = 2000L)
  seen <- NULL
  e$.lpblock <- as.call(list(function(X) {
    force(X)
    assign(".pars", 0, e)  # one value: reading the failing row from it would overrun
    if (nrow(X) < 2) return(-rowSums(X^2) / 2)
    seen <<- X
    c(NaN, -rowSums(X[-1, , drop = FALSE]^2) / 2)
  }, quote(.pars)))
  set.seed(1)
  err <- tryCatch(vadivor(call_of(std_normal), quote(NULL), e), error = conditionMessage)
  expect_match(err, sprintf(paste0("^non-finite function value from user function \\(NaN\\) at ",
                                   "the point \\(x1 = [^,]+, x2 = [^)]+\\), row 1 of a block ",
                                   "of %d$"), nrow(seen)))
  point <- as.numeric(regmatches(err, gregexpr("-?[0-9.]+(e[-+][0-9]+)?(?=[,)])", err,
                                               perl = TRUE))[[1]])
  expect_equal(point, unname(seen[1, ]), tolerance = 1e-14)
})
