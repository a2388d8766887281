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
  rows <- lapply(methods, function(m) {
    started <- proc.time()[["elapsed"]]
    fit <- tryCatch(velquad(logpost, mode, ..., method = m, maxvls = maxvls),
                    error = function(e) e)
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
  rownames(table) <- NULL
  structure(table, class = c("velquad_compare", "data.frame"))
}

# The log constant of each method with +/- 2 reported errors.
plot.velquad_compare <- function(x, ...) {
  ok <- is.finite(x$log_constant)
  if (!any(ok)) stop("no method produced an estimate")
  y <- x$log_constant[ok]
  e <- 2 * x$log_constant_error[ok]
  e[!is.finite(e)] <- 0
  k <- seq_along(y)
  old <- graphics::par(mar = c(4, 12, 3, 1))
  on.exit(graphics::par(old))
  graphics::plot(y, k, xlim = range(y - e, y + e), yaxt = "n", pch = 19, ylab = "",
                 xlab = "log normalising constant", main = "velquad methods compared", ...)
  # An error bar too short to see has no direction to draw.
  bars <- e > 1e-3 * max(diff(range(y - e, y + e)), 1e-300)
  graphics::arrows(y[bars] - e[bars], k[bars], y[bars] + e[bars], k[bars], angle = 90,
                   code = 3, length = 0.04)
  graphics::axis(2, at = k, labels = x$method[ok], las = 1, cex.axis = 0.8)
  invisible(x)
}
