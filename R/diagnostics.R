# Diagnostics of a result: the signs that its reported errors may not hold, each with its
# reason, in words, and what to try. They come from the weights of the sampling methods
# (their effective sample size and the Pareto shape of their largest weights), from the shape
# of the posterior against the normal approximation at the mode that every transformation is
# built on, and from the optional cross-check by a second method.

# Where each sign starts, chosen on bench/coverage.R: a sign fires where the errors failed
# and stays quiet where they held.
.trust <- list(
  # Weights: a generalised Pareto shape k above 0.5 means an infinite variance, so that the
  # error estimate (a standard error) may be far too small; above 0.7 it is unreliable, from
  # 1 on the mean itself may not exist. The second moments' weights (the covariance's) from
  # 0.6: between 0.5 and 0.6 the covariance errors still held in the study. The stochastic
  # radial-spherical rules average each randomly rotated rule's points, which keeps their
  # errors holding on weights that look heavier: for them from 0.8 and 0.9. The lattice
  # rules' errors, widened for their few shifts, held up to 0.65 (the second moments' to
  # 0.75 over the box); through the radial map the second moments' weights look heavy even
  # where the covariance errors hold (k of 1.5 on a one-dimensional skewed posterior), and
  # those of the constant tell. Judged only on samples of at least min_samples weights: on
  # fewer the fit to their largest weights is too noisy (its sd is about
  # (1 + k) / sqrt(3 sqrt(S)), 0.1 at S = 1000).
  pareto = c(default = 0.5, "1" = 0.65, "32" = 0.8, "35" = 0.65),
  pareto_second = c(default = 0.6, "1" = 0.75, "32" = 0.9, "35" = Inf),
  pareto_unreliable = 0.7, pareto_no_mean = 1, min_samples = 1000,
  # Fewer effective samples than this fraction of the weights, or than ess_least.
  ess_fraction = 0.02, ess_least = 50,
  # Shape: the posterior mean this many modal sds (in the modal metric) from the mode, the
  # posterior variance along some direction this many times the modal one (or this many
  # times smaller), or the log constant this far from its Laplace approximation; for the
  # deterministic rules, whose errors cannot see a wrong shape, and with wider limits for
  # the mixed spherical-radial method, whose sampled tails are too few to judge by their
  # weights. The sampling methods are judged by their weights instead, which show a wrong
  # shape where it matters (on a Student t posterior the variance is several times the
  # modal one, yet Monte Carlo's errors hold).
  mean_far = c(rules = 2.5, mixed = 5), wide = c(rules = 5, mixed = 15),
  laplace_far = c(rules = 1, mixed = Inf),
  # A delta scale factor above this stretches a tail far beyond the modal normal.
  delta_far = 2,
  # The cross-check disagrees beyond this many joint standard errors.
  check_sd = 3
)

# Codes of the sampling methods, whose estimates are averages of weighted points.
.sampling_methods <- c(0L, 1L, 32L, 34L, 35L)

# Rows of the diagnostics: doubt is FALSE for a finding that leaves the errors standing (a
# note).
# Every result makes several, mostly empty, so they are built directly: data.frame() and
# rbind() would cost more than the rest of the front end's work on a result.
diagnostic_rows <- function(reason = character(0), message = character(0),
                            suggestion = character(0), doubt = TRUE) {
  n <- length(reason)
  structure(list(reason = unname(reason), message = unname(message),
                 suggestion = unname(suggestion), doubt = rep(doubt, length.out = n)),
            row.names = .set_row_names(n), class = "data.frame")
}

# The rows of several diagnostics one after another, as rbind() of them would give them
# (with row names 1, 2, ...).
bind_diagnostics <- function(...) {
  parts <- list(...)
  columns <- c(reason = "reason", message = "message", suggestion = "suggestion",
               doubt = "doubt")
  out <- lapply(columns, function(column) unlist(lapply(parts, `[[`, column), use.names = FALSE))
  structure(out, row.names = .set_row_names(length(out$reason)), class = "data.frame")
}

