# Several methods on one posterior, side by side.
velquad_compare <- function(logpost, mode, ..., methods = NULL, maxvls = 10000L) {
  table <- velquad_methods()
  if (is.null(methods)) methods <- table$name
  # Methods still being built are left out rather than listed as failures; whether a method
  # is built is the method table's to say, whatever a failing run's message.
  built <- vapply(methods, function(m) {
    code <- tryCatch(method_code(m), error = function(e) NA_integer_)
    is.na(code) || table$available[match(code, table$code)]
  }, logical(1))
  methods <- methods[built]
  fits <- list()
  rows <- lapply(methods, function(m) {
    started <- proc.time()[["elapsed"]]
    # Each method's doubts go into the table rather than into a warning per method.
    fit <- tryCatch(suppressWarnings(velquad(logpost, mode, ..., method = m,
                                             maxvls = maxvls)),
                    error = function(e) e)
    fits[length(fits) + 1L] <<- list(if (inherits(fit, "error")) NULL else fit)
    time <- proc.time()[["elapsed"]] - started
    code <- tryCatch(method_code(m), error = function(e) NA_integer_)
    name <- if (code %in% .velquad_methods) names(.velquad_methods)[match(code, .velquad_methods)]
      else paste(m, collapse = " ")
    if (inherits(fit, "error"))
      return(data.frame(method = name, log_constant = NA_real_, log_constant_error = NA_real_,
                        max_mean_error = NA_real_, evaluations = NA_integer_, time = time,
                        status = NA_integer_, message = conditionMessage(fit)))
    sd <- sqrt(pmax(diag(fit$covariance), 0))
    data.frame(method = name, log_constant = fit$log_constant,
               # relative error of the constant = absolute error of its logarithm
               log_constant_error = fit$relative_error,
               max_mean_error = max(fit$mean_errors / ifelse(sd > 0, sd, 1)),
               evaluations = fit$evaluations, time = time, status = fit$status,
               message = "")
  })
  table <- do.call(rbind, rows)
  table$diagnostics <- vapply(fits, function(f)
    if (is.null(f)) "" else paste(f$diagnostics$reason[f$diagnostics$doubt], collapse = ","),
    "")
  table$disagrees <- disagreements(fits)
  rownames(table) <- NULL
  structure(table, class = c("velquad_compare", "data.frame"))
}

# Which methods disagree with most of the others beyond their errors: two results
# disagree when their log constants, or a mean of theirs (in posterior sds), are more than
# 3 joint errors apart. A method is flagged when it disagrees with more than half of the
# others that gave estimates (with only two, both are). NA for a method without estimates.
disagreements <- function(fits) {
  ok <- which(!vapply(fits, is.null, NA))
  ok <- ok[vapply(fits[ok], function(f) is.finite(f$log_constant), NA)]
  flag <- rep(NA, length(fits))
  flag[ok] <- FALSE
  if (length(ok) < 2L) return(flag)
  apart <- matrix(FALSE, length(ok), length(ok))
  for (i in seq_along(ok)) for (j in seq_along(ok)) if (i < j) {
    gaps <- check_gaps(fits[[ok[i]]], fits[[ok[j]]])
    apart[i, j] <- apart[j, i] <- any(gaps > .trust$check_sd, na.rm = TRUE)
  }
  flag[ok] <- rowSums(apart) > (length(ok) - 1L) / 2
  flag
}

# The log constant of each method with +/- 2 reported errors. The axis covers the
# estimates (and the error bars that fit within a little more than their spread), so that
# one enormous error cannot squeeze the rest into a dot: a longer bar is cut at the edge
# and marked by an arrow head. Methods that disagree with the rest are drawn in red.
plot.velquad_compare <- function(x, ...) {
  ok <- is.finite(x$log_constant)
  if (!any(ok)) stop("no method produced an estimate")
  y <- x$log_constant[ok]
  e <- 2 * x$log_constant_error[ok]
  e[!is.finite(e)] <- 0
  flagged <- if (is.null(x$disagrees)) rep(FALSE, sum(ok)) else x$disagrees[ok] %in% TRUE
  lim <- compare_limits(y, e)
  k <- seq_along(y)
  old <- graphics::par(mar = c(4, 12, 3, 1))
  on.exit(graphics::par(old))
  colour <- ifelse(flagged, "red", "black")
  graphics::plot(y, k, xlim = lim, ylim = c(0.5, length(y) + 0.5), yaxt = "n", pch = 19,
                 col = colour, ylab = "", xlab = "log normalising constant",
                 main = "velquad methods compared", ...)
  lo <- pmax(y - e, lim[1])
  hi <- pmin(y + e, lim[2])
  # An error bar too short to see has no direction to draw.
  bars <- e > 1e-3 * diff(lim)
  for (i in which(bars)) {
    cut_lo <- y[i] - e[i] < lim[1]
    cut_hi <- y[i] + e[i] > lim[2]
    # A flat end where the bar ends, an arrow head where the axis cuts it.
    for (end in list(c(lo[i], cut_lo), c(hi[i], cut_hi)))
      graphics::arrows(y[i], k[i], end[1], k[i], angle = if (end[2]) 25 else 90,
                       length = if (end[2]) 0.08 else 0.04, col = colour[i])
  }
  graphics::axis(2, at = k, labels = x$method[ok], las = 1, cex.axis = 0.8)
  notes <- c(if (any(bars & (y - e < lim[1] | y + e > lim[2]))) "error bar cut at the edge",
             if (any(flagged)) "disagrees with the other methods")
  if (length(notes))
    graphics::legend("topright", legend = notes, bty = "n", cex = 0.75,
                     text.col = c(if (length(notes) == 2L || !any(flagged)) "black",
                                  if (any(flagged)) "red"))
  invisible(x)
}

# The axis of the comparison: the range of the estimates, widened by the bars that reach
# less than the spread of the estimates beyond it, and never narrower than the smallest
# visible bar.
compare_limits <- function(y, e) {
  spread <- diff(range(y))
  room <- if (spread > 0) spread else max(min(e[e > 0], 1), abs(y[1]) * 1e-8, 1e-12)
  lo <- min(y - pmin(e, room))
  hi <- max(y + pmin(e, room))
  pad <- 0.04 * (hi - lo)
  c(lo - pad, hi + pad)
}
