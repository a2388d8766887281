# Posterior marginals: quantiles, densities and derived quantities against exact answers.

# Posteriors whose marginal quantiles and densities are known exactly.
marginal_cases <- local({
  m <- c(1, -2)
  S <- matrix(c(1, 0.6, 0.6, 4), 2)
  P <- solve(S)
  a <- 1.5
  b <- 6
  probs <- c(0.025, 0.5, 0.975)
  list(
    normal = list(
      logpost = function(x) { d <- x - m; -0.5 * sum(d * (P %*% d)) }, mode = m,
      sd = sqrt(diag(S)), quantile = outer(sqrt(diag(S)), stats::qnorm(probs)) + m,
      density = function(v, t) stats::dnorm(t, m[v], sqrt(S[v, v]))),
    "beta-logit" = list(
      logpost = function(x) a * stats::plogis(x, log.p = TRUE) +
        b * stats::plogis(-x, log.p = TRUE),
      mode = log(a / b), sd = sqrt(trigamma(a) + trigamma(b)),
      quantile = rbind(stats::qlogis(stats::qbeta(probs, a, b))),
      density = function(v, t) stats::dbeta(stats::plogis(t), a, b) * stats::dlogis(t))
  )
})

test_that("every method's quantiles and densities hold against exact ones within their errors", {
  methods <- velquad_methods()
  methods <- methods[methods$available, ]
  for (case in names(marginal_cases)) for (code in methods$code) {
    p <- marginal_cases[[case]]
    set.seed(3)
    # Whether the weights cast doubt on the errors is not the question here.
    fit <- suppressWarnings(velquad(p$logpost, p$mode, method = code, maxvls = 20000L,
                                    marginals = TRUE, progress = FALSE))
    label <- sprintf("%s, method %d", case, code)
    q <- quantile(fit)
    expect_identical(dim(q), c(length(p$sd), 3L), label = label)
    expect_identical(colnames(q), c("2.5%", "50%", "97.5%"), label = label)
    err <- attr(q, "errors")
    expect_true(all(err > 0), label = label)
    # A random method's quantiles miss by more than 3 times their errors in about 1 case of
    # 100; 4 times leaves the table a margin.
    expect_within_error(unclass(q)[, 1:3], p$quantile, err, k = 4)
    for (v in seq_along(p$sd)) {
      d <- marginal(fit, v)
      bulk <- d$cdf > 1e-3 & d$cdf < 1 - 1e-3
      ratio <- abs(d$density - p$density(v, d$x))[bulk] / d$density_error[bulk]
      expect_gt(mean(ratio <= 3), 0.9, label = paste(label, "density of variable", v))
    }
  }
})

test_that("the lattice, Monte Carlo and Gauss-Hermite tail quantiles of a normal are close", {
  p <- marginal_cases$normal
  for (code in c(0L, 1L, 30L)) {
    set.seed(11)
    fit <- velquad(p$logpost, p$mode, method = code, maxvls = 1e5, marginals = TRUE,
                   progress = FALSE)
    q <- quantile(fit, c(0.025, 0.975))
    # Monte Carlo's own error at 1e5 evaluations is about 0.0085 sd for these quantiles.
    allowed <- if (code == 0L) 0.03 else 0.01
    expect_lt(max(abs(unclass(q)[, 1:2] - p$quantile[, c(1, 3)]) / p$sd), allowed,
              label = sprintf("method %d", code))
  }
})

