
# The integration methods: name, the library's code, a line on each and the transformation
# control that serves the method best (chosen from bench/methods.R; see man/velquad_methods.Rd).
.velquad_method_table <- data.frame(
  name = c("monte-carlo", "lattice", "adaptive", "mixed-spherical-radial", "gauss-hermite",
           "modified-gauss-hermite", "stochastic-radial-spherical",
           "adaptive-radial-spherical", "monte-carlo-radial-spherical",
           "lattice-radial-spherical"),
  code = c(0L, 1L, 10L, 20L, 30L, 31L, 32L, 33L, 34L, 35L),
  description = c(
    "antithetic crude Monte Carlo over the unit cube: any dimension, statistical errors",
    "randomised Korobov lattice rules over the unit cube: smooth posteriors, any dimension",
    "subregion-adaptive cubature (degree 5 to 9 rules) over the unit cube: few parameters",
    "spherical rules on radial Kronrod shells with a sampled tail, over the whole space",
    "product Gauss-Hermite rules of rising order: near-normal posteriors, few parameters",
    "nested fully symmetric Gauss-Hermite rules: near-normal posteriors, 5 or more parameters",
    "randomly rotated radial-spherical rules over the whole space: statistical errors",
    "subregion-adaptive cubature on the unit cube mapped radially onto the whole space",
    "Monte Carlo on the unit cube mapped radially onto the whole space",
    "randomised lattice rules on the unit cube mapped radially onto the whole space"),
  transform = c(20L, 20L, 20L, 20L, 10L, 10L, 20L, 10L, 10L, 10L),
  stringsAsFactors = FALSE
)
.velquad_methods <- stats::setNames(.velquad_method_table$code, .velquad_method_table$name)

# Remembers the dimension of the last covariance set-up: transform = 0 reuses that factor,
# and with it the coordinates it was computed in (centre and scale, NULL when unscaled). The
# level of the integrand is always the posterior's own maximum, never the previous one's.
.velquad_state <- new.env(parent = emptyenv())
.velquad_state$factor_dim <- 0L
.velquad_state$centre <- NULL
.velquad_state$scale <- NULL
.velquad_state$busy <- FALSE
# Identifies this session's results: a result saved and loaded elsewhere has another one,
# and cannot continue an integration whose state it does not share.
.velquad_state$session <- new.env(parent = emptyenv())

# Integrates a posterior given by its log density (documented in man/velquad.Rd). Each
# step is a function of its own: the checks of the arguments, the computation's
# environment with the calls of the user's functions, the first evaluations at the mode,
# the standardised coordinates, the library's inputs, the computation and the result.
velquad <- function(logpost, mode, means = NULL, ..., method = "monte-carlo",
                    transform = NULL, maxvls = 100000L, relreq = 1e-3, print = FALSE,
                    find_mode = FALSE, standardize = TRUE, progress = interactive(),
                    vectorized = FALSE, cores = 1L, stages = 1L, quantities = NULL,
                    marginals = !is.null(quantities), check = FALSE) {
  # The library keeps one computation's set-up: a nested call would corrupt the outer one.
  if (.velquad_state$busy)
    stop(paste("velquad is not re-entrant: velquad() was called from inside a log posterior",
               "or mean function of a running velquad() computation"), call. = FALSE)
  check_flag(check, "check")
  # The cross-check runs first, so that the result itself can be continued by update(),
  # and on a stream of its own, so that the result is the one check = FALSE gives.
  second <- if (check) cross_check(logpost, mode, means, ...,
                                   method = method, transform = transform, maxvls = maxvls,
                                   relreq = relreq, find_mode = find_mode,
                                   standardize = standardize, progress = progress,
                                   vectorized = vectorized, cores = cores)
  .velquad_state$busy <- TRUE
  on.exit(.velquad_state$busy <- FALSE)
  call <- sys.call()
  args <- check_arguments(logpost, mode, means, method, transform, maxvls, relreq, print,
                          progress, standardize, call)
  args$stages <- check_stages(stages, call)
  check_budget(args$code, length(mode), args$maxvls, call)
  check_marginals(marginals, quantities, call)
  mn_expr <- substitute(means)
  derived <- quantity_setup(quantities, means, mode, vectorized, call, ...)
  if (!is.null(derived)) {
    if (is.null(means)) mn_expr <- quote(quantities)
    means <- derived$means
  }
  batch <- batch_setup(logpost, means, vectorized, cores, substitute(logpost), mn_expr)
  checked <- form_check(logpost, means, vectorized, list(...), call)
  if (!is.null(batch)) {
    logpost <- batch$point_lp
    means <- batch$point_mn
  }
  if (isTRUE(find_mode)) mode <- checked(search_mode(function(x) logpost(x, ...), mode), mode)
  check_reuse(args$transform, length(mode), call)

  calls <- user_calls(logpost, means, mode, list(...), batch, substitute(logpost), mn_expr)
  at_mode <- checked(evaluate_at_mode(calls, means, mode, call, ...), mode)
  nq <- if (is.null(derived)) 0L else derived$count
  if (nq > 0L) {
    extra <- length(at_mode$extra_names)
    at_mode$extra_names[seq.int(extra - nq + 1L, extra)] <- derived$names
  }
  coords <- coordinates(calls, mode, at_mode$lpmax, args$transform, standardize,
                        searched = isTRUE(find_mode))
  fill_inputs(calls$env, mode, at_mode$mn, coords, args)
  calls$env$.marginals <- isTRUE(marginals)
  calls$env$.quantities <- as.integer(nq)

  if (print && !is.null(coords$centre)) {
    cat("velquad: the report below is in standardised coordinates z = (x - centre) / scale\n")
    print(rbind(centre = stats::setNames(coords$centre, names(mode)), scale = coords$scale))
  }
  forget_setup(args$transform)
  e <- calls$env
  with_batch_errors(batch, e, calls$point,
                    run_library(e, calls$log, calls$mean, calls$log,
                                function() .Call(C_VADIVOR, calls$log, calls$mean, e)))
  first <- .Call(C_first_stage, length(mode))
  remember_setup(args$transform, length(mode), coords)
  diagnostics <- setup_diagnostics(calls, mode, at_mode$lpmax, coords, args)
  state <- list(env = e, log_call = calls$log, mean_call = calls$mean,
                raw_call = calls$log, computation = .Call(C_computation),
                session = .velquad_state$session, n = length(mode), mn = at_mode$mn,
                lpmax = at_mode$lpmax, log_scale = at_mode$lpmax,
                code = args$code, transform = args$transform, mode = as.double(mode),
                centre = coords$centre, scale = coords$scale, labels = names(mode),
                extra_names = at_mode$extra_names, before = 0L, first = first,
                hessian = modal_hessian(coords, e, at_mode$lpmax, args),
                diagnostics = diagnostics, widening = attr(diagnostics, "widening"),
                marginals = isTRUE(marginals), quantities = nq,
                quantity_names = if (nq > 0L) derived$names else character(0))
  check_outcome(e, args$code, args$maxvls)
  fit <- new_velquad(state, match.call())
  if (check) fit <- with_check(fit, second)
  warn_diagnostics(fit$diagnostics)
  fit
}

# What the set-up found that may make the error estimates unreliable, as diagnostic rows: a
# kink at the mode, from the front end's Hessian when it standardised, else from the
# library's (read right after the computation that made it), which leaves every method's
# errors in doubt, and a density that ends abruptly, which leaves in doubt only the errors
# of the methods whose errors were seen to miss mass beside a jump (for the others it is a
# note). The box of transform <= 0 has edges by design, and no set-up.
setup_diagnostics <- function(calls, mode, lpmax, coords, args) {
  if (args$transform <= 0L) return(diagnostic_rows())
  n <- length(mode)
  labels <- names(mode)
  rough <- if (!is.null(coords$hessian)) coords$diagnostics else
    rough_curvature(.Call(C_setup_findings, n), labels)
  sds <- if (!is.null(coords$hessian)) coords$scale else
    sqrt(rowSums(library_factor(calls$env, n, args$code, args$transform, coords$scale)^2))
  jumps <- support_jumps(calls, as.double(mode), sds, lpmax, args$relreq, labels)
  doubt <- jump_doubts(args$code, n)
  if (length(jumps))
    jumps <- paste0(jumps, if (doubt)
      paste("; in one dimension the radial lattice rules' error estimates can miss mass",
            "beside such a jump (those of the Monte Carlo methods do not)") else
      paste("; integration rules converge slowly beside such a jump, though this method's",
            "error estimates were seen to hold there"))
  power <- power_doubts(args$code)
  falls <- if (is.null(power)) NULL else tail_falls(calls, as.double(mode), sds, labels)
  heavy <- if (is.null(power)) character() else power_tails(falls, labels, power$below)
  if (length(heavy)) heavy <- paste(heavy, power$why)
  kink <- paste("a parametrisation in which the log posterior is smooth at the mode (the",
                "modal covariance is spoilt otherwise)")
  jump <- paste("method = \"monte-carlo\", whose errors hold at the jump, or the parameter",
                "transformed to the whole line (a log or a logit)")
  rows <- bind_diagnostics(
    diagnostic_rows(rep("kink", length(rough)), rough, rep(kink, length(rough))),
    diagnostic_rows(rep("abrupt-end", length(jumps)), jumps, rep(jump, length(jumps)),
                    doubt = doubt),
    diagnostic_rows(rep(as.character(power$reason), length(heavy)), heavy,
                    rep(as.character(power$suggestion), length(heavy))))
  attr(rows, "widening") <- error_widening(args$code, falls)
  rows
}