# The library's view of the computation just run: the set-up's transformation codes and
# delta scale factors, and the weights the sampling methods averaged (with the Pareto
# shape of the second moments' weights, the weights of the covariance).
library_diagnostics <- function(n) {
  d <- .Call(C_diagnostics, as.integer(n))
  w <- d$weights
  d$weights <- if (w[1L] > 0)
    c(samples = w[1L], ess = w[2L], pareto_k = w[3L], largest = w[4L],
      pareto_k_second = d$second_weights[3L]) else NULL
  d$second_weights <- NULL
  d
}

# The signs on the weights of a sampling method.
weight_diagnostics <- function(w, code, transform) {
  if (is.null(w) || w[["samples"]] < .trust$min_samples) return(diagnostic_rows())
  heavier <- heavier_transform(code, transform)
  limit <- per_method(.trust$pareto, code)
  limit_second <- per_method(.trust$pareto_second, code)
  k <- w[["pareto_k"]]
  rows <- diagnostic_rows()
  if (!is.na(k) && k >= .trust$pareto_no_mean) {
    rows <- diagnostic_rows(
      "weights-no-mean",
      sprintf(paste("the largest sample weights have a tail so heavy (Pareto k = %.2f) that",
                    "the estimates may not converge: the posterior may be improper, have",
                    "mass far from the mode (another mode), or tails far heavier than the",
                    "transformation's"), k),
      paste("check that the posterior is proper (a tail like 1/|x| has no finite mass) and",
            "has one mode (velquad_compare() shows whether the methods agree); if so,",
            heavier))
  } else if (!is.na(k) && k > limit) {
    rows <- diagnostic_rows(
      "weights-heavy",
      if (k > .trust$pareto_unreliable)
        sprintf(paste("the largest sample weights have a heavy tail (Pareto k = %.2f > %.1f):",
                      "the error estimates are unreliable and may be far too small"), k,
                .trust$pareto_unreliable) else
        sprintf(paste("the sample weights seem to have an infinite variance (Pareto k =",
                      "%.2f > %.1f): the error estimates may be too small"), k, limit),
      heavier)
  }
  k2 <- w[["pareto_k_second"]]
  if (!nrow(rows) && !is.na(k2) && k2 > limit_second)
    rows <- diagnostic_rows(
      "covariance-heavy",
      sprintf(paste("the weights of the second moments have a heavy tail (Pareto k = %.2f >",
                    "%.1f): the posterior covariance and its errors may not hold (tails like",
                    "a Student t of 4 or fewer degrees of freedom leave no finite fourth",
                    "moment)"), k2, limit_second),
      heavier)
  ess <- w[["ess"]]
  if (is.finite(ess) && ess < max(.trust$ess_least, .trust$ess_fraction * w[["samples"]]))
    rows <- bind_diagnostics(rows, diagnostic_rows(
      "weights-few",
      sprintf(paste("a few points carry the estimate: an effective sample size of %.0f from",
                    "%.0f weighted points (the largest weight is %.0f%% of the total)"),
              ess, w[["samples"]], 100 * w[["largest"]]),
      paste(heavier, "or a reparametrisation that makes the posterior closer to normal")))
  rows
}

# A threshold of .trust that may be set per method code, else its default.
per_method <- function(limits, code) {
  key <- as.character(code)
  if (key %in% names(limits)) limits[[key]] else limits[["default"]]
}

heavier_transform <- function(code, transform) {
  if (code <= 19L && !(transform >= 1L && transform <= 3L))
    return(paste("a heavier-tailed transformation (transform = 3, Student t tails with 3",
                 "degrees of freedom)"))
  if (code <= 19L) return("a heavier-tailed transformation (transform = 1 or 2)")
  "method = \"monte-carlo\" with transform = 3, or \"mixed-spherical-radial\""
}