test_that("a derived quantity has its mean, sd, quantiles and density like a parameter's", {
  p <- marginal_cases$normal
  w <- c(2, -1)
  centre <- sum(w * p$mode)
  s <- sqrt(sum(w * (solve(solve(matrix(c(1, 0.6, 0.6, 4), 2))) %*% w)))
  for (code in c(0L, 10L, 20L, 30L, 34L)) {
    set.seed(5)
    fit <- velquad(p$logpost, p$mode, method = code, maxvls = 20000L, progress = FALSE,
                   quantities = function(x) c(contrast = 2 * x[1] - x[2]))
    label <- sprintf("method %d", code)
    expect_named(fit$quantities, "contrast")
    expect_within_error(fit$quantities, centre, fit$quantity_errors, k = 4)
    expect_equal(unname(fit$marginals$quantity_sd), s, tolerance = 0.02, label = label)
    q <- quantile(fit)
    expect_identical(rownames(q), c("x1", "x2", "contrast"))
    expect_within_error(unclass(q)["contrast", 1:3],
                        centre + s * stats::qnorm(c(0.025, 0.5, 0.975)),
                        attr(q, "errors")["contrast", ], k = 4)
    d <- marginal(fit, "contrast")
    bulk <- d$cdf > 1e-3 & d$cdf < 1 - 1e-3
    expect_gt(mean((abs(d$density - stats::dnorm(d$x, centre, s)) <= 3 * d$density_error)[bulk]),
              0.9, label = label)
  }
})

test_that("derived quantities give the same bits vectorised or not, and continue with update()", {
  p <- marginal_cases$normal
  one <- function(x) c(ratio = x[1] / (10 + x[2]), total = x[1] + x[2])
  block <- function(X) cbind(ratio = X[, 1] / (10 + X[, 2]), total = X[, 1] + X[, 2])
  set.seed(8)
  plain <- velquad(p$logpost, p$mode, maxvls = 20000L, progress = FALSE, quantities = one)
  set.seed(8)
  vectorised <- velquad(function(X) apply(X, 1, p$logpost), p$mode, maxvls = 20000L,
                        progress = FALSE, quantities = block, vectorized = TRUE)
  for (part in c("marginals", "quantities", "quantity_errors", "means", "covariance"))
    expect_identical(plain[[part]], vectorised[[part]], label = part)
  more <- update(vectorised, maxvls = 20000L)
  expect_identical(more$evaluations, 40000L)
  expect_named(more$quantities, c("ratio", "total"))
  expect_identical(rownames(quantile(more)), c("x1", "x2", "ratio", "total"))
  # The grid stays that of the first part; the estimates improve on it.
  expect_identical(more$marginals$grid, vectorised$marginals$grid)
  expect_lt(mean(more$marginals$cdf_error), mean(vectorised$marginals$cdf_error))
  # With additional means as well, each keeps its own place.
  set.seed(8)
  both <- velquad(p$logpost, p$mode, means = function(x) c(sq = x[1]^2), maxvls = 20000L,
                  progress = FALSE, quantities = one)
  expect_named(both$extra_means, "sq")
  expect_named(both$quantities, c("ratio", "total"))
  expect_within_error(both$extra_means, 2, both$extra_errors, k = 4)
})

test_that("a non-finite value names the function that gave it: quantity or mean", {
  p <- marginal_cases$normal
  bad <- function(x) if (x[1] > 0.5) NaN else x[1] + x[2]
  q_one <- function(x) c(total = bad(x), one = 1)
  q_block <- function(X) cbind(total = apply(X, 1, bad), one = 1)
  m_one <- function(x) c(sq = bad(x))
  m_block <- function(X) cbind(sq = apply(X, 1, bad))
  good_one <- function(x) c(sq = x[1]^2)
  good_block <- function(X) cbind(sq = X[, 1]^2)
  lp_block <- function(X) apply(X, 1, p$logpost)
  quantity <- "^the derived quantities returned NaN as quantity 1 of 2 at the point"
  mean <- "^the mean functions returned NaN as value 1 of 1 at the point"
  cases <- list(
    list(FALSE, p$logpost, NULL, q_one, quantity), list(TRUE, lp_block, NULL, q_block, quantity),
    list(FALSE, p$logpost, good_one, q_one, quantity),
    list(TRUE, lp_block, good_block, q_block, quantity),
    list(FALSE, p$logpost, m_one, function(x) c(total = x[1] + x[2], one = 1), mean),
    list(TRUE, lp_block, m_block, function(X) cbind(total = X[, 1] + X[, 2], one = 1), mean))
  for (case in cases) {
    err <- tryCatch(velquad(case[[2]], p$mode, means = case[[3]], quantities = case[[4]],
                            maxvls = 2000L, progress = FALSE, vectorized = case[[1]]),
                    error = conditionMessage)
    expect_match(err, case[[5]], info = paste(case[[1]], is.null(case[[3]]), case[[5]]))
  }
})

