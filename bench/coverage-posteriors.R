# The posteriors of the coverage study, each with exact answers or answers converged by an
# independent computation (closed forms, a fine two-dimensional quadrature, or the
# Gauss-Hermite reference of bench/coverage-reference.R). Sourced by bench/coverage.R.
#
# Each entry: logpost, mode, means (function of x returning the extra mean functions, or
# NULL), and the answers log_constant, mean (the parameters'), covariance and extra (the
# extra means'); improper = TRUE where the posterior has no finite mass, so that no estimate
# can be right and every run ought to be warned.

# A multivariate Student t of nu degrees of freedom with scale matrix S.
coverage_student <- function(nu, S) {
  d <- nrow(S)
  Si <- solve(S)
  # E|x1| for the t marginal of x1, a closed form.
  abs_t <- 2 * sqrt(nu) * exp(lgamma((nu + 1) / 2) - lgamma(nu / 2)) / (sqrt(pi) * (nu - 1))
  list(logpost = function(x) -(nu + d) / 2 * log1p(sum(x * (Si %*% x)) / nu),
       mode = rep(0, d), means = function(x) c(abs_x1 = abs(x[1])),
       log_constant = lgamma(nu / 2) - lgamma((nu + d) / 2) + d / 2 * log(nu * pi) +
         0.5 * log(det(S)),
       mean = rep(0, d), covariance = S * nu / (nu - 2), extra = sqrt(S[1, 1]) * abs_t)
}

# Eight schools (Rubin's coaching study): y_j ~ N(theta_j, sigma_j), theta_j ~ N(mu, tau),
# mu ~ N(0, 5^2), with log tau as a parameter. Non-centred: theta_j = mu + tau eta_j and
# eta_j ~ N(0, 1), tau half-Cauchy(0, 5); centred: the theta_j themselves, with
# log tau ~ N(1.5, 1) (under a half-Cauchy prior the centred density has no maximum: it
# grows without bound down the funnel's neck). The answers integrate the thetas (or etas)
# in closed form given mu and tau, then sum over a fine grid of (mu, log tau).
coverage_schools <- function(centred) {
  y <- c(28, 8, -3, 7, -1, 1, 18, 12)
  s <- c(15, 10, 16, 11, 9, 11, 10, 18)
  J <- length(y)
  log_prior_tau <- if (centred) function(l) dnorm(l, 1.5, 1, log = TRUE) else
    function(l) log(2 / (pi * 5)) + l - log1p(exp(2 * l) / 25)
  logpost <- if (centred) {
    function(x) {
      tau <- exp(x[2])
      th <- x[-(1:2)]
      dnorm(x[1], 0, 5, log = TRUE) + log_prior_tau(x[2]) +
        sum(dnorm(th, x[1], tau, log = TRUE)) + sum(dnorm(y, th, s, log = TRUE))
    }
  } else {
    function(x) {
      eta <- x[-(1:2)]
      dnorm(x[1], 0, 5, log = TRUE) + log_prior_tau(x[2]) + sum(dnorm(eta, log = TRUE)) +
        sum(dnorm(y, x[1] + exp(x[2]) * eta, s, log = TRUE))
    }
  }
  start <- c(mean(y), if (centred) -5 else 1, if (centred) rep(mean(y), J) else double(J))
  mode <- stats::optim(start, logpost, method = "BFGS",
                       control = list(fnscale = -1, reltol = 1e-15, maxit = 5000))$par
  mode <- stats::optim(mode, logpost, method = "BFGS",
                       control = list(fnscale = -1, reltol = 1e-15, maxit = 5000))$par
  names(mode) <- c("mu", "log_tau", sprintf(if (centred) "theta%d" else "eta%d", seq_len(J)))

  # Trapezoid sums on a fine grid: spectrally accurate for these smooth, fast-decaying
  # integrands. Per point: the weight and the conditional moments of all 10 coordinates.
  mus <- seq(-45, 60, length.out = 1401)
  lts <- seq(-16, 10, length.out = 1401)
  d <- 2 + J
  m1 <- double(d)
  m2 <- matrix(0, d, d)
  total <- 0
  etau <- 0
  for (lt in lts) {
    tau <- exp(lt)
    v <- s^2 + tau^2
    lw <- dnorm(mus, 0, 5, log = TRUE) + log_prior_tau(lt) +
      colSums(dnorm(matrix(y, J, length(mus)), matrix(mus, J, length(mus), byrow = TRUE),
                    sqrt(v), log = TRUE))
    w <- exp(lw)
    if (!any(w > 0)) next
    # Conditional mean (J x grid) and variance (J) of the thetas or etas.
    r <- matrix(y, J, length(mus)) - matrix(mus, J, length(mus), byrow = TRUE)
    if (centred) {
      prec <- 1 / tau^2 + 1 / s^2
      cm <- (matrix(mus, J, length(mus), byrow = TRUE) / tau^2 + y / s^2) / prec
      cv <- 1 / prec
    } else {
      cm <- tau * r / v
      cv <- s^2 / v
    }
    full <- rbind(mus, lt, cm)  # d x grid
    total <- total + sum(w)
    m1 <- m1 + full %*% w
    m2 <- m2 + (full * rep(w, each = d)) %*% t(full)
    diag(m2)[-(1:2)] <- diag(m2)[-(1:2)] + cv * sum(w)
    etau <- etau + tau * sum(w)
  }
  h <- diff(mus[1:2]) * diff(lts[1:2])
  mean <- as.vector(m1 / total)
  list(logpost = logpost, mode = mode, means = function(x) c(tau = exp(x[2])),
       log_constant = log(total * h), mean = mean,
       covariance = m2 / total - outer(mean, mean), extra = etau / total)
}

