# Vectorised and parallel evaluation of the user's functions (documented in
# man/velquad-vectorised.Rd).
#
# The library hands its points to R a block at a time, in the matrix .pars (one point per row,
# in the parameters' own coordinates, columns named after them); the calls .lpblock and
# .mnblock in the computation's environment evaluate a whole block. Everything here only
# decides which calls those are; the points, their order and every value stay the library's,
# so a block gives the doubles one-point evaluation gives.

# What velquad() needs to evaluate in blocks, or NULL when it evaluates one point at a time:
# the user's functions and the names they were given under, the form they take, the cores.
batch_setup <- function(logpost, means, vectorized, cores, lp_expr, mn_expr) {
  if (!is.logical(vectorized) || length(vectorized) != 1L || is.na(vectorized))
    stop("'vectorized' must be TRUE or FALSE", call. = FALSE)
  cores <- batch_cores(cores)
  if (!vectorized && identical(cores, 1L)) return(NULL)
  one_row <- function(x) matrix(x, 1L, dimnames = list(NULL, names(x)))
  # Plain one-point versions, for the front end's own evaluations (mode search, labels).
  point_lp <- if (vectorized) function(x, ...) logpost(one_row(x), ...) else logpost
  point_mn <- if (is.null(means) || !vectorized) means else function(x, ...) {
    r <- means(one_row(x), ...)
    if (is.matrix(r) && nrow(r) == 1L) r[1L, ] else r
  }
  list(logpost = logpost, means = means, lp_expr = lp_expr, mn_expr = mn_expr,
       vectorized = vectorized, cores = cores, one_row = one_row,
       point_lp = point_lp, point_mn = point_mn)
}

# cores: a whole number of processes, or "future" for the registered future plan.
batch_cores <- function(cores) {
  if (identical(cores, "future")) {
    if (!requireNamespace("future.apply", quietly = TRUE))
      stop("cores = \"future\" needs the package future.apply", call. = FALSE)
    loadNamespace("parallel")
    return(cores)
  }
  if (!is.numeric(cores) || length(cores) != 1L || is.na(cores) || cores < 1 ||
      cores != round(cores) || cores > 1024)
    stop("'cores' must be a whole number from 1 to 1024, or \"future\"", call. = FALSE)
  cores <- as.integer(cores)
  if (cores > 1L && .Platform$OS.type == "windows") {
    message("velquad: 'cores' > 1 needs fork(), which Windows lacks; evaluating serially")
    cores <- 1L
  }
  # Loaded before the integration starts: loading parallel draws a random port, which
  # reloads R's generator in the middle of the library's stream.
  if (cores > 1L) loadNamespace("parallel")
  cores
}

# Binds the block calls in e and returns the one-point calls to use instead of the front
# end's (NULL where the front end's own call serves). The user's functions keep the names
# they were given under, so that their errors show the user's own call.
batch_calls <- function(b, e, extras) {
  lp_call <- user_call(e, b$lp_expr, "logpost", b$logpost, extras)
  mn_call <- if (is.null(b$means)) NULL else
    user_call(e, b$mn_expr, "means", b$means, extras)
  point <- list(log = NULL, mean = NULL)
  if (b$vectorized) {
    e$.row <- b$one_row
    point$log <- lp_call
    point$log[[2L]] <- quote(.row(.par))
    if (!is.null(mn_call)) {
      point$mean <- mn_call
      point$mean[[2L]] <- quote(.row(.par))
    }
  } else {
    point$log <- lp_call
    point$mean <- mn_call
  }
  if (identical(b$cores, 1L)) {
    e$.lpblock <- lp_call
    e$.lpblock[[2L]] <- quote(.pars)
    if (!is.null(mn_call)) {
      e$.mnblock <- mn_call
      e$.mnblock[[2L]] <- quote(.pars)
    }
  } else {
    e$.parkrng <- TRUE  # the parallel machinery may reload R's generator
    e$.lpparallel <- parallel_block(b$logpost, extras, b$vectorized, b$cores, NULL)
    e$.lpblock <- quote(.lpparallel(.pars))
    if (!is.null(mn_call)) {
      # The one-point bridge takes the first .mn - .m values of a mean-function result.
      wanted <- function() e$.mn - e$.m
      e$.mnparallel <- parallel_block(b$means, extras, b$vectorized, b$cores, wanted)
      e$.mnblock <- quote(.mnparallel(.pars))
    }
  }
  point
}

