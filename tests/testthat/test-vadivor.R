# The .Call entry: its checks of the environment, what it writes back and the report.

std_normal <- function(x) -sum(x^2) / 2

test_that("every variable is checked for presence, storage type and length", {
  cases <- list(
    list(".m", NULL, "'\\.m' is not in the environment"),
    list(".par", NULL, "'\\.par' is not in the environment"),
    list(".inform", NULL, "'\\.inform' is not in the environment"),
    list(".m", 2, "'\\.m' must be an integer vector of length 1"),
    list(".mn", c(2L, 2L), "'\\.mn' must be an integer vector of length 1"),
    list(".mu", c(0L, 0L), "'\\.mu' must be a double vector"),
    list(".maxvls", 100, "'\\.maxvls' must be an integer vector"),
    list(".means", double(3), "'\\.means' must have length MN = 2, not 3"),
    list(".covrnc", double(2), "'\\.covrnc' must have length N\\(N\\+1\\)/2 = 3, not 2"),
    list(".par", double(1), "'\\.par' must have length N = 2, not 1"),
    list(".m", 0L, "between 1 and 20, not 0"),
    list(".m", 21L, "between 1 and 20, not 21"),
    list(".mn", 1L, "'\\.mn' must be at least '\\.m' \\(2\\), not 1"),
    list(".m", NA_integer_, "'\\.m' \\(the number of parameters\\) is NA"),
    list(".mn", NA_integer_, "'\\.mn' \\(the number of means\\) is NA"),
    list(".mn", .Machine$integer.max, "2147483651 exceeds 231"),
    list(".mn", .Machine$integer.max - 2L, "2147483649 exceeds 231"),
    list(".pru", NA_integer_, "'\\.pru' is NA"),
    list(".maxvls", NA_integer_, "'\\.maxvls' is NA"),
    list(".numtrn", NA_integer_, "'\\.numtrn' is NA"),
    list(".method", NA_integer_, "'\\.method' is NA")
  )
  for (case in cases) {
    e <- vadivor_env(c(0, 0))
    if (is.null(case[[2]])) rm(list = case[[1]], envir = e) else assign(case[[1]], case[[2]], e)
    expect_error(vadivor(call_of(std_normal), quote(NULL), e), case[[3]], info = case[[1]])
  }
  expect_error(vadivor(call_of(std_normal), quote(NULL), list()), "must be an environment")
})

test_that("a closure that rebinds .m beyond the fixed tables is stopped", {
  e <- vadivor_env(c(0, 0), numtrn = 10L)
  grow <- function(x) {
    assign(".m", 25L, e)
    assign(".par", double(25), e)
    std_normal(x)
  }
  expect_error(vadivor(call_of(grow), quote(NULL), e), "'\\.m' must be a number of parameters")
})

test_that("variables are looked up in the environment itself, not its parents", {
  outer <- vadivor_env(c(0, 0))
  e <- new.env(parent = outer)
  expect_error(vadivor(call_of(std_normal), quote(NULL), e), "'\\.m' is not in the environment")
})

test_that("a moment vector longer than the fixed tables is refused", {
  e <- vadivor_env(rep(0, 20), mn = 21L)
  expect_error(vadivor(call_of(std_normal), quote(NULL), e), "232 exceeds 231")
  # 190 + 1 + 40 = 231 fits. With normal codes the map fits this posterior exactly, so one
  # antithetic pair already gives the constant (and a second its error); the extra means
  # repeat the means bit for bit.
  e <- vadivor_env(rep(0, 19), mn = 40L, numtrn = 10L, maxvls = 4L)
  set.seed(6)
  expect_silent(vadivor(call_of(std_normal), call_of(function(x) c(x, x[1:2])), e))
  expect_identical(e$.maxvls, 4L)
  expect_equal(e$.nrmcon, (2 * pi)^9.5, tolerance = 1e-8)
  expect_equal(e$.covmod[cumsum(1:19)], rep(1, 19), tolerance = 1e-8)
  expect_true(all(abs(e$.means[1:19]) < 1e-12))
  expect_identical(e$.means[20:40], e$.means[c(1:19, 1:2)])
  expect_identical(e$.errors[20:40], e$.errors[c(1:19, 1:2)])
  expect_lt(e$.relreq / e$.nrmcon, 1e-8)
  expect_true(all(is.finite(e$.covrnc)))
})