# The factor on the reported errors for what a method's own error estimate cannot see. The
# stochastic radial-spherical rules weigh the posterior against a normal radial weight: on
# tails heavier than normal (exponential ones as well as powers) the replications' values
# have an infinite variance, and their spread, most often too small, says so only in the
# rare replications that reach far out. Measured in bench/coverage.R on Gumbel, log-gamma
# and logit-scale Beta posteriors, the errors of the constant and the covariance missed in
# up to 18 % of the runs, the missing runs with the lighter weights; widened as if the
# replications' variance had 10 degrees of freedom (by t(Phi(3), 10) / 3 = 1.32) they held
# in at least 95 %. 1 where the tails are normal or lighter, and for the other methods.
error_widening <- function(code, falls) {
  if (code != 32L || is.null(falls)) return(1)
  if (!any(heavier_than_normal(falls))) return(1)
  stats::qt(stats::pnorm(3), 10) / 3
}

# Whether tails that fall like a power of the distance leave a method's errors in doubt,
# as measured in bench/coverage.R: of the deterministic methods, the covariance errors of the
# mixed spherical-radial and the radial adaptive methods missed on a Student t of 3 degrees
# of freedom and held on one of 5 (those of the other rules held on both); the stochastic
# radial-spherical rules, which weigh the posterior against a normal radial weight, give
# weights of an infinite variance on any such tail, and their errors of the constant and the
# covariance missed on t posteriors of 3 and 5 degrees of freedom in up to 85 % of the runs,
# with weights that looked lighter in the runs that missed. (The other sampling methods see
# such tails in their weights.) NULL where the tails are not asked about; below: the
# degrees of freedom of a Student t whose tails are heavy enough to tell.
power_doubts <- function(code) {
  if (code %in% c(20L, 33L))
    return(list(reason = "covariance-tails", below = 4,
                why = paste("(with 4 or fewer degrees of freedom the covariance has no finite",
                            "fourth moment, and this method's covariance errors were seen to",
                            "miss on such tails)"),
                suggestion = paste("method = \"adaptive\" or \"gauss-hermite\", whose",
                                   "covariance errors held on such tails, or a",
                                   "reparametrisation with lighter tails")))
  if (code == 32L)
    return(list(reason = "weights-tails", below = Inf,
                why = paste("(against this method's normal radial weight such tails give",
                            "weights of an infinite variance, and its error estimates were",
                            "seen to miss on them, by up to several times)"),
                suggestion = paste("method = \"adaptive\" or \"gauss-hermite\", whose errors",
                                   "held on such tails")))
  NULL
}

# How the log posterior falls along each parameter, 4, 8 and 16 modal standard deviations
# from the mode, on either side: near, the fall from 4 to 8, and far, from 8 to 16, both
# per doubling of the distance (in units of log 2). A power law falls by the same amount
# from 4 to 8 as from 8 to 16, an exponential tail by twice as much, a normal one by four
# times. NULL where no parameter has a scale.
tail_falls <- function(calls, x, sds, labels) {
  along <- which(is.finite(sds) & sds > 0)
  if (!length(along)) return(NULL)
  tails <- data.frame(i = rep(along, each = 2L), side = rep(c(-1, 1), length(along)))
  points_at <- function(t) {
    p <- matrix(x, nrow(tails), length(x), byrow = TRUE, dimnames = list(NULL, labels))
    p[cbind(seq_len(nrow(tails)), tails$i)] <- x[tails$i] + tails$side * t * sds[tails$i]
    p
  }
  v <- matrix(log_posterior_rows(calls, rbind(points_at(4), points_at(8), points_at(16))),
              nrow(tails))
  calls$env$.par <- stats::setNames(x + 0, labels)
  tails$near <- (v[, 1] - v[, 2]) / log(2)
  tails$far <- (v[, 2] - v[, 3]) / log(2)
  tails$n <- length(x)
  tails
}

# The tails whose fall from 8 to 16 standard deviations is less than `times` their fall
# from 4 to 8.
falls_slower <- function(falls, times) {
  is.finite(falls$near) & is.finite(falls$far) & falls$near > 0 &
    falls$far < times * falls$near
}

# The tails that fall more slowly than a normal one: by less than three times as much from
# 8 to 16 standard deviations as from 4 to 8 (between an exponential tail's 2 and a normal
# one's 4).
heavier_than_normal <- function(falls) falls_slower(falls, 3)

# Tails that fall like a power of the distance, as slowly as those of a Student t of fewer
# than `below` degrees of freedom (which falls like distance^-(nu + d) in d dimensions).
# One message for all such tails, to be completed with what they mean for the method.
power_tails <- function(falls, labels, below) {
  if (is.null(falls)) return(character())
  nu <- falls$far - falls$n
  heavy <- which(falls_slower(falls, 1.5) & nu < below)
  if (!length(heavy)) return(character())
  where <- sprintf("%s (%s tail, about %s)",
                   vapply(falls$i[heavy], along_variables, "", labels = labels),
                   ifelse(falls$side[heavy] < 0, "lower", "upper"),
                   vapply(pmax(nu[heavy], 0), format, "", digits = 2))
  like <- if (is.finite(below)) sprintf("a Student t of fewer than %g degrees of freedom",
                                        below) else "a Student t"
  paste("the posterior's tails fall like a power of the distance, as those of", like, "do,",
        "along", paste(where, collapse = ", "))
}

# The Hessian that the modal covariance and the Laplace value come from: the front end's
# (steps of a tenth of a standard deviation, which the level of the log posterior does not
# spoil), unless the library's (steps of 1e-4 standard deviations, which see no curvature
# change) disagrees with it by ten times more than the library's own rounding could
# explain: then the posterior changes its curvature within the front end's steps, and the
# library's is the truer. NULL for the library's.
modal_hessian <- function(coords, e, lpmax, args) {
  if (is.null(coords$hessian)) return(NULL)
  n <- length(coords$scale)
  f <- library_factor(e, n, args$code, args$transform, NULL)  # in z = (x - centre) / scale
  library_cov <- f %*% t(f)
  front_cov <- scaled_inverse(coords$hessian)$matrix / outer(coords$scale, coords$scale)
  disagreement <- max(abs(library_cov - front_cov))
  rounding <- 64 * .Machine$double.eps * max(abs(lpmax), 1) / 1e-8
  if (is.finite(disagreement) && rounding < disagreement / 10) NULL else coords$hessian
}

# Whether a jump in the density leaves a method's error estimates in doubt: measured on
# posteriors cut off by their support near and far from the mode, on one side and on two
# (bench/coverage.R, and the bounded posteriors of the tests), the errors of every method
# held beside the jump (those of the lattice rules over the box since their error no longer
# assumes the fast rate of smooth integrands) but those of the radial lattice rules in one
# dimension, whose equally spaced points give the same sum for most shifts, so that all of
# a stage's shifts can agree exactly on a wrong value. (A kink defeats every method: it
# spoils the modal covariance.)
jump_doubts <- function(code, n) code == 35L && n == 1L