# A function of a block that splits its rows into contiguous chunks, one per process, and
# evaluates each chunk as the serial path would; wanted is NULL for the log posterior and
# gives the number of mean-function values otherwise.
parallel_block <- function(f, extras, vectorized, cores, wanted) {
  call_f <- function(x) do.call(f, c(list(x), extras), quote = TRUE)
  log_value <- function(r, x) {
    if (!(is.numeric(r) || is.logical(r)) || length(r) < 1L)
      point_error(log_value_message(r, x))
    as.double(r[[1L]])
  }
  mean_values <- function(r, k, x) {
    if (!is.numeric(r) && !is.logical(r))
      point_error(sprintf(paste("the mean functions must return a numeric vector of length %d,",
                                "not a %s vector, at the point %s"),
                          k, typeof(r), format_point(x)))
    if (length(r) != k)
      point_error(sprintf("the mean functions must return %d values, but returned %d %s %s",
                          k, length(r), "at the point", format_point(x)))
    as.double(r)
  }
  rows_of <- if (vectorized && is.null(wanted)) {
    function(x) {
      r <- call_f(x)
      if (length(r) != nrow(x))
        stop(sprintf(paste("the vectorised log posterior must return a numeric vector of one",
                           "value per row (%d), not of length %d"), nrow(x), length(r)),
             call. = FALSE)
      r
    }
  } else if (vectorized) {
    function(x, k) {
      r <- call_f(x)
      if (length(r) != nrow(x) * k)
        stop(sprintf("the vectorised mean functions must return a matrix of %d rows and %d columns",
                     nrow(x), k), call. = FALSE)
      matrix(as.double(r), nrow(x), k)
    }
  } else if (is.null(wanted)) {
    function(x) vapply(seq_len(nrow(x)), function(i) log_value(call_f(x[i, ]), x[i, ]), 0)
  } else {
    function(x, k) {
      out <- vapply(seq_len(nrow(x)), function(i) mean_values(call_f(x[i, ]), k, x[i, ]),
                    double(k))
      matrix(out, nrow(x), k, byrow = TRUE)
    }
  }
  force(cores)
  function(x) {
    m <- nrow(x)
    k <- min(if (identical(cores, "future")) future::nbrOfWorkers() else cores, m)
    chunks <- lapply(split(seq_len(m), ceiling(seq_len(m) * k / m)),
                     function(rows) x[rows, , drop = FALSE])
    evaluate <- if (is.null(wanted)) rows_of else {
      count <- wanted()
      function(x) rows_of(x, count)
    }
    parts <- if (k < 2L) list(evaluate(x)) else if (identical(cores, "future"))
      future.apply::future_lapply(chunks, evaluate, future.seed = FALSE) else
      suppressWarnings(parallel::mclapply(chunks, evaluate, mc.cores = k, mc.set.seed = FALSE))
    # A chunk that failed in its process is evaluated here, where its error (if it is one
    # of the function's) reaches the handler that names the point.
    for (j in seq_along(parts))
      if (is.null(parts[[j]]) || inherits(parts[[j]], "try-error"))
        parts[[j]] <- evaluate(chunks[[j]])
    if (is.null(wanted)) unlist(parts, use.names = FALSE) else do.call(rbind, parts)
  }
}

