# Posterior marginals: quantiles, credible intervals and marginal densities of the parameters
# and of derived quantities, with their errors (documented in man/velquad-marginals.Rd).
#
# The library integrates, beside the moments, the CDF of every variable on a grid of 32
# points fixed before the integration; everything here turns those into quantiles and
# densities (a monotone cubic interpolation of the CDF on the normal scale, and its
# derivative) and their errors (the CDF's error over the density: the delta method).

# The derived quantities: their number and names, from one evaluation at the mode, and the
# mean functions with the quantities appended (a function of a point, or of a block of points
# when vectorised), which the library evaluates in one call per point.
quantity_setup <- function(quantities, means, mode, vectorized, call, ...) {
  if (is.null(quantities)) return(NULL)
  force(means)  # the caller replaces its means by the combined function
  fail <- function(message) argument_error(message, call)
  if (!is.function(quantities)) fail("'quantities' must be a function or NULL")
  # Evaluated on a point without names too, so that names inherited from the parameters
  # (c(ld50 = -x[1] / x[2]) is named "ld50.a" at a named x) do not count.
  evaluate <- function(x) {
    r <- if (isTRUE(vectorized))
      quantities(matrix(x, 1L, dimnames = list(NULL, names(x))), ...) else quantities(x, ...)
    if (is.matrix(r)) stats::setNames(r[1L, ], colnames(r)) else r
  }
  at_mode <- evaluate(stats::setNames(as.double(mode), names(mode)))
  plain <- tryCatch(evaluate(unname(as.double(mode))), error = function(err) NULL)
  labels <- if (length(plain) == length(at_mode)) names(plain) else names(at_mode)
  if (!is.numeric(at_mode) || !length(at_mode))
    fail(sprintf("'quantities' must return a numeric vector, not %s", describe_value(at_mode)))
  count <- length(at_mode)
  most <- .velquad_limits$max_marginal_variables
  if (length(mode) + count > most)
    fail(sprintf(paste("marginals are computed for at most %d parameters and derived",
                       "quantities together, not %d + %d"), most, length(mode), count))
  if (is.null(labels)) labels <- character(count)
  missing <- is.na(labels) | !nzchar(labels)
  labels[missing] <- sprintf("q%d", seq_len(count))[missing]
  combined <- if (isTRUE(vectorized)) {
    function(x, ...) {
      q <- quantities(x, ...)
      q <- matrix(as.double(q), nrow(x))
      if (is.null(means)) q else cbind(means(x, ...), q)
    }
  } else {
    function(x, ...) c(if (!is.null(means)) means(x, ...), quantities(x, ...))
  }
  list(count = count, names = labels, means = combined)
}

# The marginals of the computation just run as the library gives them, or NULL.
library_marginals <- function(state) if (isTRUE(state$marginals)) .Call(C_marginals)

# The derived quantities' means and errors from those of the library, which integrates each
# standardised as 1 + (q - centre) / scale; u_mean is that mean.
quantity_means <- function(raw, n, u_mean, u_error) {
  v <- n + seq_along(u_mean)
  list(mean = raw$centre[v] + raw$scale[v] * (u_mean - 1), error = raw$scale[v] * u_error,
       sd = raw$scale[v] * sqrt(pmax(raw$second - u_mean^2, 0)))
}

