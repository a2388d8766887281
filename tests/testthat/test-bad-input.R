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

# User functions that go wrong only after a while, so that the check is met inside each
# method's integration and not only at the mode.
after <- function(k, good, bad) {
  calls <- 0
  function(x) {
    calls <<- calls + 1
    if (calls > k) bad(x) else good(x)
  }
}

log_posterior_cases <- list(
  list(function(x) NULL, "^the log posterior must return a number, not NULL$"),
  list(function(x) "1.5", "^the log posterior must return a number, not a character$"),
  list(function(x) list(-1), "^the log posterior must return a number, not a list$"),
  list(function(x) std_normal, "^the log posterior must return a number, not a closure$"),
  list(function(x) numeric(0),
       "^the log posterior must return a number, not an empty double vector$"),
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