# Where the support ends within six modal standard deviations of the mode along a parameter
# while the density there is still above the requested accuracy (relative to its maximum),
# the integrand jumps to zero: rules that assume smoothness can miss the mass beside the
# jump without their error estimates showing it. One message per such tail.
support_jumps <- function(calls, x, sds, lpmax, relreq, labels) {
  e <- calls$env
  rows <- function(points) log_posterior_rows(calls, points)
  along <- which(is.finite(sds) & sds > 0)
  tails <- data.frame(i = rep(along, each = 2L), side = rep(c(-1, 1), length(along)))
  if (!nrow(tails)) return(character())
  # Points t standard deviations out along each tail, one row per tail.
  points_at <- function(t) {
    p <- matrix(x, nrow(tails), length(x), byrow = TRUE, dimnames = list(NULL, labels))
    p[cbind(seq_len(nrow(tails)), tails$i)] <- x[tails$i] + tails$side * t * sds[tails$i]
    p
  }
  # One to six standard deviations out along every tail in one block: the first point of no
  # number (zero density, an error) is beyond the end of the support.
  out <- lapply(1:6, points_at)
  values <- matrix(rows(do.call(rbind, out)), nrow(tails))
  ends <- apply(values, 1L, function(v) match(FALSE, is.finite(v)))
  jumps <- which(!is.na(ends))
  if (!length(jumps)) {
    e$.par <- stats::setNames(x + 0, labels)
    return(character())
  }
  outer <- ends[jumps]
  inner <- outer - 1
  inner_value <- ifelse(inner > 0, values[cbind(jumps, pmax(inner, 1))], NA_real_)
  # The end of the support to a thousandth of a standard deviation, from inside, every tail
  # halving its bracket in the same block.
  tails <- tails[jumps, , drop = FALSE]
  for (halving in 1:10) {
    mid <- (inner + outer) / 2
    v <- rows(points_at(mid))
    inside <- is.finite(v)
    inner[inside] <- mid[inside]
    inner_value[inside] <- v[inside]
    outer[!inside] <- mid[!inside]
  }
  at_mode <- is.na(inner_value)
  if (any(at_mode)) inner_value[at_mode] <- rows(points_at(inner))[at_mode]
  found <- character()
  for (k in seq_len(nrow(tails))) {
    level <- exp(inner_value[k] - lpmax)
    if (!(level > relreq)) next
    i <- tails$i[k]
    found <- c(found, sprintf(paste(
      "the posterior ends abruptly on the %s side of %s: its density falls from %s%% of",
      "its maximum to zero at about %s (a parameter mapped onto the whole line, for",
      "example by a log or logit, has no jump)"),
      if (tails$side[k] < 0) "lower" else "upper", along_variables(i, labels),
      format(100 * level, digits = 2), format(x[i] + tails$side[k] * inner[k] * sds[i],
                                               digits = 6)))
  }
  e$.par <- stats::setNames(x + 0, labels)
  found
}

check_marginals <- function(marginals, quantities, call) {
  if (!is.logical(marginals) || length(marginals) != 1L || is.na(marginals))
    argument_error("'marginals' must be TRUE or FALSE", call)
  if (!is.null(quantities) && !marginals)
    argument_error(paste("derived 'quantities' come with their marginals:",
                         "'marginals' cannot be FALSE with them"), call)
}

# An error in an argument, reported against the user's own call.
argument_error <- function(message, call) stop(simpleError(message, call))

# The arguments that do not depend on the user's functions, checked and converted: the
# method's code, the transformation control, the budget and the flags.
check_arguments <- function(logpost, mode, means, method, transform, maxvls, relreq, print,
                            progress, standardize, call) {
  fail <- function(message) argument_error(message, call)
  code <- method_code(method, call)
  if (!.Call(C_method_available, code))
    fail(sprintf("integration method %s is not available yet", format_method(code)))
  if (!is.function(logpost)) fail("'logpost' must be a function")
  if (!is.null(means) && !is.function(means)) fail("'means' must be a function or NULL")
  max_dim <- .velquad_limits$max_dim
  if (!is.numeric(mode) || length(mode) < 1L || length(mode) > max_dim || any(!is.finite(mode)))
    fail(sprintf("'mode' must be a finite numeric vector of length 1 to %d", max_dim))
  check_names(names(mode), "'mode'")
  transform <- if (is.null(transform)) default_transform(code) else
    whole_number(transform, "transform", call)
  maxvls <- budget(maxvls, call)
  check_relreq(relreq)
  if (!is.logical(print) || length(print) != 1L || is.na(print))
    fail("'print' must be TRUE or FALSE")
  check_flag(progress, "progress")
  if (!is.logical(standardize) || length(standardize) != 1L || is.na(standardize))
    fail("'standardize' must be TRUE or FALSE")
  list(code = code, transform = transform, maxvls = maxvls, relreq = relreq, print = print,
       progress = progress)
}

# 1 or 2 integration stages.
check_stages <- function(stages, call) {
  if (!is.numeric(stages) || length(stages) != 1L || is.na(stages) || !stages %in% 1:2)
    argument_error("'stages' must be 1 or 2", call)
  as.integer(stages)
}

# transform <= 0 reuses the covariance factor of the previous computation.
check_reuse <- function(transform, n, call) {
  if (transform <= 0L && .velquad_state$factor_dim != n)
    argument_error(paste("'transform' <= 0 reuses the covariance factor of the previous",
                         "computation, and there is none for", n, "parameters"), call)
}

# The computation's environment and the calls that evaluate the user's functions in it at
# .par (the point-by-point forms where the functions are vectorised or run in parallel).
user_calls <- function(logpost, means, mode, extras, batch, lp_expr, mn_expr) {
  e <- new.env(parent = baseenv())
  # The functions see the parameter names, at the mode as in the library.
  e$.par <- stats::setNames(as.double(mode) + 0, names(mode))
  # The mean functions' count is fixed at the mode: another count elsewhere is an error.
  e$.exact_means <- TRUE
  if (!is.null(batch)) {
    point_calls <- batch_calls(batch, e, extras)
    mean_call <- if (is.null(means)) quote(NULL) else point_calls$mean
    return(list(env = e, log = point_calls$log, mean = mean_call, point = point_calls))
  }
  log_call <- user_call(e, lp_expr, "logpost", logpost, extras)
  mean_call <- if (is.null(means)) quote(NULL) else
    user_call(e, mn_expr, "means", means, extras)
  list(env = e, log = log_call, mean = mean_call, point = NULL)
}

# The log posterior and the mean functions at the mode: the level of the posterior, the
# number of additional means and their labels.
evaluate_at_mode <- function(calls, means, mode, call, ...) {
  fail <- function(message) argument_error(message, call)
  e <- calls$env
  lpmax <- eval(calls$log, e)
  if (!is.numeric(lpmax) || length(lpmax) != 1L || !is.finite(lpmax))
    fail(sprintf("'logpost' must return a finite number at the mode, not %s",
                 describe_value(lpmax)))
  lpmax <- as.double(lpmax)
  n <- length(mode)
  extra <- 0L
  extra_names <- NULL
  if (!is.null(means)) {
    values <- eval(calls$mean, e)
    if (!is.numeric(values) && !is.logical(values))
      fail(sprintf("'means' must return a numeric vector, not %s", describe_value(values)))
    if (!length(values))
      fail("'means' returned no values at the mode: give NULL for no additional means")
    extra <- length(values)
    extra_names <- extra_labels(means, mode, values, ...)
  }
  max_fun <- .velquad_limits$max_fun
  if (n * (n + 1L) / 2L + 1L + n + extra > max_fun)
    fail(sprintf(paste("too many moments for %d parameters: at most %d extra mean",
                       "functions fit, 'means' returned %d"),
                 n, max_fun - n * (n + 1L) / 2L - 1L - n, extra))
  list(lpmax = lpmax, mn = n + extra, extra_names = extra_names)
}

# The coordinates the library works in. Its fixed steps and raw moments suit parameters of
# unit scale near zero, so it works in z = (x - centre) / scale; transform <= 0 keeps the
# previous computation's coordinates. The mode sits at z = 1 rather than 0: the methods test
# each integral against a relative tolerance, which integrals of z_i close to zero could
# never meet, so that every method would spend its whole budget. centre and scale are NULL
# when the library works in the parameters themselves. The Hessian found here also shows
# whether the mode is the maximum (an error if not) and whether the posterior is smooth
# there (diagnostics if not); it gives the modal covariance and the Laplace approximation.
coordinates <- function(calls, mode, lpmax, transform, standardize, searched = FALSE) {
  if (transform <= 0L)
    return(list(centre = .velquad_state$centre, scale = .velquad_state$scale))
  if (!standardize) return(list(centre = NULL, scale = NULL))
  e <- calls$env
  labels <- names(mode)
  at <- function(x) {
    e$.par <- stats::setNames(x, labels)
    as.double(eval(calls$log, e))[1L]
  }
  rows <- function(x) log_posterior_rows(calls, x)
  x0 <- as.double(mode)
  h <- scale_steps(rows, at, x0, lpmax, labels)
  check_resolution(x0, h, labels)
  d <- negated_hessian(rows, at, x0, lpmax, h, labels)
  scale <- modal_scales(d$hessian, labels)
  check_maximum(d, scale, labels, searched)
  e$.par <- stats::setNames(x0 + 0, labels)
  list(centre = x0 - scale, scale = scale, hessian = d$hessian,
       diagnostics = rough_curvature(d$change, labels))
}