test_that("results land in place; the budget and accuracy are overwritten with what was used", {
  e <- vadivor_env(c(0.5, -1), maxvls = 1001L, relreq = 0.25)
  set.seed(1)
  vadivor(call_of(function(x) std_normal(x - c(0.5, -1))), quote(NULL), e)
  expect_equal(e$.maxvls, 1000L)  # an odd budget leaves one evaluation unused
  expect_gt(e$.nrmcon, 0)
  expect_lt(e$.relreq, 0.25 * e$.nrmcon)  # the error estimate of the constant, not 0.25
  expect_equal(e$.mu, c(0.5, -1))
  expect_equal(e$.inform, 0L)
  expect_false(any(c(e$.means, e$.errors, e$.covrnc) == -7))
  expect_equal(e$.covmod, c(1, 0, 1), tolerance = 1e-6)
})

test_that("outputs bound to one shared vector are separated before they are written", {
  zeros <- double(1)
  e <- vadivor_env(1)
  e$.means <- zeros
  e$.errors <- zeros
  set.seed(2)
  vadivor(call_of(function(x) std_normal(x - 1)), quote(NULL), e)
  expect_identical(zeros, 0)
  expect_false(identical(e$.means, e$.errors))
})

test_that("an unavailable method or an empty budget stores nothing", {
  for (case in list(list(method = 2L, maxvls = 100L, line = "Not implemented method selected"),
                    list(method = 0L, maxvls = 0L, line = "Monte Carlo Integration"))) {
    e <- vadivor_env(0, method = case$method, maxvls = case$maxvls, relreq = 0.1, pru = 1L)
    out <- capture.output(vadivor(call_of(std_normal), quote(NULL), e))
    expect_identical(tail(out, 1), case$line)
    expect_identical(c(e$.means, e$.errors, e$.nrmcon), rep(-7, 3))
    expect_equal(e$.covrnc, 1, tolerance = 1e-6)  # the report's modal covariance
    expect_identical(c(e$.maxvls, e$.inform), c(case$maxvls, -1L))
    expect_identical(e$.relreq, 0.1)
  }
})

report_of <- function(pru, method = 0L, mode = 0, mn = length(mode), logpost = std_normal,
                      means = quote(NULL), numtrn = 20L) {
  e <- vadivor_env(mode, mn = mn, method = method, pru = pru, maxvls = 200L, numtrn = numtrn)
  set.seed(9)
  capture.output(vadivor(call_of(logpost), means, e))
}

test_that("the report has its labelled lines in order", {
  out <- report_of(1L, mode = c(0, 0), mn = 3L, means = call_of(function(x) x[1]))
  labels <- c("RADUZO integration results", "Optimization Results",
              "Laplace Approx. for Constant is", "Log Posterior Max", "Mode Vector",
              "Modal Covariance Matrix Cholesky Factor", "Modal Covariance Matrix",
              "Integration Results", "Transformation Types", "Nrml", "Nrml", "Nrml", "Nrml",
              "Delta Scale Factors", "Monte Carlo Integration", "Normalization Constant",
              "Error Estimate", "Means", "Error Estimates", "Covariance Matrix",
              "Additional Means and Errors", "Mean", "Error Est.")
  expect_identical(out[!grepl("^ *\\[", out)], labels)
  laplace <- as.numeric(sub("^\\[1\\] ", "", out[which(out == labels[3]) + 1]))
  expect_equal(laplace, 2 * pi, tolerance = 1e-6)
})

test_that("print control: -1 prints what 1 prints, 0 prints nothing", {
  expect_identical(report_of(-1L), report_of(1L))
  expect_identical(report_of(0L), character(0))
})

test_that("a whole-space method prints no transformation types", {
  out <- report_of(1L, method = 20L)
  expect_true("Integration Results" %in% out)
  expect_false("Transformation Types" %in% out)
})

test_that("the report labels Student t tails and the not-positive warning", {
  t3 <- function(x) -2 * log1p(x^2 / 3)
  expect_true(" T-3" %in% report_of(1L, logpost = t3))
  # A minimum handed in as the mode: the Hessian is not negative definite.
  out <- report_of(1L, logpost = function(x) sum(x^2), numtrn = 10L)
  expect_identical(tail(out, 1), "WARNING: Apprx. Normalizing Constant <= 0 !")
})