# The shape of the posterior against the normal approximation at the mode: where they are
# far apart, the transformations (and every method's rules) are built on the wrong shape.
# signs: the named signs of shape_signs().
shape_diagnostics <- function(signs, code) {
  rows <- diagnostic_rows()
  if (is.null(signs)) return(rows)
  family <- if (code %in% .sampling_methods) "sampling" else if (code == 20L) "mixed" else
    "rules"
  try <- paste("a reparametrisation that makes the posterior closer to normal (logs of scales,",
               "logits of probabilities, a non-centred hierarchical model), or",
               "method = \"monte-carlo\" with transform = 3 and a larger budget")
  if (!signs[["positive_definite"]]) {
    # Within its errors the covariance may still be positive definite: then the errors
    # say how far off it is, and it is a note (and its smallest variance ratio no sign).
    within <- signs[["narrowest"]] >= -3 * signs[["covariance_error"]]
    rows <- diagnostic_rows(
      "covariance-not-pd",
      paste("the estimated posterior covariance is not positive definite:",
            if (within) "it is within its errors of one that is" else
              "the estimates have not converged"),
      paste("a larger budget or another method;", try), doubt = !within)
    if (!within) return(rows)
  }
  if (family == "sampling") return(rows)
  far <- .trust$mean_far[[family]]
  wide <- .trust$wide[[family]]
  if (signs[["mean_distance"]] > far)
    rows <- bind_diagnostics(rows, diagnostic_rows(
      "mean-far",
      sprintf(paste("the posterior mean lies %.1f modal standard deviations from the mode:",
                    "the posterior is far from the normal shape at its mode"),
              signs[["mean_distance"]]),
      try))
  narrow <- signs[["positive_definite"]] && signs[["narrowest"]] < 1 / wide
  if (signs[["widest"]] > wide || narrow)
    rows <- bind_diagnostics(rows, diagnostic_rows(
      "shape-wide",
      sprintf(paste("the posterior variance is %.1f times the modal one along some",
                    "direction%s: heavy tails, a curved posterior, or a mode far from the mass"),
              if (signs[["widest"]] > wide) signs[["widest"]] else signs[["narrowest"]],
              if (signs[["widest"]] > wide) "" else " (much narrower)"),
      try))
  if (abs(signs[["laplace_gap"]]) > .trust$laplace_far[[family]])
    rows <- bind_diagnostics(rows, diagnostic_rows(
      "laplace-far",
      sprintf(paste("the log constant differs from its Laplace approximation at the mode by",
                    "%.1f: the posterior is far from the normal shape at its mode"),
              signs[["laplace_gap"]]),
      try))
  rows
}

# The named signs of shape: the Mahalanobis distance of the posterior mean from the mode in
# the modal covariance, the extreme ratios of posterior to modal variance over all
# directions, the log constant less its Laplace approximation, whether the posterior
# covariance is positive definite and a bound on how far its errors can move those ratios
# (the spectral norm of the error bounds in the same coordinates). NULL without estimates.
shape_signs <- function(means, mode, covariance, modal, laplace_gap, errors = NULL) {
  if (anyNA(means) || anyNA(covariance) || anyNA(modal)) return(NULL)
  chol_modal <- tryCatch(chol(modal), error = function(e) NULL)
  if (is.null(chol_modal)) return(NULL)
  # In the coordinates where the modal covariance is the identity.
  inv <- backsolve(chol_modal, diag(nrow(modal)))
  z <- crossprod(inv, means - mode)
  relative <- crossprod(inv, covariance %*% inv)
  ev <- eigen((relative + t(relative)) / 2, symmetric = TRUE, only.values = TRUE)$values
  bound <- if (is.null(errors) || anyNA(errors)) 0 else
    norm(errors, "2") * norm(inv, "2")^2
  c(mean_distance = sqrt(sum(z^2)), widest = max(ev), narrowest = min(ev),
    laplace_gap = laplace_gap, positive_definite = min(ev) > 0, covariance_error = bound)
}