# Evaluates expr (the library's computation) so that an R error raised while a block is
# evaluated is reported as for one point: the block's rows are evaluated again one at a time
# and the first that fails gives its own error, with the point named.
with_batch_errors <- function(b, e, point, expr) {
  if (is.null(b)) return(expr)
  caller <- sys.call(-1L)
  withCallingHandlers(expr, error = function(cnd) {
    if (inherits(cnd, "velquad_point_error")) return()  # it names its point already
    current <- e$.inblock
    if (!is.language(current)) {
      # The library's own errors name the call they come from, which is this one here: they
      # are made to name the caller's, as without blocks. A result of the wrong size for its
      # block most often comes from a function of one point given vectorized = TRUE.
      call <- conditionCall(cnd)
      message <- conditionMessage(cnd)
      if (startsWith(message, "the vectorised "))
        stop(simpleError(paste0(message, "\n  (with vectorized = TRUE the functions are ",
                                "given a matrix with one point per row, and return one value ",
                                "or one row of values per point)"), caller))
      if (is.call(call) && identical(call[[1L]], quote(withCallingHandlers)))
        stop(simpleError(message, caller))
      return()
    }
    e$.inblock <- NULL
    x <- e$.pars
    call <- if (identical(current, e$.lpblock)) point$log else point$mean
    for (k in seq_len(nrow(x))) {
      at <- new.env(parent = e)
      at$.par <- x[k, ]
      err <- tryCatch({
        eval(call, at)
        NULL
      }, error = function(err) err)
      if (!is.null(err))
        stop(simpleError(sprintf("%s\n  at the point %s, row %d of a block of %d",
                                 conditionMessage(err), format_point(x[k, ]), k, nrow(x)),
                         conditionCall(err)))
    }
    stop(simpleError(sprintf("%s\n  in a block of %d points, none of which fails alone",
                             conditionMessage(cnd), nrow(x)), conditionCall(cnd)))
  })
}



# An error that names the point it happened at, passed on as it stands by with_batch_errors.
point_error <- function(message)
  stop(structure(class = c("velquad_point_error", "error", "condition"),
                 list(message = message, call = NULL)))

# A checker of the front end's first evaluations at the mode (and of the search for it):
# checked(expr, mode) evaluates expr so that a function written for the other form than
# 'vectorized' says gets an error saying so, rather than the raw error it meets (say
# "non-conformable arguments"). Only when expr fails are the functions tried at the mode in
# both forms: one that fails, or gives the wrong number of values, in the form given but not
# in the other takes the other form.
form_check <- function(logpost, means, vectorized, extras, call) {
  force(logpost)
  force(means)
  function(expr, mode) withCallingHandlers(expr, error = function(cnd) {
    hint <- form_hint(logpost, means, mode, vectorized, extras)
    if (!is.null(hint))
      stop(simpleError(sprintf("%s\n  (with vectorized = %s: %s)", hint, vectorized,
                               conditionMessage(cnd)), call))
  })
}

form_hint <- function(logpost, means, mode, vectorized, extras) {
  x <- stats::setNames(as.double(mode), names(mode))
  row <- matrix(x, 1L, dimnames = list(NULL, names(mode)))
  attempt <- function(f, at)
    tryCatch(suppressWarnings(do.call(f, c(list(at), extras), quote = TRUE)),
             error = function(err) NULL)
  number <- function(v) (is.numeric(v) || is.logical(v)) && length(v) == 1L && !is.na(v)
  numbers <- function(v) (is.numeric(v) || is.logical(v)) && length(v) >= 1L
  other_form <- function(f, ok) {
    if (is.null(f)) return(FALSE)
    !ok(attempt(f, if (vectorized) row else x)) && ok(attempt(f, if (vectorized) x else row))
  }
  what <- if (other_form(logpost, number)) "logpost" else
    if (other_form(means, numbers)) "means" else return(NULL)
  if (vectorized)
    sprintf(paste("'%s' takes one point (a vector of parameters), not a matrix of points:",
                  "give vectorized = FALSE"), what)
  else
    sprintf(paste("'%s' takes a matrix of points, one per row, not a single point:",
                  "give vectorized = TRUE"), what)
}