test_that("marginals choose nothing: the moments keep their bits where the budget is spent", {
  # A skewed posterior and a request no method meets, so that every method spends its
  # budget with or without marginals: the regions, shells and orders chosen, and so the
  # moments, must be the same.
  lp <- function(x) 3 * x[1] - exp(x[1]) - 0.5 * (x[2] - x[1])^2
  methods <- velquad_methods()
  for (code in methods$code[methods$available]) {
    set.seed(4)
    off <- suppressWarnings(velquad(lp, c(log(3), log(3)), method = code, maxvls = 5000L,
                                    relreq = 1e-14, progress = FALSE))
    set.seed(4)
    on <- suppressWarnings(velquad(lp, c(log(3), log(3)), method = code, maxvls = 5000L,
                                   relreq = 1e-14, progress = FALSE, marginals = TRUE))
    for (part in c("log_constant", "means", "mean_errors", "covariance", "evaluations"))
      expect_identical(on[[part]], off[[part]], label = sprintf("%s, method %d", part, code))
    expect_null(off$marginals)
  }
})

test_that("summary shows the median and the 95% interval, plot draws the marginals", {
  p <- marginal_cases$normal
  set.seed(2)
  fit <- velquad(p$logpost, p$mode, maxvls = 20000L, progress = FALSE,
                 quantities = function(x) c(total = x[1] + x[2]))
  table <- summary(fit)$table
  expect_identical(colnames(table),
                   c("mean", "std. error", "sd", "mode", "median", "2.5%", "97.5%"))
  expect_identical(rownames(table), c("x1", "x2", "total"))
  expect_output(print(quantile(fit)), "posterior quantiles \\(integration error\\)")
  expect_output(print(summary(fit)), "97.5%")
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_silent(plot(fit))
  expect_silent(plot(fit, which = "means"))
  expect_silent(plot(fit, which = "correlation"))
  expect_error(plot(fit, which = c("marginals", "means")), "on their own")
})

test_that("a result without marginals, or a bad request, says what to do", {
  p <- marginal_cases$normal
  fit <- velquad(p$logpost, p$mode, maxvls = 2000L, progress = FALSE)
  expect_error(quantile(fit), "marginals = TRUE")
  expect_error(marginal(fit, 1), "marginals = TRUE")
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_error(plot(fit, which = "marginals"), "marginals = TRUE")
  with <- velquad(p$logpost, p$mode, maxvls = 2000L, progress = FALSE, marginals = TRUE)
  expect_identical(colnames(summary(with)$table)[5:7], c("median", "2.5%", "97.5%"))
  expect_identical(rownames(summary(with)$table), c("x1", "x2"))
  expect_error(marginal(with, "b"), "no parameter or derived quantity named \"b\"")
  expect_error(marginal(with, 3), "from 1 to 2")
  expect_error(quantile(with, 1.5), "probabilities")
  expect_error(velquad(p$logpost, p$mode, marginals = NA), "'marginals' must be TRUE or FALSE")
  expect_error(velquad(p$logpost, p$mode, quantities = function(x) x[1], marginals = FALSE),
               "cannot be FALSE")
  expect_error(velquad(p$logpost, p$mode, quantities = "x"), "'quantities' must be a function")
  expect_error(velquad(p$logpost, p$mode, quantities = function(x) "a"), "numeric vector")
  expect_error(velquad(p$logpost, p$mode, quantities = function(x) rep(x[1], 39)),
               "at most 40")
})

test_that("a quantile beyond the grid's reach is NA with a warning", {
  # A Cauchy tail holds more than the grid's far end leaves out.
  lp <- function(x) -log1p(x^2)
  set.seed(1)
  # It has no variance, which the result says.
  expect_warning(fit <- velquad(lp, 0, maxvls = 20000L, progress = FALSE, marginals = TRUE),
                 "no finite variance")
  expect_warning(q <- quantile(fit, c(1e-4, 0.5)), "beyond the grid")
  expect_true(is.na(q[1, 1]))
  expect_equal(unname(q[1, 2]), 0, tolerance = 0.05)
})