# The log posterior at each row of the matrix x (columns named after the parameters), NaN
# where it fails or gives no number: in one call of the block call (.lpblock) where the log
# posterior is vectorised, else row after row at .par. A block that fails as a whole is
# evaluated row by row, so that the rows that fail alone are the ones found. Parallel blocks
# that park R's generator (.parkrng) are left to the integration: the set-up evaluates a
# vectorised function here, by its own serial call (.lpsetup).
log_posterior_rows <- function(calls, x) {
  e <- calls$env
  block <- if (isTRUE(e$.parkrng)) e$.lpsetup else e$.lpblock
  if (is.language(block)) {
    e$.pars <- x
    v <- tryCatch(suppressWarnings(as.double(eval(block, e))), error = function(err) NULL)
    if (length(v) == nrow(x)) return(v)
  }
  # Row after row in compiled code, each bound as .par as x[k, ] would be; a row whose
  # evaluation fails stays NaN.
  if (!is.double(x)) storage.mode(x) <- "double"
  suppressWarnings(.Call(C_log_rows, calls$log, e, x))
}

# The library's inputs and outputs in the environment, as the host entry reads them.
fill_inputs <- function(e, mode, mn, coords, args) {
  n <- length(mode)
  centre <- coords$centre
  scale <- coords$scale
  e$.m <- as.integer(n)
  e$.mn <- as.integer(mn)
  e$.mu <- if (is.null(centre)) as.double(mode) + 0 else (as.double(mode) - centre) / scale
  if (!is.null(centre)) {
    e$.centre <- centre
    e$.scale <- scale
  }
  # The front end's Hessian in the library's coordinates z, whose second derivatives are
  # scale_i scale_j times those in x: the library takes it instead of estimating its own.
  if (!is.null(coords$hessian)) {
    z <- coords$hessian * outer(scale, scale)
    e$.hessian <- z[upper.tri(z, diag = TRUE)]  # column-major upper = row-major lower
  }
  e$.means <- double(mn)
  e$.errors <- double(mn)
  e$.covrnc <- double(n * (n + 1L) / 2L)
  e$.covmod <- double(n * (n + 1L) / 2L)
  # The methods stop when every integral meets the relative request.
  e$.relreq <- library_relreq(args$relreq, as.double(mode), centre, scale)
  e$.relreq_in <- as.double(args$relreq)  # .relreq comes back as the error of the constant
  e$.maxvls <- as.integer(args$maxvls)
  e$.numtrn <- as.integer(args$transform)
  e$.method <- as.integer(args$code)
  e$.nrmcon <- NA_real_  # stays NA when the method returns no estimates
  e$.pru <- if (args$print) 1L else 0L
  e$.inform <- -1L
  e$.progress <- args$progress
  e$.stages <- args$stages
  stage_transform <- getOption("velquad.stage_transform")
  if (!is.null(stage_transform)) e$.stage_transform <- as.integer(stage_transform)
  stage_share <- getOption("velquad.stage_share")
  if (!is.null(stage_share)) e$.stage_share <- as.double(stage_share)
  stage_limits <- getOption("velquad.stage_limits")
  if (!is.null(stage_limits)) e$.stage_limits <- as.double(stage_limits)
  # -Inf is a density of zero: the bridge takes it as a value far below any posterior's
  # maximum, which is zero after scaling. NaN and NA stay errors, reported by run_library.
  e$.neginf_zero <- TRUE
  # Without standardisation the library's Hessian is the only one: it checks the mode.
  e$.check_mode <- is.null(centre)
}

# The set-up that transform <= 0 may reuse: the dimension and the coordinates. A set-up that
# an error interrupts leaves no factor worth reusing, so it is forgotten before the
# computation and remembered after it.
forget_setup <- function(transform) {
  if (transform > 0L) .velquad_state$factor_dim <- 0L
}

remember_setup <- function(transform, n, coords) {
  if (transform <= 0L) return(invisible())
  .velquad_state$factor_dim <- n
  .velquad_state$centre <- coords$centre
  .velquad_state$scale <- coords$scale
}

# Runs one library computation; a log posterior value that is NaN, NA or not a number
# becomes an error naming the value and the point where it happened, and the library's own
# messages name the parameters as the user does (the library knows them only by position).
# An error from a block evaluated in parallel names its point already: .par is not that
# point.
run_library <- function(e, lib_call, mean_call, raw_call, run) {
  on.exit(stop_workers(e))
  withCallingHandlers(run(), error = function(err) {
    if (inherits(err, "velquad_point_error")) return()
    message <- conditionMessage(err)
    if (identical(message, "non-finite function value from user function") ||
        startsWith(message, "the log posterior must return a number")) {
      x <- e$.par
      value <- tryCatch(eval(raw_call, e), error = function(err) NULL)
      stop(log_value_message(value, x), call. = FALSE)
    }
    named <- library_message(message, e$.par)
    # The library's own errors come from the .Call in run(), a call the user never wrote.
    if (!identical(named, message) || identical(conditionCall(err), quote(run())))
      stop(named, call. = FALSE)
  })
}

log_value_message <- function(value, x)
  sprintf(paste("'logpost' returned %s at the point %s: it must return a finite number, or",
                "-Inf where the density is zero"), describe_value(value), format_point(x))

# A message of the library in the user's terms: variables by their names, the point it
# refers to, and what to do about a mode that is not the maximum.
library_message <- function(message, par) {
  found <- gregexpr("\\.par\\[[0-9]+\\]", message)
  labels <- names(par)
  if (!is.null(labels) && found[[1L]][1L] > 0L) {
    index <- as.integer(gsub("[^0-9]", "", regmatches(message, found)[[1L]]))
    regmatches(message, found) <- list(ifelse(index <= length(labels), labels[index],
                                              sprintf(".par[%d]", index)))
  }
  message <- sub("at the last point evaluated", paste("at the point", format_point(par)),
                 message, fixed = TRUE)
  sub("the mode must be the maximum$",
      "give the maximum as 'mode', or set find_mode = TRUE to search for it", message)
}

# What the first step of each method is, in a new integration and in a continuation, for
# the messages on too small a budget.
.velquad_first_steps <- list(
  "0" = "one antithetic pair of points",
  "1" = c("its first stage of lattice rules", "its next stage of lattice rules"),
  "10" = c("its smallest pass, one application of its cubature rule",
           "one subdivision of a subregion"),
  "20" = c("three samples of its radial tail", "its next refinement"),
  "30" = c("its first Gauss-Hermite rule", "its next Gauss-Hermite rule"),
  "31" = c("its first rule", "its next rule"), "32" = "its fewest replications",
  "33" = c("its smallest pass, one application of its cubature rule",
           "one subdivision of a subregion"),
  "34" = "one antithetic pair of points",
  "35" = c("its first stage of lattice rules", "its next stage of lattice rules"))

# The words for a status of the library (one table, in the library).
status_words <- function(code, inform) {
  words <- .Call(C_status_text, as.integer(code), as.integer(inform))
  if (is.na(words)) sprintf("status %d", inform) else words
}

# Ending codes of the library: what stopped a method that left usable estimates.
.velquad_endings <- c(accuracy = 0L, budget = 1L, work_store = 2L, largest_rule = 3L,
                      failed = 4L)

# The smallest budget a method's next call can use: a new integration's, or the
# continuation's of a result (whose retained integration the caller has checked).
budget_need <- function(code, n, mn, continuing, marginal_components = 0L) {
  numfun <- n * (n + 1L) / 2L + 1L + mn + marginal_components
  need <- .Call(C_budget_need, as.integer(code), as.integer(n), as.integer(numfun),
                continuing)
  list(minimum = need[1L], limit = as.integer(need[2L]))
}

# A budget below the method's first step would evaluate nothing (or, for the lattice rules,
# run a whole stage beyond it): refused before anything is evaluated.
check_budget <- function(code, n, maxvls, call) {
  need <- budget_need(code, n, n, FALSE)
  if (maxvls < need$minimum)
    argument_error(budget_message(code, n, maxvls, need$minimum, FALSE), call)
}

