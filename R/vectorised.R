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
  log_value <- function(r)
    if ((is.numeric(r) || is.logical(r)) && length(r) >= 1L) as.double(r[[1L]]) else NA_real_
  mean_values <- function(r, k) {
    if (!is.numeric(r) && !is.logical(r))
      stop(sprintf("the mean functions must return a numeric vector of length %d, not a %s vector",
                   k, typeof(r)), call. = FALSE)
    if (length(r) < k)
      stop(sprintf("the mean functions must return %d values, but returned %d", k, length(r)),
           call. = FALSE)
    as.double(r[seq_len(k)])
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
    function(x) vapply(seq_len(nrow(x)), function(i) log_value(call_f(x[i, ])), 0)
  } else {
    function(x, k) {
      out <- vapply(seq_len(nrow(x)), function(i) mean_values(call_f(x[i, ]), k), double(k))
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
    current <- e$.inblock
    if (!is.language(current)) {
      # The library's own errors name the call they come from, which is this one here: they
      # are made to name the caller's, as without blocks.
      call <- conditionCall(cnd)
      if (is.call(call) && identical(call[[1L]], quote(withCallingHandlers)))
        stop(simpleError(conditionMessage(cnd), caller))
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


