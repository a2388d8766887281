# Independent R transcriptions of the built-in example log posteriors, written from their
# formulas, and the data the larger ones read (the CSV files the data generators write
# beside the C++ tables).

example_data <- function(name) {
  path <- system.file("extdata", "examples", paste0(name, ".csv"), package = "velquad")
  if (!nzchar(path)) path <- file.path("../../inst/extdata/examples", paste0(name, ".csv"))
  utils::read.csv(path)
}
single <- function(x) readBin(writeBin(as.double(x), raw(), size = 4), "double", size = 4,
                              n = length(x))
logis <- function(t) 1 / (1 + exp(-t))
# The lagged family's clip of exponents to [-40, 40].
cexp <- function(t) exp(pmin(pmax(t, -40), 40))

reference <- list(
  nrlpst = function(x) sum(dnorm(x, log = TRUE)),
  lglpst = function(x) sum(dlogis(x, log = TRUE)),
  exlpst = function(x) sum(-x - exp(-x)),
  pslpst = function(x) {
    z <- x / 2
    80 * (atan(z) - as.double(single(pi / 2))) - 2.5 * log(1 + z^2)
  },
  bxlpst = function(x) {
    t <- c(1, 2, 3, 4, 5, 7); y <- c(8.3, 10.3, 19.0, 16.0, 15.6, 19.8)
    A <- 60 * logis(x[1]); B <- 6 * logis(x[2])
    J <- log(A * B / ((1 + exp(x[2])) * (1 + exp(x[1]))))
    J - 3 * log(sum((y - A * (1 - exp(-B * t)))^2)) - 7.24085214731852
  },
  nllpst = function(x) {
    t <- 0:5; y <- c(4.11, 6.32, 8.21, 10.43, 14.29, 16.78)
    -sum(log(y / (exp(x[1]) + exp(x[2]) * t))^2) / (2 * exp(x[3])) + x[1] + x[2] - 3 * x[3]
  },
  fllpst = function(x) {
    t <- c(0, 0.4, 0.8, 1.6, 0, 1, 2, 4, 0, 1.5, 3, 5.9)
    y <- c(47.3, 87.0, 120.1, 130.4, 58.8, 111.9, 136.5, 132.0, 68.8, 138.1, 145.7, 143.0)
    -6.1 * log(10 + 0.5 * sum((y - x[1] - exp(-x[3] * t) * x[2])^2))
  },
  mtlpst = function(x) {
    temp <- rep(c(170, 190, 220, 150, 170, 190, 220), c(7, 5, 5, 10, 3, 5, 5))
    yield <- c(1764, 2772, 3444, 3542, 3780, 4860, 5196, 408, 408, 1344, 1344, 1440,
               408, 408, 504, 504, 504, rep(c(8064, 5448, 1680, 528), c(10, 3, 5, 5)))
    u <- 1000 / (temp + 273.2)
    sum(dnorm(log10(yield), x[1] + u * x[2], exp(x[3]), log = TRUE)) +
      40 * 0.5 * log(2 * pi) + x[3]
  },
  rdlpst = function(x) {
    xs <- c(21, 24, 25, 26, 28, 31, 33, 34, 35, 37, 43, 49, 51, 55,
            25, 29, 43, 44, 46, 46, 51, 55, 56, 58)
    n <- rep(1:0, c(14, 10))
    eta <- x[1] + x[2] * xs
    sum(ifelse(n == 1, plogis(eta, log.p = TRUE), plogis(-eta, log.p = TRUE)))
  },
  ctlpst = function(x) {
    counts <- matrix(c(43, 3, 16, 9, 16, 18, 6, 10, 11), 3, byrow = TRUE)
    p <- plogis(x[1]) / 2
    cat3 <- function(a, b) c(exp(a), 1, exp(b)) / (exp(a) + 1 + exp(b))
    q <- cat3(x[2], x[3]); s <- cat3(x[4], x[5]); r <- cat3(x[6], x[7]); t <- cat3(x[8], x[9])
    P <- p * outer(q, r) + (1 - p) * outer(s, t)
    log(p / (1 + exp(x[1]))) + sum(counts * log(P)) + sum(log(q * s * r * t))
  },
  hrlpst = function(x) {
    d <- example_data("hrlpst")
    a <- exp(x[1]); b <- exp(x[2]); c <- exp(x[3])
    E <- d$v + b * d$u  # v = 0 where the time is u
    # Lomax survival (gamma-mixed exponential) likelihood, with the density of b u.
    sum(d$n * (log(c) + c * log(a) - (c + 1) * log(a + E) + d$m * log(b)) +
          (1 - d$n) * (c * log(a) - c * log(a + E))) + x[1] + x[2] + x[3]
  },
  lblpst = function(x) {
    d <- example_data("lblpst")
    t <- single(d$D1) / 1000; v <- single(d$D2); y <- single(d$D3)
    w <- x[9] * t^2 + x[8]
    mu <- 100 * x[1] / (10 * x[2] + v) + x[3] * t + x[4] * t^2 + x[5] * t^3 +
      ifelse(v < 100 * abs(w), t * (x[7] * t^2 + x[6]) * exp(-v / w), 0)
    sum(dnorm(y, mu, exp(x[10]), log = TRUE)) + 53 * 0.5 * log(2 * pi) + x[10]
  },
  lmlpst = function(x) {
    y <- example_data("lmlpst")$y + c(rep(1.8, 5), rep(0, 40))
    z <- (y - rep(x[1:9], each = 5)) / exp(x[10])
    sum(log(2 / pi) - x[10] - 2 * log(1 + z^2))
  },
  phlpst = function(x) {
    d <- example_data("phlpst")
    alpha <- exp(x[1])
    eta <- x[2] + x[3] * d$z1 + x[4] * d$z2 + x[5] * d$z3
    event <- d$d == 0
    # Weibull: log hazard on events, minus the cumulative hazard everywhere.
    sum(log(alpha) + (alpha - 1) * log(d$T[event]) + eta[event]) -
      sum(d$T^alpha * exp(eta)) + x[1]
  },
  prlpst = function(x) {
    d <- example_data("prlpst")
    alpha <- exp(x[1])
    eta <- drop(x[2] + as.matrix(d[, paste0("w", 1:5)]) %*% x[3:7])
    z <- alpha * log(d$t) + eta
    event <- seq_len(65) <= 48
    sum(log(alpha) + (alpha - 1) * log(d$t[event]) + eta[event]) - sum(exp(z[z > -100])) +
      x[1]
  },
  tnlpst = function(x) {
    d <- example_data("tnlpst")
    eta <- x[1] * d$a + x[2] * d$c + x[3] * d$e + x[4] * d$a^2 / 100 + x[5] * d$b
    fl <- function(t) ifelse(t < -40, 2e-17, ifelse(t > 40, 1, plogis(t)))
    y <- d$y
    p <- ifelse(y == 0, fl(x[6] - eta),
                ifelse(y == 6, fl(eta - x[11]),
                       fl(x[pmin(6 + y, 11)] - eta) - fl(x[pmax(5 + y, 6)] - eta)))
    sum(log(pmax(p, 1e-15)))  # at or below 1e-15 an observation counts as 1e-15
  },
  bwlpst = function(x) {
    d <- MASS::birthwt
    X <- cbind(1, d$age, d$lwt, d$smoke, d$ptl > 0, d$ht, d$ui)
    eta <- drop(X %*% x)
    sum(ifelse(d$low == 1, plogis(eta, log.p = TRUE), plogis(-eta, log.p = TRUE)))
  },
  k3lpst = function(x) {
    e <- cexp(x)
    a <- e[1] / (1 + e[1] + e[2]); b <- e[2] / (1 + e[1] + e[2]); u <- e[3] / (1 + e[3])
    # The constants are the sums of the data's moments; G is their weight matrix.
    G <- matrix(c(0.5799304, 0.1507912, 0.1507912, 1.4176836), 2)
    g <- c(3.792372 * a - 2.757635, 1.474651 * a - 0.424716)
    h <- c(u - 1.034737 + 3.792372 * b, 1.474651 * b - 0.049935)
    M <- matrix(c(0.073946591778, 0.23746932393, 0.23746932393, 0.89754012354), 2)
    va <- c(a, a - 1); vb <- c(b - 1, b)
    Q1 <- sum(g * (G %*% g)) + sum(va * (M %*% va))
    Q2 <- sum(h * (G %*% h)) + sum(vb * (M %*% vb))
    C12 <- sum(g * (G %*% h)) + sum(va * (M %*% vb))
    lagged_prior(-4.5 * log(Q1 * Q2 - C12^2), a, b, u, 1)
  },
  k5lpst = function(x) {
    d <- lagged_data / 1000
    w <- lagged_weights(x[3:5])
    t <- 1:10
    e1 <- d[12 + t] - x[1] - w[1] * d[1 + t]
    e2 <- d[23 + t] - x[2] - w[2] * d[1 + t] - w[3] * d[22 + t]
    S <- crossprod(cbind(e1, e2))
    lagged_prior(-5 * log(det(S)), w[1], w[2], w[3], 1)
  },
  k8lpst = function(x) {
    d <- lagged_data[1:33] / 1000
    w <- lagged_weights(x[3:5])
    s1 <- cexp(x[6]); s2 <- cexp(x[8])
    t <- 1:10
    e1 <- (d[12 + t] - x[1] - w[1] * d[1 + t]) / s1
    e2 <- (d[23 + t] - x[2] - w[2] * d[1 + t] - w[3] * d[22 + t] - x[7] * e1) / s2
    lagged_prior(-0.5 * sum(e1^2 + e2^2), w[1], w[2], w[3], (s1 * s2)^12)
  },
  pglpst = function(x) {
    counts <- c(509, 2240, 2341, 623, 476, 1230, 1439, 921, 448, 512, 719, 673, 445, 341,
                310, 228, 168, 140, 114, 64, 22)
    mu <- cumsum(c(x[1] + 11, exp(x[c(4, 7, 10, 13)])))
    sigma <- exp(x[c(2, 5, 8, 11, 14)])
    v <- plogis(x[c(3, 6, 9, 12)])
    w <- c(v, 1) * cumprod(c(1, 1 - v))  # stick breaking
    G <- function(q) sum(w * pnorm((q - mu) / sigma))
    cdf <- vapply(9:30, G, 0)
    L <- sum(counts * log(diff(cdf))) - sum(counts) * log(cdf[22] - cdf[1])
    ls <- log(sigma)
    P <- sum(x[c(3, 6, 9, 12)]) + sum(c(2, 3, 3, 2) * x[c(4, 7, 10, 13)]) -
      0.5 * sum((0.5 + diff(log(w)))^2) - 0.5 * sum((diff(ls) + 0.2)^2) -
      sum(5:2 * log(1 + exp(x[c(3, 6, 9, 12)]))) -
      4 * log(mu[5] - mu[1]) - 2 * log(mu[3] - mu[1]) - 2 * log(mu[4] - mu[2]) -
      2 * log(mu[5] - mu[3])
    L + P
  }
)

lagged_data <- c(13895, 14377, 14843, 15307, 15360, 15951, 16680, 17237, 17547, 17788, 17699,
                 10706, 10940, 11250, 11089, 11023, 11474, 12023, 12443, 12548, 12802, 13096,
                 1024, 1078, 1123, 1052, 980, 1073, 1281, 1474, 1591, 1668, 1709,
                 2165, 2359, 2470, 3166, 3357, 3404, 3376, 3320, 3408)
# (w1, w2, u) of the lagged family from (A, B, C).
lagged_weights <- function(abc) {
  e <- cexp(abc)
  c(e[1:2] / (1 + e[1] + e[2]), e[3] / (1 + e[3]))
}
lagged_prior <- function(f0, w1, w2, u, divisor) {
  q <- (1 - w1 - w2)^11 * w1 * w2 * u * (1 - u) / divisor
  if (q > 1e-40) f0 + log(q) else f0 - 100
}