budget_message <- function(code, n, maxvls, minimum, continuing) {
  steps <- .velquad_first_steps[[as.character(code)]]
  step <- if (is.null(steps)) "its first step" else steps[min(length(steps), 1L + continuing)]
  sprintf(paste("'maxvls' = %d is below the smallest budget integration method %s can %s:",
                "%s evaluations, for %s, with %d parameter%s. Give 'maxvls' = %s or more%s"),
          maxvls, format_method(code), if (continuing) "continue this result with" else "use",
          format(minimum, scientific = FALSE), step, n, if (n == 1L) "" else "s",
          format(minimum, scientific = FALSE),
          if (minimum > .Machine$integer.max)
            ", which is more than the largest budget: try another method" else "")
}

check_outcome <- function(e, code, maxvls) {
  ending <- .Call(C_last_ending)
  if (e$.inform >= 2L)
    stop(sprintf("integration method %s failed: %s (status %d)", format_method(code),
                 status_words(code, e$.inform), e$.inform), call. = FALSE)
  if (identical(e$.nrmcon, NA_real_))
    stop(sprintf(paste("nothing was integrated: integration method %s evaluated no points",
                       "within the budget maxvls = %d (%s)"), format_method(code), maxvls,
                 ending$words),
         call. = FALSE)
  if (identical(e$.inform, 1L) &&
      ending$code %in% .velquad_endings[c("work_store", "largest_rule")]) {
    limit <- if (ending$budget_cut)
      sprintf("its work store holds the subregions of %s of the 'maxvls' = %d evaluations",
              format(ending$budget_used, scientific = FALSE), maxvls) else ending$words
    warning(sprintf(paste("integration method %s stopped before the requested accuracy:",
                          "%s. The estimates are usable (status 1); try a larger 'relreq' or",
                          "another method"), format_method(code), limit), call. = FALSE)
  }
  if (is.nan(e$.nrmcon)) {
    warning("the estimated normalising constant is not a number: no estimates", call. = FALSE)
  } else if (!(e$.nrmcon > 0)) {
    warning(paste("the estimated normalising constant is not positive;",
                  "is 'mode' really the mode of the posterior?"), call. = FALSE)
  }
}

format_point <- function(x) {
  labels <- names(x)
  if (is.null(labels)) labels <- sprintf("x%d", seq_along(x))
  # Each coordinate to 15 digits, enough to evaluate the function there again.
  values <- vapply(unname(x), function(v) format(v, digits = 15), "")
  paste0("(", paste(labels, "=", values, collapse = ", "), ")")
}

# What a function returned, in a few words for an error message.
describe_value <- function(v) {
  if (is.null(v)) return("NULL")
  if (!is.atomic(v)) return(sprintf("an object of class '%s'", class(v)[1L]))
  if (length(v) != 1L) return(sprintf("a %s vector of length %d", typeof(v), length(v)))
  if (is.character(v)) return(sprintf("the string \"%s\"", v))
  if (is.nan(v)) return("NaN")
  if (is.na(v)) return("NA")
  format(v)
}

# Steps adapted to each parameter's scale: along each coordinate, the step at which the log
# posterior falls by about 0.005, a tenth of a standard deviation for a normal posterior.
# Steps that leave the support shrink, steps lost in rounding grow; a coordinate along which
# the log posterior does not fall keeps its last step for the Hessian to show it. A trial
# step may leave the support before the scale is known, so errors and warnings there only
# mean "too far", until no step inside the support is long enough to show a fall: then the
# mode is on the boundary of the support.
scale_steps <- function(rows, evaluate, x, f0, labels = NULL) {
  n <- length(x)
  h <- 1e-4 * pmax(abs(x), 1)
  noise <- 64 * .Machine$double.eps * max(abs(f0), 1)
  inside <- double(n)  # the longest step known to stay inside with a fall lost in rounding
  outside <- rep(Inf, n)  # the shortest step known to leave the support, and its point
  edge <- vector("list", n)
  active <- rep(TRUE, n)
  fails <- logical(n)
  # Every parameter takes its next pair of steps in the same block.
  for (iteration in 1:200) {
    moving <- which(active)
    k <- length(moving)
    if (!k) break
    points <- matrix(x, 2L * k, n, byrow = TRUE, dimnames = list(NULL, labels))
    points[cbind(seq_len(k), moving)] <- x[moving] + h[moving]
    points[cbind(k + seq_len(k), moving)] <- x[moving] - h[moving]
    values <- rows(points)
    for (a in seq_len(k)) {
      i <- moving[a]
      f_up <- values[a]
      fall <- f0 - (f_up + values[k + a]) / 2
      done <- FALSE
      if (!is.finite(fall)) {
        outside[i] <- h[i]
        if (is.null(edge[[i]])) edge[[i]] <- points[if (is.finite(f_up)) k + a else a, ]
        h[i] <- if (inside[i] > 0) sqrt(inside[i] * outside[i]) else h[i] / 16
        # A support ending closer than rounding (or 1e-16 of the parameter's size) to the
        # mode leaves no step to difference with.
        if (h[i] < 1e-16 * max(abs(x[i]), 1) || x[i] + h[i] / 2 == x[i] ||
            x[i] - h[i] / 2 == x[i])
          fails[i] <- done <- TRUE
      } else if (abs(fall) <= noise) {
        if (h[i] > 1e150) {
          done <- TRUE
        } else {
          inside[i] <- h[i]
          h[i] <- if (is.finite(outside[i])) sqrt(inside[i] * outside[i]) else h[i] * 1e3
        }
      } else if (fall < 0) {
        done <- TRUE
      } else {
        target <- 0.1 * h[i] / sqrt(2 * fall)
        # The support ends within a tenth of a standard deviation: keep the step that fits.
        if (target >= outside[i]) {
          done <- TRUE
        } else {
          settled <- abs(log(target / h[i])) < log(1.5)
          h[i] <- target
          done <- settled
        }
      }
      if (!done && outside[i] < 1.5 * inside[i]) fails[i] <- done <- TRUE
      if (done) active[i] <- FALSE
    }
  }
  # The first parameter in order whose steps found the boundary, as one at a time would.
  if (any(fails)) {
    i <- which(fails)[1L]
    outside_support(evaluate, unname(edge[[i]]), i, labels)
  }
  h
}

# The label of parameter i in messages: its name, or its place in .par.
parameter_label <- function(labels, i)
  if (is.null(labels)) sprintf(".par[%d]", i) else labels[i]

along_variables <- function(moved, labels)
  paste(sprintf("variable %d (%s)", moved, parameter_label(labels, moved)), collapse = " and ")

# The error of a finite difference that left the support: what 'logpost' gave at the point
# (evaluated again to say it), and what to do.
outside_support <- function(evaluate, point, moved, labels) {
  value <- tryCatch(describe_value(suppressWarnings(evaluate(point))),
                    error = function(err) sprintf("an error (\"%s\")", conditionMessage(err)))
  stop(sprintf(paste("the finite-difference Hessian at the mode steps outside the support of",
                     "the posterior: 'logpost' returned %s at the point %s, a step along %s",
                     "from the mode. The mode must lie inside the support, not on its",
                     "boundary; a parameter whose posterior piles up at a bound is better",
                     "integrated on a transformed scale (for example the log scale)"),
               value, format_point(stats::setNames(point, labels)),
               along_variables(moved, labels)), call. = FALSE)
}

# The library works at z = 1 +- 1e-4 and the functions see centre + scale * z: a parameter
# whose spread is below about 1e-7 of the resolution of doubles at its value (steps h of a
# tenth of that spread) would have its differences lost in rounding there.
check_resolution <- function(x, h, labels) {
  lost <- which(.Machine$double.eps * abs(x) > 1e-6 * h)
  if (!length(lost)) return(invisible())
  i <- lost[1L]
  stop(sprintf(paste("the posterior of %s is too narrow to be resolved in double",
                     "precision: its standard deviation is about %s at a value of %s, where",
                     "the set-up's finite differences round away; centre the parameter",
                     "(integrate for example %s - %s instead, rescaled as you like) so that",
                     "its value is not so far above its spread"),
               along_variables(i, labels), format(signif(10 * h[i], 1)),
               format(x[i], digits = 8), parameter_label(labels, i), format(x[i], digits = 8)),
       call. = FALSE)
}

# Negated Hessian at x by central differences with one Richardson step, as the library
# computes it (its own stencil and arithmetic), but with the steps h, its points evaluated as
# one block. The diagonal differences also give the gradient, and the two estimates of each
# diagonal entry, at h and h/2, how smooth the posterior is (change: NA where smooth).
negated_hessian <- function(rows, evaluate, x, f0, h, labels = NULL) {
  points <- .Call(C_hessian_points, as.double(x), as.double(h))
  moved <- attr(points, "moved")
  attr(points, "moved") <- NULL
  colnames(points) <- labels
  values <- rows(points)
  bad <- which(!is.finite(values))
  if (length(bad)) {
    k <- bad[1L]
    outside_support(evaluate, unname(points[k, ]), moved[k, moved[k, ] > 0L], labels)
  }
  .Call(C_hessian_from_values, as.double(h), as.double(f0), values)
}