# The marginals in the parameters' own coordinates, from those of the library.
read_marginals <- function(state, raw, quantity_sd) {
  n <- state$n
  labels <- c(if (is.null(state$labels)) paste0("x", seq_len(n)) else state$labels,
              state$quantity_names)
  if (!is.null(state$centre)) {
    for (i in seq_len(n)) {
      raw$grid[, i] <- state$centre[i] + state$scale[i] * raw$grid[, i]
      raw$width[i] <- state$scale[i] * raw$width[i]
    }
  }
  colnames(raw$grid) <- colnames(raw$cdf) <- colnames(raw$cdf_error) <- labels
  # An error is never below those of its neighbours two grid points either side, measured
  # against the spread sqrt(F (1 - F)) that a sampled CDF's error follows: the estimates
  # there come from the same points, and the few random shifts of a lattice rule can agree
  # by chance at a few grid points (an indicator's count changes little from shift to
  # shift). For the same reason a sampled CDF's error is at least a quarter of its typical
  # one.
  envelope <- function(e, f, sampled) {
    g <- length(e)
    # Floored: at the grid's ends, where F is 0 or 1, an error is no longer a sampled
    # fraction's but the constant's, whose size it must not spread.
    w <- sqrt(pmax(f * (1 - f), 0) + 1e-4)
    r <- e / w
    near <- vapply(seq_len(g), function(k) max(r[max(1L, k - 2L):min(g, k + 2L)]), 0)
    if (sampled) near <- pmax(near, stats::median(r[f > 1e-3 & f < 1 - 1e-3]) / 4, na.rm = TRUE)
    near * w
  }
  raw$cdf_monotone <- raw$density <- raw$density_error <- raw$cdf
  for (v in seq_along(labels)) {
    # Monotone and within [0, 1]: a rule's negative weights, or its noise, can move a value
    # against its neighbours by about its error.
    f <- raw$cdf[, v]
    if (all(is.finite(f))) f <- pmin(pmax(stats::isoreg(seq_along(f), f)$yf, 0), 1)
    raw$cdf_monotone[, v] <- f
    e <- envelope(raw$cdf_error[, v], f, raw$form == "step")
    if (raw$form == "smooth") {
      # The smooth kernel's bias, taken as that of a normal CDF with the local slope of
      # z = qnorm(F): removed, and kept as error for the marginals that are not normal.
      bias <- smooth_correction(raw$grid[, v], f, raw$width[v])
      f <- pmin(pmax(f + bias$correction, 0), 1)
      raw$cdf_monotone[, v] <- f
      e <- e + bias$error
    }
    d <- cdf_derivative(raw$grid[, v], f, e)
    raw$cdf_error[, v] <- e
    raw$density[, v] <- d$density
    raw$density_error[, v] <- d$error
  }
  raw$quantity_sd <- stats::setNames(quantity_sd, state$quantity_names)
  raw$second <- raw$second_error <- raw$centre <- raw$scale <- NULL
  raw$names <- labels
  raw
}

# What the smooth kernel of width h takes from the CDF F on the grid t: its bias is
# h^6 / 48 F^(6) + h^8 / 128 F^(8) + ..., and for F = pnorm(a + b t) that is
# -(h^6 / 48 b^6 He5(z) + h^8 / 128 b^8 He7(z)) dnorm(z), with z = qnorm(F) and b the slope of
# z at t.
smooth_correction <- function(t, cdf, h) {
  correction <- size <- rep(0, length(t))
  s <- cdf_interpolant(t, cdf)
  if (is.null(s)) return(list(correction = correction, error = size))
  z <- stats::qnorm(cdf)
  ok <- is.finite(z) & z >= s$z[1L] & z <= s$z[length(s$z)]
  b <- 1 / s$inverse(z[ok], deriv = 1L)
  x <- z[ok]
  he5 <- x^5 - 10 * x^3 + 15 * x
  he7 <- x^7 - 21 * x^5 + 105 * x^3 - 105 * x
  correction[ok] <- (h^6 / 48 * b^6 * he5 + h^8 / 128 * b^8 * he7) * stats::dnorm(x)
  # A marginal that is not normal has a sixth derivative of about that size, though not
  # with its zeros: sqrt(He5^2 + 5!) has the size of He5 and none of its zeros.
  size[ok] <- h^6 / 48 * b^6 * sqrt(he5^2 + 120) * stats::dnorm(x)
  correction[!is.finite(correction)] <- 0
  size[!is.finite(size)] <- 0
  list(correction = correction, error = size)
}

# The CDF's interpolant on the grid: t as a monotone cubic in z = qnorm(F), where it is a
# straight line for a normal marginal and nearly one for most. NULL with too few points
# strictly inside (0, 1).
cdf_interpolant <- function(t, cdf) {
  inside <- which(cdf > 1e-14 & cdf < 1 - 1e-14)
  inside <- inside[c(TRUE, diff(cdf[inside]) > 0)]
  if (length(inside) < 2L) return(NULL)
  z <- stats::qnorm(cdf[inside])
  list(z = z, inverse = stats::splinefun(z, t[inside], method = "monoH.FC"),
       fourth = if (length(z) > 3L) stats::splinefun(z, t[inside], method = "fmm"))
}