test_that("a not-positive constant sets status 1 and still reports budget and error", {
  e <- vadivor_env(0, numtrn = 10L, maxvls = 100L)
  vadivor(call_of(function(x) x^2), quote(NULL), e)
  expect_identical(e$.inform, 1L)
  expect_identical(e$.maxvls, 100L)
  expect_identical(e$.nrmcon, 0)
  expect_identical(e$.means, -7)
})

test_that("a second call uses the new environment and closures", {
  e1 <- vadivor_env(0)
  e2 <- vadivor_env(3)
  set.seed(4)
  vadivor(call_of(std_normal), quote(NULL), e1)
  vadivor(call_of(function(x) std_normal(x - 3)), quote(NULL), e2)
  expect_equal(e1$.means, 0, tolerance = 0.05)
  expect_equal(e2$.means, 3, tolerance = 0.05)
})

test_that("a Hessian that is not negative definite is refused before the tails are probed", {
  cases <- list(
    list(function(x) -x[1]^2 / 2 - x[2]^4, "along variable 2 \\(\\.par\\[2\\]\\)"),
    list(function(x) sum(x^2), "along variable 1 \\(\\.par\\[1\\]\\)")
  )
  for (case in cases) {
    e <- vadivor_env(c(0, 0), numtrn = 20L)
    expect_error(vadivor(call_of(case[[1]]), quote(NULL), e),
                 paste0("^the Hessian of the log posterior at the mode is not negative ",
                        "definite: it does not curve downwards ", case[[2]]))
    e <- vadivor_env(c(0, 0), numtrn = 10L, maxvls = 100L)
    vadivor(call_of(case[[1]]), quote(NULL), e)
    expect_identical(c(e$.nrmcon, e$.covmod), rep(0, 4))
    expect_identical(e$.inform, 1L)
  }
})

test_that("an optional affine map shows the closures .centre + .scale * x", {
  seen <- NULL
  lp <- function(x) {
    seen <<- rbind(seen, x)
    std_normal((x - c(10, -5)) / c(2, 0.5))
  }
  e <- vadivor_env(c(0, 0), numtrn = 10L, maxvls = 4L)
  e$.centre <- c(10, -5)
  e$.scale <- c(2, 0.5)
  set.seed(5)
  vadivor(call_of(lp), quote(NULL), e)
  expect_identical(unname(seen[1, ]), c(10, -5))  # the mode 0 maps onto the centre
  expect_equal(e$.covmod, c(1, 0, 1), tolerance = 1e-7)  # unit scale in the library's terms
  expect_equal(e$.nrmcon, 2 * pi, tolerance = 1e-7)
  for (bad in list(list(".scale", NULL, "given together"),
                   list(".scale", c(1, 0), "finite and positive"),
                   list(".centre", c(1, NA), "finite and positive"),
                   list(".centre", 1, "double vectors of length N = 2"))) {
    e$.centre <- c(10, -5)
    e$.scale <- c(2, 0.5)
    if (is.null(bad[[2]])) rm(list = bad[[1]], envir = e) else assign(bad[[1]], bad[[2]], e)
    expect_error(vadivor(call_of(lp), quote(NULL), e), bad[[3]])
  }
})

test_that("in a fresh process a set-up without covariance step has a zero factor", {
  rscript <- file.path(R.home("bin"), "Rscript")
  code <- paste(
    "library(velquad)",
    "e <- new.env(parent = baseenv())",
    "e$.m <- 1L; e$.mn <- 1L; e$.mu <- 0; e$.means <- -7; e$.errors <- -7",
    "e$.covrnc <- -7; e$.covmod <- -7; e$.relreq <- 0.1; e$.maxvls <- 100L",
    "e$.numtrn <- 0L; e$.method <- 0L; e$.nrmcon <- -7; e$.pru <- 0L; e$.inform <- -1L",
    "e$.par <- 0",
    "invisible(.Call(velquad:::C_VADIVOR, quote(-.par^2 / 2), quote(NULL), e))",
    "cat(e$.covmod, e$.nrmcon, e$.inform)", sep = "; ")
  out <- system2(rscript, c("--vanilla", "-e", shQuote(code)), stdout = TRUE,
                 env = paste0("R_LIBS=", paste(.libPaths(), collapse = ":")))
  expect_identical(out, "0 0 1")
})