# The set-up's findings about smoothness in words, one per parameter where the curvature
# changed with the step.
rough_curvature <- function(change, labels) {
  rough <- which(!is.na(change))
  vapply(rough, function(i)
    sprintf(paste("the log posterior is not smooth at the mode along %s: its finite-difference",
                  "curvature changes by a factor of %s when the step is halved (a kink at or",
                  "near the mode?); the modal covariance and the error estimates assume a",
                  "smooth posterior and may be far off"),
            along_variables(i, labels), format(change[i], digits = 2)), "")
}

# Modal standard deviations from the negated Hessian a, which must be positive definite;
# the check works on a with unit diagonal so that scales far apart do not hide a failure.
modal_scales <- function(a, labels) {
  n <- nrow(a)
  name <- function(i) parameter_label(labels, i)
  fail <- function(where)
    stop(paste0("the Hessian of the log posterior at the mode is not negative definite: ",
                "it does not curve downwards ", where, "; is 'mode' the maximum?"),
         call. = FALSE)
  d <- diag(a)
  bad <- which(!(d > 0))
  if (length(bad)) fail(sprintf("along variable %d (%s)", bad[1L], name(bad[1L])))
  r <- 1 / sqrt(d)
  b <- a * outer(r, r)
  if (any(!is.finite(b))) fail("in some direction (the Hessian is not finite)")
  ev <- eigen(b, symmetric = TRUE)
  if (!(ev$values[n] > 1e-12)) {
    v <- ev$vectors[, n] * r
    v <- v / v[which.max(abs(v))]
    fail(sprintf("in the direction (%s) of (%s)", paste(format(v, digits = 3), collapse = ", "),
                 paste(vapply(seq_len(n), name, ""), collapse = ", ")))
  }
  sqrt(diag(solve(b))) * r
}

# The inverse of a positive definite matrix whose scales may lie far apart, with the log of
# its determinant: both through the matrix with unit diagonal, which is well conditioned.
scaled_inverse <- function(a) {
  r <- 1 / sqrt(diag(a))
  b <- a * outer(r, r)
  list(matrix = solve(b) * outer(r, r),
       log_det = 2 * sum(log(r)) - determinant(b, logarithm = TRUE)$modulus[[1L]])
}

# The supplied mode must be the maximum: the Newton step from it, in modal standard
# deviations, is a tiny fraction of one at a maximum (rounding and the differences' own
# error), and anything beyond a twentieth means the integration would be centred elsewhere.
check_maximum <- function(d, scale, labels, searched) {
  sds <- drop(scaled_inverse(d$hessian)$matrix %*% d$gradient) / scale
  far <- which(abs(sds) > 0.05)
  if (!length(far)) return(invisible())
  moves <- paste(sprintf("variable %d (%s) by %s", far, parameter_label(labels, far),
                         sprintf("%.2g", sds[far])), collapse = ", ")
  stop(sprintf(paste("the point given as 'mode' is not the maximum of the log posterior: a",
                     "Newton step from it moves %s modal standard deviations; %s"), moves,
               if (searched)
                 paste("the search for the mode (find_mode = TRUE) stopped short of the",
                       "maximum: start it nearer, or give the maximum as 'mode'")
               else "give the maximum as 'mode', or set find_mode = TRUE to search for it"),
       call. = FALSE)
}

# The call the library evaluates: the user's function under the user's own name (so that an
# error in it shows that name), applied to .par and to the extra arguments themselves, which
# saves the cost of a wrapper closure at every evaluation. A function without a name of its
# own, or whose name starts with "." (as every variable of the library does) or is already
# the other function's, is bound under its role's name, which starts with "." and so is
# never a user's: an anonymous log posterior and a mean function called logpost cannot meet.
user_call <- function(e, expr, role, fun, extras) {
  name <- if (is.name(expr)) as.character(expr) else ""
  if (!nzchar(name) || startsWith(name, ".") ||
      (exists(name, envir = e, inherits = FALSE) && !identical(get(name, envir = e), fun)))
    name <- c(logpost = ".logpost", means = ".meanfns")[[role]]
  assign(name, fun, envir = e)
  # Language objects among the arguments would be evaluated; quoting keeps them values. The
  # quoting is R's own quote() itself, which no function of the user's can stand in for.
  extras <- lapply(extras, function(v) if (is.language(v)) as.call(list(base::quote, v)) else v)
  as.call(c(list(as.name(name), quote(.par)), extras))
}

# Labels of the additional means: the names the function gives its result, found on a point
# without names so that names inherited from the parameters do not count; f1, f2, ... where
# it gives none.
extra_labels <- function(means, mode, at_mode, ...) {
  k <- length(at_mode)
  plain <- tryCatch(means(unname(mode), ...), error = function(err) NULL)
  labels <- if (length(plain) == k) names(plain) else names(at_mode)
  if (is.null(labels)) labels <- character(k)
  missing <- is.na(labels) | !nzchar(labels)
  labels[missing] <- sprintf("f%d", seq_len(k))[missing]
  labels
}

# The integration methods with their codes, a line on each, their default transformation
# control and whether they are built.
velquad_methods <- function() {
  table <- .velquad_method_table
  table$available <- vapply(table$code, function(code) .Call(C_method_available, code),
                            logical(1))
  table
}

default_transform <- function(code) {
  t <- .velquad_method_table$transform[match(code, .velquad_method_table$code)]
  if (is.na(t)) 20L else t
}

# Argument errors are reported against the caller's own call. A name may be shortened to
# any prefix that only one method's name starts with.
method_code <- function(method, call = sys.call(-1L)) {
  methods <- .velquad_methods
  if (is.character(method) && length(method) == 1L) {
    i <- if (is.na(method)) NA_integer_ else charmatch(method, names(methods))
    if (identical(i, 0L))
      stop(simpleError(sprintf("'method' \"%s\" is ambiguous: matches %s", method,
                               paste(dQuote(names(methods)[startsWith(names(methods), method)],
                                            FALSE), collapse = ", ")), call))
    if (is.na(i))
      stop(simpleError(sprintf("'method' should be one of %s, not \"%s\"",
                               paste(dQuote(names(methods), FALSE), collapse = ", "),
                               method), call))
    return(unname(methods[i]))
  }
  code <- whole_number(method, "method", call)
  if (!code %in% methods)
    stop(simpleError(sprintf("there is no integration method %d: the methods are %s", code,
                             paste(sprintf("%d (%s)", methods, names(methods)),
                                   collapse = ", ")), call))
  code
}

format_method <- function(code) {
  name <- names(.velquad_methods)[match(code, .velquad_methods)]
  if (is.na(name)) sprintf("%d", code) else sprintf("'%s' (%d)", name, code)
}

# An evaluation budget: a whole number from 1 to the largest integer.
budget <- function(x, call = sys.call(-1L)) {
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || x != round(x))
    stop(simpleError("'maxvls' must be a single whole number", call))
  if (x < 1) stop(simpleError("'maxvls' must be at least 1", call))
  if (x > .Machine$integer.max)
    stop(simpleError(sprintf("'maxvls' must be at most %d, the largest integer",
                             .Machine$integer.max), call))
  as.integer(x)
}

check_relreq <- function(relreq) {
  if (!is.numeric(relreq) || length(relreq) != 1L || is.na(relreq) || relreq < 0 ||
      !is.finite(relreq))
    stop("'relreq' must be a single non-negative number", call. = FALSE)
}

check_flag <- function(x, what) {
  if (!is.logical(x) || length(x) != 1L || is.na(x))
    stop(sprintf("'%s' must be TRUE or FALSE", what), call. = FALSE)
}

# Names of the parameters, when given, label every result: none may be empty or repeated.
check_names <- function(labels, what) {
  if (is.null(labels)) return(invisible())
  bad <- is.na(labels) | !nzchar(labels)
  if (any(bad)) stop(sprintf("%s has an empty or NA name at position %d", what,
                             which(bad)[1L]), call. = FALSE)
  if (anyDuplicated(labels))
    stop(sprintf("%s has the name \"%s\" more than once", what,
                 labels[anyDuplicated(labels)]), call. = FALSE)
}

whole_number <- function(x, what, call = sys.call(-1L)) {
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || x != round(x) ||
      abs(x) > .Machine$integer.max)
    stop(simpleError(sprintf("'%s' must be a single whole number", what), call))
  as.integer(x)
}