# The signs of the set-up's tail probe: a tail as heavy as a Student t with 1 or 2 degrees of
# freedom, or a delta scale factor that stretches a tail far beyond the modal normal.
tail_diagnostics <- function(lib, code, transform, labels) {
  if (transform != 20L || is.null(lib$types)) return(diagnostic_rows())
  n <- length(labels)
  side <- rep(c("lower", "upper"), n)
  which <- rep(labels, each = 2L)
  heavy <- code <= 19L & lib$types %in% 1:2 & lib$deltas > 0
  stretched <- lib$deltas > .trust$delta_far
  bad <- which(heavy | stretched)
  if (!length(bad)) return(diagnostic_rows())
  like <- ifelse(heavy[bad],
                 sprintf("like a Student t with %d degree%s of freedom", lib$types[bad],
                         ifelse(lib$types[bad] == 1L, "", "s")),
                 sprintf("stretched %.1f times", lib$deltas[bad]))
  where <- paste(sprintf("%s (%s tail, %s)", which[bad], side[bad], like), collapse = ", ")
  diagnostic_rows(
    "tail-heavy",
    paste("the probe of the tails found tails far heavier than normal along", where,
          "(with tails like a Student t of 1 or 2 degrees of freedom the posterior has no",
          "finite variance, or no finite mean, and their estimates cannot hold)"),
    paste("check that the posterior is proper (a tail like 1/|x| has no finite mass); if it",
          "is,", heavier_transform(code, transform)))
}

# All diagnostics of a result. Without estimates there is nothing to judge (the result
# says so itself).
result_diagnostics <- function(fit, lib, code, transform, labels) {
  if (!is.finite(fit$log_constant)) return(list(rows = diagnostic_rows(), signs = NULL))
  signs <- shape_signs(fit$means, fit$mode, fit$covariance, fit$modal_covariance,
                       fit$log_constant - fit$log_laplace, fit$covariance_errors)
  rows <- bind_diagnostics(weight_diagnostics(lib$weights, code, transform),
                tail_diagnostics(lib, code, transform, labels),
                shape_diagnostics(signs, code))
  rownames(rows) <- NULL
  list(rows = rows, signs = signs)
}

# Where the errors were widened for tails heavier than normal (error_widening()), the
# signs of that very cause are notes: the second moments' heavy weights and the few
# effective samples fired in the study only on runs of such posteriors whose widened errors
# held, while the heavy weights of the constant still told the runs that missed.
widened_notes <- function(rows) {
  known <- rows$reason %in% c("covariance-heavy", "weights-few")
  rows$message[known] <- paste0(rows$message[known], " (the errors are widened for the",
                                " tails heavier than normal that cause this)")
  rows$doubt[known] <- FALSE
  rows
}

# One warning naming every reason for doubt and what to try.
warn_diagnostics <- function(rows) {
  rows <- rows[rows$doubt, , drop = FALSE]
  if (!nrow(rows)) return(invisible())
  tries <- unique(rows$suggestion)
  warning(paste0("the reported errors may not hold: ", paste(rows$message, collapse = "; "),
                 ". Try ", paste(tries, collapse = "; or "), "."), call. = FALSE)
}

format_diagnostics <- function(rows) {
  if (is.null(rows)) return(character(0))
  doubts <- rows[rows$doubt, , drop = FALSE]
  notes <- rows[!rows$doubt, , drop = FALSE]
  c(if (nrow(doubts)) c("the reported errors may not hold:",
                        sprintf("  - %s [%s]\n    what to try: %s", doubts$message,
                                doubts$reason, doubts$suggestion)),
    if (nrow(notes)) sprintf("Note: %s", notes$message))
}

# The method and transformation of the cross-check: another family and other tails than
# the result's. Monte Carlo under Student t tails with 3 degrees of freedom has bounded
# weights on most posteriors, so its errors hold; a Monte Carlo result is checked by the
# mixed spherical-radial method instead.
check_method <- function(code, transform) {
  if (code == 0L) list(method = 20L, transform = 20L) else list(method = 0L, transform = 3L)
}