# A normal N(0, S) cut to a <= x1 <= b (a or b infinite for one cut), which makes its density
# jump to zero there. x1 is a truncated normal and the others given x1 are normal with a
# mean linear in x1, so every answer has a closed form; the extra mean is E[x1^2].
coverage_cut_normal <- function(S, a = -Inf, b = Inf) {
  d <- nrow(S)
  s1 <- sqrt(S[1, 1])
  lo <- a / s1
  hi <- b / s1
  mass <- stats::pnorm(hi) - stats::pnorm(lo)
  edge <- function(t) if (is.finite(t)) stats::dnorm(t) else 0
  times <- function(t) if (is.finite(t)) t * stats::dnorm(t) else 0
  m1 <- s1 * (edge(lo) - edge(hi)) / mass
  v1 <- S[1, 1] * (1 + (times(lo) - times(hi)) / mass - ((edge(lo) - edge(hi)) / mass)^2)
  beta <- S[, 1] / S[1, 1]
  covariance <- S - outer(S[, 1], S[, 1]) / S[1, 1] + outer(beta, beta) * v1
  Si <- solve(S)
  list(logpost = function(x) if (x[1] < a || x[1] > b) -Inf else -0.5 * sum(x * (Si %*% x)),
       mode = rep(0, d), means = function(x) c(x1_sq = x[1]^2),
       log_constant = d / 2 * log(2 * pi) + 0.5 * log(det(S)) + log(mass),
       mean = beta * m1, covariance = covariance, extra = v1 + m1^2)
}