search_mode <- function(lp, start) {
  fit <- stats::optim(start, lp, method = "BFGS",
                      control = list(fnscale = -1, reltol = 1e-12, maxit = 1000L))
  if (fit$convergence != 0L) warning("the search for the mode did not converge")
  fit$par
}

# Full symmetric matrix from a packed lower triangle stored row by row.
unpack_symmetric <- function(packed, n) {
  m <- matrix(0, n, n)
  m[upper.tri(m, diag = TRUE)] <- packed  # column-major upper = row-major lower
  m[lower.tri(m)] <- t(m)[lower.tri(m)]
  m
}

unpack_lower <- function(packed, n) {
  m <- matrix(0, n, n)
  m[upper.tri(m, diag = TRUE)] <- packed
  t(m)
}

# Results in the parameters' own coordinates: the library's are those of z = (x - centre) /
# scale when the front end standardised (centre NULL otherwise). state holds what the
# computation was run with, and is kept with the result for update().
new_velquad <- function(state, call) {
  e <- state$env
  n <- state$n
  code <- state$code
  transform <- state$transform
  labels <- state$labels
  if (is.null(labels)) labels <- paste0("x", seq_len(n))
  standardised <- !is.null(state$centre)
  centre <- if (standardised) state$centre else double(n)
  scale <- if (standardised) state$scale else rep(1, n)
  log_scale <- state$log_scale
  log_jacobian <- sum(log(scale))
  factor <- library_factor(e, n, code, transform, state$scale)
  log_det <- sum(log(diag(factor)))
  positive <- isTRUE(e$.nrmcon > 0)
  covariance <- if (positive) unpack_symmetric(e$.covrnc, n) * outer(scale, scale) else
    matrix(NA_real_, n, n)
  dimnames(covariance) <- list(labels, labels)
  # What the method's own error estimate cannot see (see error_widening()).
  widening <- if (is.null(state$widening)) 1 else state$widening
  covariance_errors <- if (positive)
    widening * unpack_symmetric(.Call(C_covariance_errors, n), n) * outer(scale, scale) else
    matrix(NA_real_, n, n)
  dimnames(covariance_errors) <- list(labels, labels)
  means <- if (positive) e$.means else rep(NA_real_, state$mn)
  errors <- if (positive) widening * e$.errors else rep(NA_real_, state$mn)
  first <- seq_len(n)
  means[first] <- centre + scale * means[first]
  # Adding the centre rounds in the last bit of the mean.
  errors[first] <- scale * errors[first] + 2 * .Machine$double.eps * abs(means[first])
  nq <- if (is.null(state$quantities)) 0L else state$quantities
  derived <- if (nq > 0L) seq.int(length(means) - nq + 1L, length(means)) else integer(0)
  raw <- if (positive) library_marginals(state) else NULL
  quantity_sd <- numeric(0)
  if (nq > 0L && !is.null(raw)) {
    q <- quantity_means(raw, n, means[derived], errors[derived])
    means[derived] <- q$mean
    errors[derived] <- q$error
    quantity_sd <- q$sd
  }
  marginals <- if (!is.null(raw)) read_marginals(state, raw, quantity_sd)
  extra <- setdiff(seq_along(means)[-first], derived)
  # A derived quantity's mean is judged against its posterior sd, as a parameter's is.
  judged <- c(first, derived, extra)
  relative_error <- constant_rounding(widening * e$.relreq / abs(e$.nrmcon),
                                      state$before + e$.maxvls,
                                      log(abs(e$.nrmcon)), log_scale, log_jacobian)
  status <- if (!positive) 1L else
    accuracy_status(e, means[judged], errors[judged],
                    c(sqrt(pmax(diag(covariance), 0)), quantity_sd), relative_error)
  # The front end's Hessian where it is the truer (see modal_hessian()).
  if (!is.null(state$hessian)) {
    inverse <- scaled_inverse(state$hessian)
    modal <- inverse$matrix
    log_det <- 0.5 * inverse$log_det
  } else {
    modal <- factor %*% t(factor)
  }
  dimnames(modal) <- list(labels, labels)
  fit <- structure(
    list(
      log_constant = if (positive) log(e$.nrmcon) + log_scale + log_jacobian else NA_real_,
      constant = if (positive) e$.nrmcon * exp(log_scale + log_jacobian) else NA_real_,
      constant_error = relative_error * abs(e$.nrmcon) * exp(log_scale + log_jacobian),
      relative_error = relative_error,
      means = stats::setNames(means[first], labels),
      mean_errors = stats::setNames(errors[first], labels),
      covariance = covariance,
      covariance_errors = covariance_errors,
      extra_means = stats::setNames(means[extra], state$extra_names[extra - n]),
      extra_errors = stats::setNames(errors[extra], state$extra_names[extra - n]),
      quantities = stats::setNames(means[derived], state$quantity_names),
      quantity_errors = stats::setNames(errors[derived], state$quantity_names),
      marginals = marginals,
      log_laplace = n / 2 * log(2 * pi) + log_det + state$lpmax,
      log_max = state$lpmax,
      mode = stats::setNames(state$mode, labels),
      modal_covariance = modal,
      evaluations = state$before + e$.maxvls,
      status = status,
      method = code,
      transform = transform,
      first_stage = first_stage_result(state$first, centre, scale, log_scale + log_jacobian,
                                       labels),
      standardization = if (standardised) list(centre = centre, scale = scale) else NULL,
      diagnostics = NULL,
      call = call
    ),
    class = "velquad",
    continuation = if (positive) state else NULL
  )
  with_diagnostics(fit, state$diagnostics, library_diagnostics(n), code, transform, labels,
                   widened = widening > 1)
}

# The result with its diagnostics: the reasons its errors may not hold, and the raw signs
# behind them. Where there are any, the requested accuracy is not taken as reached.
with_diagnostics <- function(fit, setup, lib, code, transform, labels, widened = FALSE) {
  d <- result_diagnostics(fit, lib, code, transform, labels)
  if (widened) d$rows <- widened_notes(d$rows)
  fit$diagnostics <- bind_diagnostics(if (is.null(setup)) diagnostic_rows() else setup, d$rows)
  rownames(fit$diagnostics) <- NULL
  fit$weights <- lib$weights
  fit$shape <- d$signs
  if (any(fit$diagnostics$doubt)) fit$status <- 1L
  fit
}

# The first of two stages in the parameters' coordinates: its estimate of the log constant
# with its relative error, its posterior means (the centre of the second stage), its
# evaluations and whether the second stage was recentred there; NULL with one stage.
first_stage_result <- function(first, centre, scale, log_shift, labels) {
  if (is.null(first)) return(NULL)
  positive <- isTRUE(first$constant > 0)
  list(log_constant = if (positive) log(first$constant) + log_shift else NA_real_,
       relative_error = first$error / abs(first$constant),
       means = if (first$recentred) stats::setNames(centre + scale * first$centre, labels) else
         NULL,
       evaluations = first$evaluations, recentred = first$recentred, shift = first$shift,
       spread = first$spread)
}

# The library's modal covariance factor in the parameters' own coordinates (scale NULL when
# it worked in them), without the widening of the Student t choice.
library_factor <- function(e, n, code, transform, scale) {
  factor <- unpack_lower(e$.covmod, n)
  widened <- transform >= 1L && transform <= 9L && code <= 19L
  stretch <- if (widened) sqrt((transform + n) / transform) else 1
  factor / stretch * (if (is.null(scale)) 1 else scale)
}

# The relative error of the constant, at least what floating point leaves in it: the
# rounding of the sum over the evaluations, which the spread of a nearly constant integrand
# does not show (sqrt(evaluations) eps for independent roundings; 16 times that, since the
# integrand's own rounding can lean one way), and that of the logarithms added to it.
constant_rounding <- function(error, evaluations, ...) {
  eps <- .Machine$double.eps
  max(error, 16 * sqrt(evaluations) * eps + 4 * eps * sum(abs(c(...))))
}

