# Shared fixtures: environments for direct VADIVOR calls and posteriors with known answers.

vadivor <- function(log_call, mean_call, e) {
  invisible(.Call(velquad:::C_VADIVOR, log_call, mean_call, e))
}

# An environment holding every variable VADIVOR binds, for a posterior of n parameters.
vadivor_env <- function(mode, mn = length(mode), method = 0L, numtrn = 20L, maxvls = 20000L,
                        relreq = 1e-3, pru = 0L) {
  n <- length(mode)
  e <- new.env(parent = baseenv())
  e$.m <- as.integer(n)
  e$.mn <- as.integer(mn)
  e$.mu <- as.double(mode)
  e$.means <- rep(-7, mn)  # sentinels: an output that is never written keeps them
  e$.errors <- rep(-7, mn)
  e$.covrnc <- rep(-7, n * (n + 1) / 2)
  e$.covmod <- double(n * (n + 1) / 2)
  e$.relreq <- as.double(relreq)
  e$.maxvls <- as.integer(maxvls)
  e$.numtrn <- as.integer(numtrn)
  e$.method <- as.integer(method)
  e$.nrmcon <- -7
  e$.pru <- as.integer(pru)
  e$.inform <- -1L
  e$.par <- as.double(mode)
  e
}

call_of <- function(f) as.call(list(f, quote(.par)))

# Estimates must lie within k of their own error estimates of the exact values.
expect_within_error <- function(estimate, exact, error, k = 5) {
  dev <- abs(estimate - exact)
  bound <- k * error
  bad <- which(!(dev <= bound))
  if (length(bad))
    fail(sprintf("component %s: estimate %.8g, exact %.8g, deviation %.3g > %g x error %.3g",
                 paste(bad, collapse = ","), estimate[bad], exact[bad], dev[bad], k,
                 error[bad]))
  else succeed()
}

# The errors a result reports must also be finite and small enough to make it useful: a
# method reporting an infinite error would pass every expect_within_error. The bound is a
# fraction of each quantity's posterior scale: of the constant, of the standard deviations
# for the means, and of sd_i sd_j + |m_i m_j| for the second moments E[x_i x_j].
expect_useful_errors <- function(fit, p, fraction = 0.05) {
  bounded <- function(error, bound, what) {
    bad <- which(!(error < bound))
    if (length(bad))
      fail(sprintf("%s %s: reported error %.3g is not below %.3g", what,
                   paste(bad, collapse = ","), error[bad], bound[bad]))
    else succeed()
  }
  sd <- sqrt(diag(as.matrix(p$covariance)))
  m <- p$means
  bounded(fit$relative_error, fraction, "relative error of the constant")
  bounded(fit$mean_errors, fraction * sd, "mean")
  if (length(fit$extra_errors)) {
    scale <- unlist(lapply(seq_along(sd), function(i)
      sd[i] * sd[seq_len(i)] + abs(m[i] * m[seq_len(i)])))
    bounded(fit$extra_errors, fraction * scale, "second moment")
  }
}

# Posteriors whose normalising constant, means and covariance are known in closed form.
# Each has: logpost, mode, log_constant, means, covariance.
posterior_mvn <- function() {
  m <- c(1, -2, 0.5)
  S <- matrix(c(2, 0.6, -0.3, 0.6, 1, 0.2, -0.3, 0.2, 0.5), 3)
  Si <- solve(S)
  list(name = "correlated normal",
       logpost = function(x) { d <- x - m; -0.5 * sum(d * (Si %*% d)) + 3 },
       mode = m, log_constant = 1.5 * log(2 * pi) + 0.5 * log(det(S)) + 3,
       means = m, covariance = S)
}

posterior_logistic <- function() {
  a <- c(0.5, -1)
  b <- c(1, 0.4)
  list(name = "independent logistic",
       logpost = function(x) { z <- (x - a) / b; sum(-z - 2 * log1p(exp(-z))) },
       mode = a, log_constant = sum(log(b)), means = a,
       covariance = diag(b^2 * pi^2 / 3))
}

posterior_student <- function(nu = 6) {
  s <- c(1, 2)
  list(name = "independent Student t",
       logpost = function(x) sum(-(nu + 1) / 2 * log1p((x / s)^2 / nu)),
       mode = c(0, 0),
       log_constant = 2 * (0.5 * log(nu * pi) + lgamma(nu / 2) - lgamma((nu + 1) / 2)) +
         sum(log(s)),
       means = c(0, 0), covariance = diag(s^2 * nu / (nu - 2)))
}

# log theta for theta ~ Gamma(shape, rate): skewed, with a heavier left tail.
posterior_skewed <- function(shape = 3, rate = 2) {
  list(name = "log-gamma (skewed)",
       logpost = function(x) shape * x - rate * exp(x),
       mode = log(shape / rate), log_constant = lgamma(shape) - shape * log(rate),
       means = digamma(shape) - log(rate), covariance = matrix(trigamma(shape)))
}

# Second moments E[x_i x_j] (lower triangle, row by row) as extra mean functions, so that
# the covariance can be checked against errors the library itself reports.
second_moments <- function(x) {
  n <- length(x)
  unlist(lapply(seq_len(n), function(i) x[i] * x[seq_len(i)]))
}
exact_second_moments <- function(p) {
  M <- p$covariance + outer(p$means, p$means)
  n <- length(p$means)
  unlist(lapply(seq_len(n), function(i) M[i, seq_len(i)]))
}

# Five-parameter posteriors for the methods that need N >= 5 (modified Gauss-Hermite).
posterior_mvn5 <- function() {
  m <- c(1, -2, 0.5, 3, 0)
  S <- 0.5 * diag(5) + 0.5 * outer(1:5, 1:5, function(i, j) 0.6^abs(i - j))
  Si <- solve(S)
  list(name = "correlated normal in 5",
       logpost = function(x) { d <- x - m; -0.5 * sum(d * (Si %*% d)) + 1 },
       mode = m, log_constant = 2.5 * log(2 * pi) + 0.5 * log(det(S)) + 1,
       means = m, covariance = S)
}

posterior_skewed5 <- function(shape = c(4, 6, 5, 8, 10), rate = c(1, 2, 0.5, 1, 3)) {
  list(name = "log-gamma in 5 (skewed)",
       logpost = function(x) sum(shape * x - rate * exp(x)),
       mode = log(shape / rate), log_constant = sum(lgamma(shape) - shape * log(rate)),
       means = digamma(shape) - log(rate), covariance = diag(trigamma(shape)))
}

posterior_logistic5 <- function() {
  a <- c(0.5, -1, 0, 1, 2)
  b <- c(1, 0.4, 2, 1, 0.7)
  list(name = "independent logistic in 5",
       logpost = function(x) { z <- (x - a) / b; sum(-z - 2 * log1p(exp(-z))) },
       mode = a, log_constant = sum(log(b)), means = a,
       covariance = diag(b^2 * pi^2 / 3))
}
