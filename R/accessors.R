# Accessors and plots of a velquad result, named as R users know them from stats and
# bridgesampling.

coef.velquad <- function(object, ...) object$means

vcov.velquad <- function(object, ...) object$covariance

# The log normalising constant (log marginal likelihood).
logml <- function(x, ...) UseMethod("logml")

logml.velquad <- function(x, ...) x$log_constant

# The marginal densities (when the result has them), the posterior means with their posterior
# intervals, the integration errors apart (on a scale of their own, so that both can be
# read), and the posterior correlations as an image.
plot.velquad <- function(x, which = if (is.null(x$marginals)) c("means", "errors") else
                           "marginals", ...) {
  which <- match.arg(which, c("marginals", "means", "errors", "correlation"), several.ok = TRUE)
  if (is.na(x$log_constant)) stop("the result has no estimates to plot")
  if ("marginals" %in% which) {
    if (length(which) > 1L) stop("plot 'marginals' on their own: they take the whole page")
    plot_marginals(x, ...)
    return(invisible(x))
  }
  if (length(which) > 1L) {
    old <- graphics::par(mfrow = c(1L, length(which)))
    on.exit(graphics::par(old))
  }
  if ("means" %in% which) plot_means(x, ...)
  if ("errors" %in% which) plot_errors(x)
  if ("correlation" %in% which) plot_correlation(x)
  invisible(x)
}

# Each mean with its interval of +/- 2 posterior sds, one row per parameter. On a common
# axis when the parameters' scales are alike; otherwise each row in its own sd units,
# with the mean and the interval written beside it.
plot_means <- function(x, ...) {
  n <- length(x$means)
  m <- x$means
  sd <- sqrt(pmax(diag(x$covariance), 0))
  rows <- rev(seq_len(n))
  common <- all(sd > 0) && max(sd) / min(sd) <= 20
  centre <- if (common) m else rep(0, n)
  half <- if (common) 2 * sd else rep(2, n)
  old <- graphics::par(mar = c(4, 8, 3, 1))
  on.exit(graphics::par(old))
  graphics::plot(centre, rows, xlim = range(centre - half, centre + half), ylim = c(0.5, n + 0.5),
                 yaxt = "n", ylab = "", pch = 19,
                 xlab = if (common) "posterior mean, +/- 2 sd" else
                   "posterior sds from the mean (+/- 2 sd)",
                 main = "posterior means", ...)
  graphics::segments(centre - half, rows, centre + half, rows, lwd = 2, col = "grey40")
  graphics::axis(2, at = rows, labels = names(m), las = 1, cex.axis = 0.8)
  if (!common)
    graphics::text(0, rows + 0.3, sprintf("%s  (%s, %s)", format(m, digits = 3),
                                          format(m - 2 * sd, digits = 3),
                                          format(m + 2 * sd, digits = 3)), cex = 0.7)
}

# The integration errors on a log axis: the relative error of the constant and the error
# of each mean in units of its posterior sd.
plot_errors <- function(x) {
  sd <- sqrt(pmax(diag(x$covariance), 0))
  err <- c(`log constant` = x$relative_error, x$mean_errors / ifelse(sd > 0, sd, 1))
  shown <- pmax(err, 1e-17)  # an exact zero still gets its place on a log axis
  rows <- rev(seq_along(err))
  old <- graphics::par(mar = c(4, 8, 3, 1))
  on.exit(graphics::par(old))
  graphics::plot(shown, rows, log = "x", yaxt = "n", ylab = "", pch = 19,
                 xlim = range(shown, shown * 10, shown / 10), ylim = c(0.5, length(err) + 0.5),
                 xlab = "integration error (relative; means in posterior sds)",
                 main = "integration errors", col = ifelse(err > 0, "black", "grey60"))
  graphics::segments(min(shown) / 10, rows, shown, rows, col = "grey70")
  graphics::axis(2, at = rows, labels = names(err), las = 1, cex.axis = 0.8)
}

plot_correlation <- function(x) {
  s <- sqrt(pmax(diag(x$covariance), 0))
  r <- x$covariance / outer(s, s)
  n <- nrow(r)
  graphics::image(seq_len(n), seq_len(n), r[, n:1, drop = FALSE], zlim = c(-1, 1),
                  col = grDevices::hcl.colors(21, "Blue-Red 3"), axes = FALSE, xlab = "",
                  ylab = "", main = "posterior correlation")
  graphics::axis(1, at = seq_len(n), labels = rownames(r))
  graphics::axis(2, at = seq_len(n), labels = rev(rownames(r)), las = 1)
  graphics::text(rep(seq_len(n), n), rep(n:1, each = n), format(t(r), digits = 2), cex = 0.8)
}