# Continues the integration of a result with the method's own restart: the same set-up
# (mode, factor, transformations, standardisation), the method's retained state, and a
# further budget of maxvls evaluations. Any other change starts a new computation.
update.velquad <- function(object, maxvls, ..., relreq = NULL, print = FALSE,
                           progress = interactive(), evaluate = TRUE) {
  if (...length() || !isTRUE(evaluate)) {
    # As update.default does it: the call with the changes, evaluated where update was.
    fresh <- object$call
    if (is.null(fresh)) stop("this result has no call to update")
    changes <- as.list(match.call(expand.dots = FALSE)$...)
    if (!missing(maxvls)) changes$maxvls <- maxvls
    if (!missing(relreq)) changes$relreq <- relreq
    if (!missing(print)) changes$print <- print
    if (!missing(progress)) changes$progress <- progress
    for (a in names(changes)) fresh[[a]] <- changes[[a]]
    return(if (isTRUE(evaluate)) eval(fresh, parent.frame()) else fresh)
  }
  if (missing(maxvls))
    stop("give 'maxvls', the further budget of evaluations to continue with")
  maxvls <- budget(maxvls, sys.call())
  if (!is.logical(print) || length(print) != 1L || is.na(print))
    stop("'print' must be TRUE or FALSE")
  check_flag(progress, "progress")
  state <- attr(object, "continuation", exact = TRUE)
  if (!inherits(object, "velquad") || is.null(state))
    stop(paste("this result has no integration to continue (it gave no positive",
               "constant): run velquad() again"), call. = FALSE)
  if (.velquad_state$busy)
    stop(paste("velquad is not re-entrant: update() was called from inside a log posterior",
               "or mean function of a running velquad() computation"), call. = FALSE)
  check_continuable(state)
  need <- budget_need(state$code, state$n, state$mn, TRUE, marginal_components(state))
  if (need$minimum <= 0)
    stop(sprintf(paste("integration method %s cannot continue this result: %s. Run",
                       "velquad() again with a larger 'relreq' or another method"),
                 format_method(state$code), .Call(C_ending_text, need$limit)), call. = FALSE)
  if (maxvls < need$minimum)
    stop(budget_message(state$code, state$n, maxvls, need$minimum, TRUE),
         "; the result is unchanged and can still be continued", call. = FALSE)
  .velquad_state$busy <- TRUE
  on.exit(.velquad_state$busy <- FALSE)
  e <- state$env
  relreq_before <- e$.relreq_in
  if (!is.null(relreq)) {
    check_relreq(relreq)
    e$.relreq_in <- as.double(relreq)
  }
  e$.relreq <- library_relreq(e$.relreq_in, state$mode, state$centre, state$scale)
  e$.maxvls <- as.integer(maxvls)
  e$.numtrn <- -1L  # with the same method: no new set-up, the method continues
  e$.nrmcon <- NA_real_
  e$.inform <- -1L
  e$.pru <- if (print) 1L else 0L
  e$.progress <- progress
  state$before <- object$evaluations
  run <- function() .Call(C_VADIVOR_CONTINUE, state$log_call, state$mean_call, e,
                          state$computation)
  state$computation <- run_library(e, state$log_call, state$mean_call, state$raw_call, run)
  if (identical(e$.nrmcon, NA_real_) && e$.inform < 2L) {
    # A method that has nothing left to do within the request evaluates nothing: what it
    # had stands, and the library's count says nothing changed, so the result can still
    # be continued (with a smaller 'relreq', say).
    e$.relreq_in <- relreq_before
    ending <- .Call(C_last_ending)
    warning(sprintf(paste("the continuation by integration method %s evaluated no points",
                          "within maxvls = %d (%s); the result is unchanged"),
                    format_method(state$code), maxvls, ending$words), call. = FALSE)
    return(object)
  }
  check_outcome(e, state$code, maxvls)
  call <- object$call
  if (!is.null(call)) call$maxvls <- object$evaluations + maxvls
  fit <- new_velquad(state, call)
  warn_diagnostics(fit$diagnostics)
  fit
}

# Whether the library's retained integration is still the one of this result; the refusal
# says why not.
check_continuable <- function(state) {
  if (!identical(state$session, .velquad_state$session))
    stop(paste("this result cannot be continued: it comes from another session, whose",
               "integration the library does not hold"), call. = FALSE)
  run <- .Call(C_last_run)
  if (identical(state$computation, run$count)) return(invisible())
  if (run$unfinished && run$continuation && identical(run$continued, state$computation))
    stop(paste("this result cannot be continued: its last continuation was interrupted (by",
               "an error or an interrupt) part way, so the library's retained integration is",
               "no longer this result's. Run velquad() again"), call. = FALSE)
  stop(paste("this result cannot be continued: the library's retained integration belongs",
             "to another computation (another posterior, dimension or method has been",
             "integrated since)"), call. = FALSE)
}

# The request handed to the library. In standardised coordinates z has unit scale and the
# mode at 1, so a parameter's integral meets a relative request relreq when the error of its
# mean, a ratio of two integrals with errors of up to relreq each, is within about 2 relreq
# of a posterior sd: the request is halved so that stopping early still means the means'
# accuracy is met.
library_relreq <- function(relreq, mode, centre, scale)
  as.double(relreq) * if (is.null(centre)) 1 else 0.5

# The accuracy test on the results in the parameters' own coordinates, by the library's own
# test: the constant against relreq times itself, a parameter's mean against relreq times its
# posterior sd (a mean near zero can meet its request; shifting a parameter changes nothing),
# an additional mean against relreq times its absolute value (a derived quantity's mean is
# judged as a parameter's, against its sd). An error equal to its bound
# passes; a NaN error or estimate does not. Without sd every mean is judged as an additional
# one.
accuracy_status <- function(e, means, errors, sd = numeric(),
                            relative_error = e$.relreq / abs(e$.nrmcon)) {
  extra <- means[seq_along(means) > length(sd)]
  met <- .Call(C_accuracy_met, as.double(c(relative_error * abs(e$.nrmcon), errors)),
               as.double(c(e$.nrmcon, sd, extra)), as.double(e$.relreq_in))
  if (all(met)) 0L else 1L
}

print.velquad <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat("velquad posterior integration,", format_method(x$method), "\n")
  if (is.na(x$log_constant)) {
    cat("The estimated normalising constant is not positive or not a number: no results.\n")
  } else {
    cat(sprintf("log normalising constant: %s (relative error %s)\n",
                format(x$log_constant, digits = digits),
                format(x$relative_error, digits = 2)))
    cat("posterior means:\n")
    print(x$means, digits = digits)
  }
  cat(x$evaluations, "evaluations;", accuracy_words(x), "\n")
  cat(format_diagnostics(x$diagnostics), sep = "\n")
  invisible(x)
}

# "Requested accuracy reached" only where the errors behind it can be trusted.
accuracy_words <- function(x) {
  if (any(x$diagnostics$doubt))
    return("requested accuracy not confirmed (see the diagnostics below)")
  if (identical(x$status, 0L)) "requested accuracy reached" else "requested accuracy not reached"
}

summary.velquad <- function(object, ...) {
  sd <- sqrt(pmax(diag(object$covariance), 0))
  table <- cbind(mean = object$means, `std. error` = object$mean_errors, sd = sd,
                 mode = object$mode)
  if (!is.null(object$marginals)) {
    # The median and the central 95% interval beside each mean; derived quantities below.
    if (length(object$quantities))
      table <- rbind(table, cbind(mean = object$quantities,
                                  `std. error` = object$quantity_errors,
                                  sd = object$marginals$quantity_sd, mode = NA_real_))
    q <- unclass(suppressWarnings(quantile(object, c(0.5, 0.025, 0.975))))
    table <- cbind(table, median = q[, 1L], `2.5%` = q[, 2L], `97.5%` = q[, 3L])
  }
  extra <- if (length(object$extra_means))
    cbind(mean = object$extra_means, `std. error` = object$extra_errors) else NULL
  structure(list(object = object, table = table, extra = extra), class = "summary.velquad")
}

print.summary.velquad <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  o <- x$object
  cat("velquad posterior integration,", format_method(o$method), "\n\n")
  cat("log normalising constant:", format(o$log_constant, digits = digits),
      " relative error:", format(o$relative_error, digits = 2), "\n")
  cat("Laplace approximation:   ", format(o$log_laplace, digits = digits), "\n")
  cat("log posterior at mode:   ", format(o$log_max, digits = digits), "\n\n")
  print(x$table, digits = digits)
  if (!is.null(x$extra)) {
    cat("\nadditional means:\n")
    print(x$extra, digits = digits)
  }
  cat("\nposterior covariance:\n")
  print(o$covariance, digits = digits)
  cat("\nmodal covariance (minus the inverse Hessian at the mode):\n")
  print(o$modal_covariance, digits = digits)
  cat("\n", o$evaluations, " evaluations; status ", o$status, " (", accuracy_words(o), ")\n",
      sep = "")
  if (!is.null(o$weights))
    cat(sprintf("weights: %.0f points, effective sample size %.0f, Pareto k %s\n",
                o$weights[["samples"]], o$weights[["ess"]],
                format(o$weights[["pareto_k"]], digits = 2)))
  if (!is.null(o$check)) cat(format_check(o$check), "\n")
  cat(format_diagnostics(o$diagnostics), sep = "\n")
  invisible(x)
}
