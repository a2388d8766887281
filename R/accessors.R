# Accessors and plots of a velquad result, named as R users know them from stats and
# bridgesampling.

coef.velquad <- function(object, ...) object$means

vcov.velquad <- function(object, ...) object$covariance

# The log normalising constant (log marginal likelihood).
logml <- function(x, ...) UseMethod("logml")

logml.velquad <- function(x, ...) x$log_constant

# The marginal densities (when the result has them), the posterior means with their spread
# and their integration errors, and the posterior correlations as an image.
plot.velquad <- function(x, which = if (is.null(x$marginals)) "means" else "marginals", ...) {
  which <- match.arg(which, c("marginals", "means", "correlation"), several.ok = TRUE)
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
  if ("correlation" %in% which) plot_correlation(x)
  invisible(x)
}

plot_means <- function(x, ...) {
  n <- length(x$means)
  sd <- sqrt(pmax(diag(x$covariance), 0))
  # Each parameter on its own scale: the mean at 0, one posterior sd on either side.
  err <- x$mean_errors / ifelse(sd > 0, sd, 1)
  graphics::plot(seq_len(n), rep(0, n), ylim = c(-1.2, 1.2), xlim = c(0.5, n + 0.5),
                 xaxt = "n", xlab = "", ylab = "posterior sd units", pch = 19,
                 main = "posterior means", ...)
  graphics::axis(1, at = seq_len(n), labels = names(x$means))
  graphics::segments(seq_len(n), -1, seq_len(n), 1, col = "grey60", lwd = 3)
  bars <- which(err > 1e-3)  # an error bar too short to see has no direction to draw
  graphics::arrows(bars, -2 * err[bars], bars, 2 * err[bars], angle = 90, code = 3,
                   length = 0.05, col = "red")
  graphics::text(seq_len(n), 1.1, format(x$means, digits = 3), cex = 0.8)
  graphics::legend("bottomright", bty = "n", cex = 0.8, col = c("grey60", "red"),
                   lwd = c(3, 1), legend = c("+/- 1 posterior sd", "+/- 2 integration errors"))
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