coverage_posteriors <- function(reference = NULL) {
  list(
    # Control: a correlated normal, where every method ought to be honest.
    normal = local({
      m <- c(1, -2, 0.5, 3)
      S <- 0.5 * diag(4) + 0.5 * outer(1:4, 1:4, function(i, j) 0.6^abs(i - j))
      Si <- solve(S)
      list(logpost = function(x) { z <- x - m; -0.5 * sum(z * (Si %*% z)) }, mode = m,
           means = function(x) c(exp_x1 = exp(x[1] / 4), x1x2 = x[1] * x[2]),
           log_constant = 2 * log(2 * pi) + 0.5 * log(det(S)), mean = m, covariance = S,
           extra = c(exp(m[1] / 4 + S[1, 1] / 32), S[1, 2] + m[1] * m[2]))
    }),
    # Curved: x1 ~ N(0, s^2), x2 | x1 ~ N(b (x1^2 - s^2), 1), x3 ~ N(0, 1). The mode lies
    # at x2 = -b s^2, the mean at 0; x2's sd is 2.5 times its modal sd.
    banana = local({
      s <- 2
      b <- 0.4
      t <- 1 / 8
      list(logpost = function(x) -x[1]^2 / (2 * s^2) - (x[2] - b * (x[1]^2 - s^2))^2 / 2 -
             x[3]^2 / 2,
           mode = c(0, -b * s^2, 0), means = function(x) c(exp_x2 = exp(t * x[2])),
           log_constant = 1.5 * log(2 * pi) + log(s), mean = c(0, 0, 0),
           covariance = diag(c(s^2, 1 + 2 * b^2 * s^4, 1)),
           extra = exp(t^2 / 2 - t * b * s^2) / sqrt(1 - 2 * t * b * s^2))
    }),
    # Heavy-tailed: multivariate t with 3 and 5 degrees of freedom (under 3 the covariance
    # estimates have infinite variance).
    t3 = coverage_student(3, matrix(c(1, 0.3, 0, 0.3, 2, -0.4, 0, -0.4, 0.5), 3)),
    t5 = coverage_student(5, matrix(c(1, 0.3, 0, 0.3, 2, -0.4, 0, -0.4, 0.5), 3)),
    # Skewed: x = B z with z_i the log of a gamma variate (a heavy left tail), correlated.
    "log-gamma" = local({
      shape <- c(2, 3, 5)
      rate <- c(1, 2, 0.5)
      B <- diag(3)
      B[lower.tri(B)] <- 0.3
      Bi <- solve(B)
      list(logpost = function(x) { z <- Bi %*% x; sum(shape * z - rate * exp(z)) },
           mode = as.vector(B %*% log(shape / rate)), means = function(x) c(exp_x1 = exp(x[1])),
           log_constant = sum(lgamma(shape) - shape * log(rate)) + log(abs(det(B))),
           mean = as.vector(B %*% (digamma(shape) - log(rate))),
           covariance = B %*% diag(trigamma(shape)) %*% t(B), extra = shape[1] / rate[1])
    }),
    # Skewed the other way: x = A g with g_i standard Gumbel variates (an exponential
    # right tail, a doubly exponential left one).
    gumbel = local({
      A <- matrix(c(1, 0.6, 0, 1.5), 2)
      Ai <- solve(A)
      gamma <- -digamma(1)
      list(logpost = function(x) { g <- Ai %*% x; -sum(g + exp(-g)) }, mode = c(0, 0),
           means = function(x) c(exp_g1 = exp(-sum(Ai[1, ] * x))),
           log_constant = log(abs(det(A))), mean = as.vector(A %*% rep(gamma, 2)),
           covariance = A %*% t(A) * pi^2 / 6, extra = 1)
    }),
    # Bounded: p ~ Beta(2.5, 6) on (0, 1) (zero density outside), x2 | p ~ N(3 p, 0.3^2).
    beta = local({
      a <- 2.5
      b <- 6
      vp <- a * b / ((a + b)^2 * (a + b + 1))
      list(logpost = function(x) if (x[1] <= 0 || x[1] >= 1) -Inf else
             (a - 1) * log(x[1]) + (b - 1) * log1p(-x[1]) - (x[2] - 3 * x[1])^2 / 0.18,
           mode = c((a - 1) / (a + b - 2), 3 * (a - 1) / (a + b - 2)),
           means = function(x) c(log_p = log(x[1])),
           log_constant = lbeta(a, b) + 0.5 * log(2 * pi * 0.09),
           mean = c(a / (a + b), 3 * a / (a + b)),
           covariance = matrix(c(vp, 3 * vp, 3 * vp, 0.09 + 9 * vp), 2),
           extra = digamma(a) - digamma(a + b))
    }),
    # The same kind of Beta on the logit scale: smooth, unbounded, skewed.
    "beta-logit" = local({
      a <- 1.5
      b <- 6
      list(logpost = function(x) a * stats::plogis(x, log.p = TRUE) +
             b * stats::plogis(-x, log.p = TRUE),
           mode = log(a / b), means = function(x) c(p = stats::plogis(x)),
           log_constant = lbeta(a, b), mean = digamma(a) - digamma(b),
           covariance = matrix(trigamma(a) + trigamma(b)), extra = a / (a + b))
    }),
    # Truncated: x1 ~ N(0, 1) cut below at -1.5, x2 | x1 ~ N(x1 / 2, 1).
    truncated = local({
      cut <- -1.5
      tail <- stats::pnorm(-cut)
      m <- stats::dnorm(cut) / tail
      v <- 1 + cut * m - m^2
      list(logpost = function(x) if (x[1] < cut) -Inf else -x[1]^2 / 2 - (x[2] - x[1] / 2)^2 / 2,
           mode = c(0, 0), means = function(x) c(x1_sq = x[1]^2),
           log_constant = log(2 * pi * tail), mean = c(m, m / 2),
           covariance = matrix(c(v, v / 2, v / 2, 1 + v / 4), 2), extra = v + m^2)
    }),
    # Cut closer to the mode (half a modal sd, where the density is 88 % of its maximum),
    # correlated in 3 dimensions, so that the jump is oblique to the modal coordinates.
    "truncated-near" = coverage_cut_normal(matrix(c(1, 0.5, 0.2, 0.5, 1, 0.3, 0.2, 0.3, 1), 3),
                                           a = -0.5),
    # Cut on both sides of the mode.
    "truncated-both" = coverage_cut_normal(matrix(c(1, -0.4, -0.4, 2), 2), a = -1, b = 1.5),
    # Hierarchical with a funnel, 10 parameters each.
    "schools-nc" = coverage_schools(centred = FALSE),
    "schools-c" = coverage_schools(centred = TRUE),
    # Multimodal: 0.8 N(0, I) + 0.2 N((4, 2), 0.6^2 I); the mode is the major component's,
    # the minor one sits 4.5 sd away.
    mixture = local({
      mu <- c(4, 2)
      s2 <- 0.36
      lp <- function(x) {
        a <- log(0.8) - sum(x^2) / 2 - log(2 * pi)
        b <- log(0.2) - sum((x - mu)^2) / (2 * s2) - log(2 * pi * s2)
        max(a, b) + log1p(exp(-abs(a - b)))
      }
      mode <- stats::optim(c(0, 0), lp, method = "BFGS",
                           control = list(fnscale = -1, reltol = 1e-15))$par
      mean <- 0.2 * mu
      second <- 0.8 * diag(2) + 0.2 * (s2 * diag(2) + outer(mu, mu))
      list(logpost = lp, mode = mode, means = function(x) c(x1_sq = x[1]^2),
           log_constant = 0, mean = mean, covariance = second - outer(mean, mean),
           extra = 0.8 + 0.2 * (s2 + mu[1]^2))
    }),
    # Improper: a 1/|x2| tail (x1 standard normal); no estimate can be right.
    improper = list(logpost = function(x) -x[1]^2 / 2 - 0.5 * log1p(x[2]^2), mode = c(0, 0),
                    means = NULL, log_constant = NA_real_, mean = c(0, NA),
                    covariance = matrix(NA_real_, 2, 2), extra = numeric(0),
                    improper = TRUE),
    # Logistic regression on MASS::birthwt, flat prior, 7 parameters.
    birthwt = coverage_birthwt(reference)
  )
}