# The density on the grid as the derivative of the CDF's interpolant, and its error from the
# CDF's errors e (that of a central difference of independent values, which the positive
# correlation of neighbouring CDF values only makes smaller) and the interpolation's.
cdf_derivative <- function(t, cdf, e) {
  g <- length(t)
  density <- interpolation <- rep(0, g)
  s <- cdf_interpolant(t, cdf)
  if (!is.null(s)) {
    z <- stats::qnorm(cdf)
    ok <- is.finite(z) & z >= s$z[1L] & z <= s$z[length(s$z)]
    density[ok] <- stats::dnorm(z[ok]) / s$inverse(z[ok], deriv = 1L)
    if (!is.null(s$fourth)) {
      # The cubic spline's derivative converges an order faster where it rises.
      slope <- s$fourth(z[ok], deriv = 1L)
      finer <- ifelse(slope > 0, stats::dnorm(z[ok]) / slope, density[ok])
      interpolation[ok] <- abs(finer - density[ok])
      density[ok] <- finer
    }
  }
  lo <- pmax(seq_len(g) - 1L, 1L)
  hi <- pmin(seq_len(g) + 1L, g)
  list(density = density, error = sqrt(e[lo]^2 + e[hi]^2) / (t[hi] - t[lo]) + interpolation)
}

# The quantiles of variable v at probs, with their errors; NA where the probability lies
# beyond the mass the grid covers. The error is that of the CDF there over the density (the
# delta method), and the interpolation's.
variable_quantiles <- function(m, v, probs) {
  t <- m$grid[, v]
  value <- error <- rep(NA_real_, length(probs))
  s <- cdf_interpolant(t, m$cdf_monotone[, v])
  if (is.null(s)) return(list(value = value, error = error))
  for (j in seq_along(probs)) {
    zp <- stats::qnorm(probs[j])
    if (!is.finite(zp) || zp < s$z[1L] || zp > s$z[length(s$z)]) next
    q <- s$inverse(zp)
    density <- stats::dnorm(zp) / s$inverse(zp, deriv = 1L)
    value[j] <- q
    # The interpolation's own error: the monotone cubic against the cubic spline, which
    # converges an order faster where the CDF is smooth.
    interpolation <- if (is.null(s$fourth)) 0 else abs(s$fourth(zp) - q)
    error[j] <- stats::approx(t, m$cdf_error[, v], q)$y / density + interpolation
  }
  list(value = value, error = error)
}

probability_labels <- function(probs)
  paste0(formatC(100 * probs, format = "fg", width = 1, digits = max(2L, getOption("digits"))),
         "%")

no_marginals <- function(what)
  stop(paste0(what, ": this result has no marginals. They are computed in the integration ",
              "itself: run velquad() again with marginals = TRUE (or with 'quantities'), ",
              "for example update(fit, marginals = TRUE)"), call. = FALSE)

# Quantiles of every parameter and derived quantity: a matrix with one row per variable, and
# the errors as the attribute "errors", a matrix of the same shape.
quantile.velquad <- function(x, probs = c(0.025, 0.5, 0.975), ...) {
  m <- x$marginals
  if (is.null(m)) no_marginals("quantile()")
  if (!is.numeric(probs) || !length(probs) || any(is.na(probs)) || any(probs < 0 | probs > 1))
    stop("'probs' must be probabilities between 0 and 1", call. = FALSE)
  labels <- probability_labels(probs)
  value <- error <- matrix(NA_real_, length(m$names), length(probs),
                           dimnames = list(m$names, labels))
  for (v in seq_along(m$names)) {
    r <- variable_quantiles(m, v, probs)
    value[v, ] <- r$value
    error[v, ] <- r$error
  }
  if (anyNA(value))
    warning(paste("some quantiles lie beyond the grid of the marginals (the tail mass there is",
                  "too large): they are NA; a heavier-tailed transformation widens the grid"),
            call. = FALSE)
  structure(value, errors = error, class = c("velquad_quantiles", "matrix"))
}