# The second, independent estimate of check = TRUE: a quarter of the budget (at least
# 1000 evaluations) by check_method(), on a random stream of its own drawn from the
# current one, which is then put back as it was. An error of the check is kept, not raised.
cross_check <- function(logpost, mode, means, ..., method, transform, maxvls, relreq,
                        find_mode, standardize, progress, vectorized, cores) {
  code <- method_code(method)
  if (is.null(transform)) transform <- default_transform(code)
  how <- check_method(code, as.integer(transform))
  budget <- max(1000, floor(maxvls / 4))
  had_seed <- exists(".Random.seed", envir = globalenv(), inherits = FALSE)
  if (!had_seed) stats::runif(1)
  saved <- get(".Random.seed", envir = globalenv(), inherits = FALSE)
  on.exit(assign(".Random.seed", saved, envir = globalenv()))
  set.seed(sample.int(.Machine$integer.max, 1L))
  fit <- tryCatch(suppressWarnings(
    velquad(logpost, mode, means, ..., method = how$method, transform = how$transform,
            maxvls = budget, relreq = relreq, find_mode = find_mode,
            standardize = standardize, progress = progress, vectorized = vectorized,
            cores = cores)), error = function(e) e)
  list(method = how$method, transform = how$transform, maxvls = budget, fit = fit)
}

# The result with the cross-check's verdict: a diagnostic where the two estimates of the
# log constant or of a mean differ by more than check_sd joint errors (in the means, both
# errors and the difference in posterior sds).
with_check <- function(fit, second) {
  other <- second$fit
  name <- format_method(second$method)
  summary <- list(method = second$method, transform = second$transform,
                  maxvls = second$maxvls, log_constant = NA_real_, relative_error = NA_real_,
                  means = NULL, mean_errors = NULL, agrees = NA, message = "")
  if (inherits(other, "error")) {
    summary$message <- conditionMessage(other)
    fit$check <- summary
    return(fit)
  }
  summary$log_constant <- other$log_constant
  summary$relative_error <- other$relative_error
  summary$means <- other$means
  summary$mean_errors <- other$mean_errors
  gaps <- check_gaps(fit, other)
  summary$agrees <- all(gaps <= .trust$check_sd, na.rm = TRUE)
  fit$check <- summary
  if (!isFALSE(summary$agrees)) return(fit)
  worst <- names(gaps)[which.max(gaps)]
  what <- if (worst == "log constant")
    sprintf("log constant %s against %s", format(fit$log_constant, digits = 6),
            format(other$log_constant, digits = 6)) else
    sprintf("mean of %s %s against %s", worst, format(fit$means[[worst]], digits = 6),
            format(other$means[[worst]], digits = 6))
  fit$diagnostics <- bind_diagnostics(fit$diagnostics, diagnostic_rows(
    "check-disagrees",
    sprintf(paste("a second estimate by %s (transform %d, %d evaluations) disagrees by %.1f",
                  "joint errors: %s"), name, second$transform, second$maxvls, max(gaps), what),
    paste("a larger budget for both, velquad_compare() to see every method, or a",
          "reparametrisation that makes the posterior closer to normal")))
  fit$status <- 1L
  fit
}

# How many joint errors apart two results are: the log constant (whose error is the
# relative error of the constant) and each mean.
check_gaps <- function(a, b) {
  if (!is.finite(a$log_constant) || !is.finite(b$log_constant)) return(c("log constant" = NA))
  joint <- function(x, y) sqrt(x^2 + y^2)
  z <- abs(a$log_constant - b$log_constant) / joint(a$relative_error, b$relative_error)
  sd <- sqrt(pmax(diag(a$covariance), 0))
  # A rounding floor, so that two exact answers do not disagree in their last bits.
  floor <- 1e-9 * ifelse(sd > 0, sd, 1)
  m <- pmax(abs(a$means - b$means), floor) /
    pmax(joint(a$mean_errors, b$mean_errors), floor)
  c("log constant" = z, stats::setNames(m, names(a$means)))
}

format_check <- function(check) {
  head <- sprintf("cross-check by %s (transform %d, %d evaluations):",
                  format_method(check$method), check$transform, check$maxvls)
  if (nzchar(check$message)) return(paste(head, "failed:", check$message))
  paste(head, sprintf("log constant %s (relative error %s), %s", format(check$log_constant,
                                                                        digits = 6),
                      format(check$relative_error, digits = 2),
                      if (isTRUE(check$agrees)) "agrees" else "disagrees"))
}