# low ~ age + lwt + smoke + (ptl > 0) + ht + ui; the extra mean is the probability of a low
# birth weight for a 25-year-old smoker of 120 pounds without the other risks.
coverage_birthwt_data <- function() {
  bw <- MASS::birthwt
  list(X = cbind(1, bw$age, bw$lwt, bw$smoke, as.numeric(bw$ptl > 0), bw$ht, bw$ui),
       y = bw$low, profile = c(1, 25, 120, 1, 0, 0, 0))
}

coverage_birthwt <- function(reference) {
  d <- coverage_birthwt_data()
  X <- d$X
  y <- d$y
  profile <- d$profile
  logpost <- function(b) {
    eta <- as.vector(X %*% b)
    sum(y * eta - pmax(eta, 0) - log1p(exp(-abs(eta))))
  }
  start <- stats::glm.fit(X, y, family = stats::binomial())$coefficients
  mode <- stats::optim(start, logpost, method = "BFGS",
                       control = list(fnscale = -1, reltol = 1e-15, parscale = abs(start),
                                      maxit = 2000))$par
  names(mode) <- c("intercept", "age", "lwt", "smoke", "ptl", "ht", "ui")
  answers <- list(log_constant = NA_real_, mean = rep(NA_real_, 7),
                  covariance = matrix(NA_real_, 7, 7), extra = NA_real_)
  if (!is.null(reference)) answers <- reference
  c(list(logpost = logpost, mode = mode,
         means = function(b) c(p_low = stats::plogis(sum(profile * b)))), answers)
}