print.velquad_quantiles <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  errors <- attr(x, "errors")
  value <- unclass(x)
  attr(value, "errors") <- NULL
  # Each variable's quantiles on their own scale: a median of 1e-16 next to 2 is 0.
  for (i in seq_len(nrow(value)))
    if (any(is.finite(value[i, ]))) value[i, ] <- zapsmall(value[i, ], digits = digits + 3L)
  shown <- matrix(paste0(format(value, digits = digits), " (", format(errors, digits = 2), ")"),
                  nrow(value), dimnames = dimnames(value))
  cat("posterior quantiles (integration error):\n")
  print(shown, quote = FALSE, right = TRUE)
  invisible(x)
}

# The index of a variable given by name or number among the parameters and quantities.
variable_index <- function(m, which) {
  if (is.character(which) && length(which) == 1L) {
    v <- match(which, m$names)
    if (is.na(v))
      stop(sprintf("no parameter or derived quantity named \"%s\"; the result has %s", which,
                   paste(dQuote(m$names, FALSE), collapse = ", ")), call. = FALSE)
    return(v)
  }
  if (!is.numeric(which) || length(which) != 1L || is.na(which) || which != round(which) ||
      which < 1 || which > length(m$names))
    stop(sprintf("'which' must be a name or a number from 1 to %d", length(m$names)),
         call. = FALSE)
  as.integer(which)
}

# The marginal posterior of one parameter or derived quantity on its grid.
marginal <- function(fit, which, ...) UseMethod("marginal")

marginal.velquad <- function(fit, which, ...) {
  m <- fit$marginals
  if (is.null(m)) no_marginals("marginal()")
  if (missing(which)) stop("give 'which', a parameter's or derived quantity's name or number",
                           call. = FALSE)
  v <- variable_index(m, which)
  structure(data.frame(x = m$grid[, v], density = m$density[, v],
                       density_error = m$density_error[, v], cdf = m$cdf_monotone[, v],
                       cdf_error = m$cdf_error[, v]),
            variable = m$names[v], form = m$form)
}

# One panel per variable: the marginal density with a band of two errors either side, the
# median and the 95% interval.
plot_marginals <- function(x, ...) {
  m <- x$marginals
  if (is.null(m)) no_marginals("plot(fit, which = \"marginals\")")
  k <- length(m$names)
  old <- graphics::par(mfrow = grDevices::n2mfrow(k), mar = c(4, 3, 2, 1))
  on.exit(graphics::par(old))
  q <- suppressWarnings(quantile(x, c(0.025, 0.5, 0.975)))
  for (v in seq_len(k)) {
    d <- marginal(x, v)
    # The grid's far ends carry no mass worth a picture.
    keep <- d$cdf > 5e-4 & d$cdf < 1 - 5e-4
    keep <- seq(max(1L, min(which(keep)) - 1L), min(nrow(d), max(which(keep)) + 1L))
    d <- d[keep, ]
    lower <- pmax(d$density - 2 * d$density_error, 0)
    upper <- d$density + 2 * d$density_error
    graphics::plot(range(d$x), c(0, max(upper, na.rm = TRUE)), type = "n", xlab = m$names[v],
                   ylab = "", main = m$names[v], ...)
    graphics::polygon(c(d$x, rev(d$x)), c(lower, rev(upper)), col = "grey85", border = NA)
    smooth <- stats::spline(d$x, pmax(d$density, 0), n = 200L)
    graphics::lines(smooth$x, pmax(smooth$y, 0), lwd = 2)
    graphics::abline(v = q[v, ], lty = c(2, 1, 2), col = "red")
  }
}

# The components the library integrates beside the moments for a computation's marginals:
# the CDF of each parameter and derived quantity on its grid, and a second moment of each
# derived quantity.
marginal_components <- function(state) {
  if (!isTRUE(state$marginals)) return(0L)
  (state$n + state$quantities) * .velquad_limits$marginal_grid + state$quantities
}
