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
    if (!requireNamespace("future", quietly = TRUE))
      stop("cores = \"future\" needs the package future", call. = FALSE)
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
    bind_parallel(b, e, extras, lp_call, mn_call, point)
  }
  point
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
    log <- identical(current, e$.lpblock) || identical(current, e$.lpsetup)
    call <- if (log) point$log else point$mean
    for (k in seq_len(nrow(x))) {
      err <- point_failure(call, e, x, k)
      if (!is.null(err)) stop(row_error(conditionMessage(err), conditionCall(err), x, k))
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

# The error of the one-point call at row k of the block x, evaluated here, or NULL.
point_failure <- function(call, e, x, k) {
  at <- new.env(parent = e)
  at$.par <- x[k, ]
  tryCatch({
    eval(call, at)
    NULL
  }, error = function(err) err)
}

# An error raised at row k of the block x, with the point named to full precision; it
# names its point, so that the handlers pass it on as it stands.
row_error <- function(message, call, x, k)
  structure(class = c("velquad_point_error", "error", "condition"),
            list(message = sprintf("%s\n  at the point %s, row %d of a block of %d", message,
                                   format_point(x[k, ]), k, nrow(x)), call = call))

# ---- Parallel evaluation ----------------------------------------------------------------
#
# A block is shared out in contiguous chunks, one per process, and its values put back in
# the block's order, so that who evaluates a point changes nothing. The workers live for the
# whole computation: forked processes of this session that talk to it over local sockets
# (cores = k, this process evaluating one share itself), or the registered future plan's
# workers (cores = "future"). Sharing out a block costs a round trip, so the cost of the
# function is measured on the first blocks and the blocks stay here whenever sharing them
# out would not gain; a function too cheap to ever gain is evaluated as cores = 1 would.

# The largest block the library hands over (kMaxBlock in src/common/block.hpp).
max_block <- 1024L

# Binds .lpblock (and .mnblock) to the parallel evaluation of a block and makes the workers'
# pool, started at the first block that is worth sharing out.
bind_parallel <- function(b, e, extras, lp_call, mn_call, point) {
  # The future machinery may reload R's generator, which is parked around its blocks (and
  # the set-up then evaluates one point at a time); forked workers leave it alone.
  e$.parkrng <- identical(b$cores, "future")
  evaluators <- list(log = chunk_evaluator(b$logpost, extras, b$vectorized, FALSE))
  if (!is.null(mn_call))
    evaluators$mean <- chunk_evaluator(b$means, extras, b$vectorized, TRUE)
  pool <- if (identical(b$cores, "future")) future_pool(evaluators) else
    fork_pool(b$cores, evaluators)
  e$.workers <- pool
  # A block handed back as .onepoint is evaluated by the library one point at a time.
  e$.onepoint <- new.env(parent = emptyenv())
  # What cores = 1 binds: the block call, or nothing (the library's one-point path).
  serial <- function(call) if (b$vectorized) {
    call[[2L]] <- quote(.pars)
    call
  }
  # The set-up, before the integration's random stream opens, evaluates its blocks here.
  e$.lpsetup <- serial(lp_call)
  e$.lpparallel <- parallel_block(pool, "log", e, point$log, serial(lp_call), ".lpblock")
  e$.lpblock <- quote(.lpparallel(.pars))
  if (!is.null(mn_call)) {
    e$.mnparallel <- parallel_block(pool, "mean", e, point$mean, serial(mn_call), ".mnblock")
    e$.mnblock <- quote(.mnparallel(.pars))
  }
}

# Stops the workers of the computation in e, however it ends (run_library's exit).
stop_workers <- function(e) {
  pool <- get0(".workers", e, inherits = FALSE)
  if (is.environment(pool)) pool$stop()
}

# The function evaluating chunks of rows of f, one-point or vectorised, for the log posterior
# or the mean functions: evaluate(x, count) evaluates the rows of x (count mean-function
# values per point) and gives the values as the one-point bridge reads them, or the
# vectorised function's own result. It raises no error of the function: it gives the row
# that fails and the error's message (a vectorised function's failing row found by
# evaluating the rows one at a time), or the problem with the result, so that the main
# process can name the point; only messages travel, as an error's call holds the function
# and the whole chunk. draw tells whether the function drew random numbers. It is made of
# base R alone (its environment holds only what it names below, over the base environment),
# so that a separate R session can run it without this package; a future plan finds what it
# needs by the free names it uses (and what the functions they name use), and may rebuild
# its environment from them, so they are assigned nowhere in it.
chunk_evaluator <- function(f, extras, vectorized, mean) {
  # The call of f at .x with the extra arguments, bound as .a1, .a2, ... beside them.
  values <- lapply(seq_along(extras), function(j) as.name(paste0(".a", j)))
  names(values) <- names(extras)
  template <- as.call(c(list(quote(f), quote(.x)), values))
  for_means <- mean
  evaluate <- function(x, count, exact) {
    seed <- get0(".Random.seed", globalenv(), inherits = FALSE)
    start <- as.double(Sys.time())  # proc.time() counts in hundredths of a second
    out <- list(value = NULL, row = NA_integer_, error = NULL, problem = NULL, draw = FALSE)
    at <- new.env(parent = baseenv())
    at$f <- f
    for (j in seq_along(extras)) assign(paste0(".a", j), extras[[j]], envir = at)
    call_at <- function(point) {
      at$.x <- point
      eval(template, at)
    }
    failure <- function(expr) tryCatch({
      expr
      NULL
    }, error = function(err) err)
    rows <- nrow(x)
    if (vectorized) {
      err <- failure(out$value <- call_at(x))
      if (!is.null(err)) {
        out$error <- conditionMessage(err)
        for (i in seq_len(rows)) {
          err <- failure(call_at(x[i, , drop = FALSE]))
          if (!is.null(err)) {
            out$row <- i
            out$error <- conditionMessage(err)
            break
          }
        }
      }
    } else {
      value <- if (for_means) matrix(0, rows, count) else double(rows)
      # The bridge's words for a result it cannot read (for the mean functions, with %s for
      # the point; "log" for the log posterior, whose message needs the value), or NULL.
      problem <- function(r) {
        type <- typeof(r)
        numeric <- type %in% c("double", "integer", "logical")
        if (!for_means) {
          if (!numeric || !length(r)) "log"
        } else if (!numeric) {
          sprintf(paste("the mean functions must return a numeric vector of length %d, not a",
                        "%s vector, at the point %%s"), count, type)
        } else if (length(r) < count || (exact && length(r) != count)) {
          sprintf("the mean functions must return %d values, but returned %d at the point %%s",
                  count, length(r))
        }
      }
      i <- 0L
      err <- failure(for (i in seq_len(rows)) {
        at$.x <- x[i, ]
        r <- eval(template, at)
        if (typeof(r) != "double" || length(r) < max(count, 1L) ||
            (exact && for_means && length(r) != count)) {
          bad <- problem(r)
          if (!is.null(bad)) {
            out$problem <- bad
            break
          }
          r <- as.double(r)
        }
        if (for_means) value[i, ] <- r[seq_len(count)] else value[i] <- r[[1L]]
      })
      if (!is.null(err)) out$error <- conditionMessage(err)
      if (!is.null(out$error) || !is.null(out$problem)) out$row <- i else out$value <- value
    }
    out$seconds <- as.double(Sys.time()) - start
    out$pid <- Sys.getpid()
    out$draw <- !identical(seed, get0(".Random.seed", globalenv(), inherits = FALSE))
    out
  }
  environment(evaluate) <- list2env(list(f = f, extras = extras, template = template,
                                         vectorized = vectorized, for_means = for_means),
                                    parent = baseenv())
  evaluate
}

# The block function bound as .lpparallel or .mnparallel. pace keeps what the blocks so far
# have shown: the seconds a call of a vectorised function takes whatever its rows (per_call,
# zero for a one-point function), the seconds a point adds in one process (rate), and the
# seconds that sharing out a block adds to its longest share (the last few measured, the
# pool's guess until then). which is "log" or "mean"; point_call evaluates one point for an
# error's report; slot is the block call's name in e, and serial_call what it becomes when
# the computation goes serial.
parallel_block <- function(pool, which, e, point_call, serial_call, slot) {
  pace <- new.env(parent = emptyenv())
  pace$rate <- NA_real_
  pace$per_call <- 0
  pace$fitted <- FALSE  # whether a probe (or a block shared out) has measured the costs
  pace$alone <- FALSE  # whether every block now goes to the library's own loop
  pace$overheads <- double()
  pace$forgone <- 0  # the gains missed while starting the workers did not yet pay
  pace$kept <- 0L  # blocks kept here in a row while the workers were running
  # The seconds a point took in the blocks kept here, the last few: a one-point function's
  # go to the library's own loop, faster than R's that the shares are evaluated in (timed by
  # the library when it has evaluated a block handed back to it); a vectorised function's
  # shares count as well, evaluated by the same call.
  pace$serial_rates <- double()
  pool$users[[which]] <- TRUE
  function(x) {
    m <- nrow(x)
    count <- if (which == "mean") e$.mn - e$.m else 0L
    pool$exact <- isTRUE(e$.exact_means)  # whether a mean function gives exactly count
    # A block of the front end's own (its set-up, its diagnostics), outside the library's
    # computation and its workers' lifetime, is evaluated here.
    if (!is.language(e$.inblock)) {
      part <- evaluate_here(pool, which, x, seq_len(m), count)
      return(block_values(list(part), list(seq_len(m)), x, count, which, e, point_call))
    }
    if (pace$alone) return(e$.onepoint)
    took <- get0(which, e$.onepoint, inherits = FALSE)
    if (!is.null(took)) {
      rm(list = which, envir = e$.onepoint)
      learn_serial(pace, took[[1L]], took[[2L]])
    }
    k <- min(pool_size(pool), m)
    parts <- list()
    rows <- list()
    rest <- seq_len(m)
    if (!pace$fitted && k > 1L) {
      # Nothing measured yet: the first rows are evaluated here, timed, before deciding.
      probe <- probe_rows(pool, which, x, min(ceiling(m / k), 128L), count, pace)
      parts <- probe$parts
      rows <- probe$rows
      if (probe$failed) return(block_values(parts, rows, x, count, which, e, point_call))
      rest <- rest[-unlist(rows)]
    }
    if (length(rest) && k > 1L && sharing_pays(pace, pool, m, k)) {
      shares <- chunk_rows(rest, min(k, length(rest)))
      parts <- c(parts, share_out(pool, which, e, x, shares, count, pace))
      rows <- c(rows, shares)
    } else if (length(rest)) {
      if (!pool$vectorized) {
        # The library's own loop goes faster: the block goes back to it, once the rows
        # already evaluated have been checked.
        block_values(parts, rows, x, count, which, e, point_call)
        if (!pool_pays(pace, pool)) go_serial(pool, which, e, pace, slot, serial_call)
        return(e$.onepoint)
      }
      parts[[length(parts) + 1L]] <- evaluate_here(pool, which, x, rest, count)
      rows[[length(rows) + 1L]] <- rest
      learn_rate(pace, parts[length(parts)], rows[length(rows)])
      # R's loop is no measure of the library's.
      if (pool$vectorized) learn_serial(pace, parts[[length(parts)]]$seconds, length(rest))
    }
    values <- block_values(parts, rows, x, count, which, e, point_call)
    if (!pool_pays(pace, pool)) go_serial(pool, which, e, pace, slot, serial_call)
    values
  }
}

# The rows given in k contiguous chunks of nearly equal size.
chunk_rows <- function(rows, k) {
  ends <- floor(seq_len(k) * length(rows) / k)
  lapply(seq_len(k), function(j) rows[seq.int(if (j > 1L) ends[j - 1L] + 1L else 1L, ends[j])])
}

# Evaluates the rows of x given here, in this process.
evaluate_here <- function(pool, which, x, rows, count)
  pool$evaluators[[which]](if (length(rows) == nrow(x)) x else x[rows, , drop = FALSE], count,
                           pool$exact)

# Evaluates the first rows of x (at most limit) here in runs of 2, 4, 8, ... rows until a
# few milliseconds have gone, and learns from them: for a one-point function the rate of the
# faster of the last two (a delay only slows a run down), for a vectorised one what a call
# costs and what a row adds. Stops at a run that fails, which is then reported.
probe_rows <- function(pool, which, x, limit, count, pace) {
  parts <- list()
  rows <- list()
  from <- 1L
  size <- 2L
  spent <- 0
  failed <- FALSE
  while (from <= limit && !failed) {
    r <- from:min(limit, from + size - 1L)
    part <- evaluate_here(pool, which, x, r, count)
    parts[[length(parts) + 1L]] <- part
    rows[[length(rows) + 1L]] <- r
    spent <- spent + part$seconds
    failed <- !is.null(part$error) || !is.null(part$problem) || part$draw
    if (spent >= 0.005) break
    from <- from + size
    size <- 2L * size
  }
  seconds <- vapply(parts, function(p) p$seconds, 0)
  n <- lengths(rows)
  grows <- diff(n) > 0
  if (pool$vectorized && any(grows)) {
    # What a row adds: the least of the slopes between successive runs, as a delay steepens
    # one slope but flattens the next; what a call costs: the least that remains.
    rate <- max(0, min((diff(seconds) / diff(n))[grows]))
    pace$per_call <- max(0, min(seconds - rate * n))
    pace$rate <- rate
    pace$fitted <- TRUE
  } else if (pool$vectorized) {
    # Too few rows to tell the two apart: all of it taken as the cost of a call, until a
    # larger block is probed.
    pace$per_call <- min(seconds)
    if (is.na(pace$rate)) pace$rate <- 0
  } else {
    last <- max(1L, length(parts) - 1L):length(parts)
    learn_rate(pace, parts[last], rows[last], fastest = TRUE)
    pace$fitted <- TRUE
  }
  list(parts = parts, rows = rows, failed = failed)
}

# Learns the seconds a point adds from evaluated parts (beyond the cost of a call): over them
# all, or from the fastest.
learn_rate <- function(pace, parts, rows, fastest = FALSE) {
  seconds <- pmax(0, vapply(parts, function(p) p$seconds, 0) - pace$per_call)
  rate <- if (fastest) min(seconds / lengths(rows)) else sum(seconds) / sum(lengths(rows))
  pace$rate <- if (is.na(pace$rate)) rate else (pace$rate + rate) / 2
}

# Whether a block of m rows in k shares is worth sharing out: at least a fifth faster by
# the measured costs. Starting the workers is paid for by the gains it would have brought.
# While they run, a block is shared out now and then even when the measures say no, so that
# a passing delay does not keep every later block here.
sharing_pays <- function(pace, pool, m, k) {
  gain <- gain_of(pace, pool, m, k, overhead_of(pace, pool))
  if (gain <= 0) {
    if (pool$started && gain_of(pace, pool, m, k, pool$overhead) > 0) {
      pace$kept <- pace$kept + 1L
      if (pace$kept >= 8L) {
        pace$kept <- 0L
        return(TRUE)
      }
    }
    return(FALSE)
  }
  if (pool$started || pace$forgone + gain >= pool$startup) return(TRUE)
  pace$forgone <- pace$forgone + gain
  FALSE
}

# The seconds saved by sharing out a block of m rows in k shares, when it saves at least a
# fifth of the block's time; zero otherwise.
gain_of <- function(pace, pool, m, k, overhead) {
  here <- serial_rate(pace)
  away <- if (pool$vectorized) here else pace$rate  # a one-point share goes through R's loop
  serial <- pace$per_call + here * m
  shared <- pace$per_call + away * ceiling(m / k) + overhead
  if (shared <= 0.8 * serial) serial - shared else 0
}

# The seconds a point takes in a block kept here: the least of the last few measures (a
# delay can only lengthen one), or the rate in R's loop until one is measured.
serial_rate <- function(pace)
  if (length(pace$serial_rates)) min(pace$serial_rates) else pace$rate

learn_serial <- function(pace, seconds, points) {
  rates <- c(pace$serial_rates, max(0, seconds - pace$per_call) / points)
  pace$serial_rates <- rates[max(1L, length(rates) - 4L):length(rates)]
}

# The median of the last few measures, which one slow block does not move.
overhead_of <- function(pace, pool)
  if (length(pace$overheads)) stats::median(pace$overheads) else pool$overhead

# Whether sharing out could ever pay: a block of the largest size would gain.
pool_pays <- function(pace, pool) {
  k <- min(pool_size(pool), max_block)
  k > 1L && (is.na(pace$rate) ||
               gain_of(pace, pool, max_block, k, overhead_of(pace, pool)) > 0)
}

# The computation goes on as cores = 1 would for this function. When no function shares
# out blocks any more, the workers stop, and a message says why.
go_serial <- function(pool, which, e, pace, slot, serial_call) {
  # A one-point function's blocks keep coming here to be handed back, so that an error in
  # one is reported for its point.
  if (is.null(serial_call)) pace$alone <- TRUE else e[[slot]] <- serial_call
  pool$users[[which]] <- FALSE
  k <- min(pool_size(pool), max_block)
  pool$costs[[which]] <- c(here = pace$per_call + serial_rate(pace) * max_block,
                           shared = pace$per_call + pace$rate * ceiling(max_block / k) +
                             overhead_of(pace, pool))
  if (any(unlist(pool$users))) return(invisible())
  pool$stop()
  e$.parkrng <- FALSE  # nothing but the functions may reload the generator now
  if (k < 2L) return(invisible())
  costs <- pool$costs[intersect(c("log", "mean"), names(pool$costs))]
  what <- c(log = "the log posterior", mean = "the mean functions")[names(costs)]
  total <- Reduce(`+`, costs)
  message(sprintf(paste("velquad: evaluating in this process alone, as sharing out blocks",
                        "would not pay: a block of %d points of %s would take about %s shared",
                        "out among %s, against about %s here (it must save a fifth)"),
                  max_block, paste(what, collapse = " and "), format_seconds(total[["shared"]]),
                  pool$label, format_seconds(total[["here"]])))
}

format_seconds <- function(s) {
  unit <- if (!is.finite(s) || s < 1e-3) c(1e6, "microseconds") else
    if (s < 1) c(1e3, "ms") else c(1, "s")
  paste(format(signif(s * as.double(unit[[1L]]), 2L), scientific = FALSE), unit[[2L]])
}

# Evaluates the shares (sets of rows of x) among the workers, this process evaluating the
# first itself when the pool says so; gives their results and learns the block's costs.
share_out <- function(pool, which, e, x, shares, count, pace) {
  if (!pool$started) {
    failed <- tryCatch({
      pool$start()
      NULL
    }, error = function(err) conditionMessage(err))
    if (!is.null(failed)) {
      pool$stop()
      pool$size <- 1L
      message(sprintf("velquad: evaluating in this process alone: the workers did not start (%s)",
                      failed))
      return(lapply(shares, function(r) evaluate_here(pool, which, x, r, count)))
    }
  }
  here <- if (pool$main_share) 1L else integer()
  away <- setdiff(seq_along(shares), here)
  parts <- vector("list", length(shares))
  start <- as.double(Sys.time())
  handle <- tryCatch(pool$send(which, lapply(shares[away], function(r) x[r, , drop = FALSE]),
                               count),
                     error = function(err) pool_failure(pool, e, err))
  if (length(here)) parts[[here]] <- evaluate_here(pool, which, x, shares[[here]], count)
  parts[away] <- tryCatch(pool$receive(handle), error = function(err) pool_failure(pool, e, err))
  wall <- as.double(Sys.time()) - start
  learn_rate(pace, parts, shares)
  pace$fitted <- TRUE
  if (pool$vectorized)
    for (j in seq_along(parts)) learn_serial(pace, parts[[j]]$seconds, length(shares[[j]]))
  # What sharing out added to the longest share: the round trips and the waits. The first
  # block a pool shares out also pays for what the workers do once (a separate session
  # loads the function's packages and globals): it is not counted.
  longest <- max(vapply(parts, function(p) p$seconds, 0))
  if (pool$shared) {
    overheads <- c(pace$overheads, max(0, wall - longest))
    pace$overheads <- overheads[max(1L, length(overheads) - 4L):length(overheads)]
  }
  pool$shared <- TRUE
  parts
}

pool_failure <- function(pool, e, err) {
  pool$stop()
  e$.inblock <- NULL  # not an error of the user's function: reported as it stands
  stop(sprintf("velquad: %s failed while evaluating a block: %s", pool$failure,
               conditionMessage(err)), call. = FALSE)
}

# The block's values from its evaluated chunks (in the rows' order), in the form the block
# bridge reads; the first chunk in the block's order that failed is reported instead, its
# point named as the one-point path would name it.
block_values <- function(parts, rows, x, count, which, e, point_call) {
  order <- order(vapply(rows, function(r) r[[1L]], 0))
  parts <- parts[order]
  rows <- rows[order]
  for (j in seq_along(parts)) {
    p <- parts[[j]]
    if (isTRUE(p$draw)) {
      e$.inblock <- NULL
      stop(paste("the log posterior and mean functions must not draw random numbers: a draw",
                 "during the integration disturbs its random stream, or makes its results",
                 "depend on the process that evaluates a point"), call. = FALSE)
    }
    if (!is.null(p$error) || !is.null(p$problem))
      chunk_failure(p, rows[[j]], x, e, point_call)
  }
  values <- lapply(seq_along(parts), function(j)
    checked_values(parts[[j]]$value, length(rows[[j]]), count, which, e))
  if (which == "log") unlist(values, use.names = FALSE) else do.call(rbind, values)
}

chunk_failure <- function(p, rows, x, e, point_call) {
  if (is.na(p$row))
    stop(structure(class = c("velquad_point_error", "error", "condition"), list(
      message = sprintf("%s\n  in rows %d to %d of a block of %d, evaluated together, none of %s",
                        p$error, rows[[1L]], rows[[length(rows)]], nrow(x),
                        "which fails alone"), call = NULL)))
  k <- rows[[p$row]]
  at <- new.env(parent = e)
  at$.par <- x[k, ]
  if (identical(p$problem, "log"))
    point_error(log_value_message(tryCatch(eval(point_call, at), error = function(err) NULL),
                                  x[k, ]))
  if (!is.null(p$problem)) point_error(sprintf(p$problem, format_point(x[k, ])))
  # The point again, here, in its one-point form: the error as the serial path gives it.
  err <- point_failure(point_call, e, x, k)
  if (!is.null(err)) stop(row_error(conditionMessage(err), conditionCall(err), x, k))
  why <- if (identical(p$pid, Sys.getpid())) "evaluated again, the point gives no error" else
    paste("in a worker process, but the point gives no error in this one: the worker lacks",
          "something the function needs; a worker in a separate session has only the",
          "function, its arguments and the globals it names")
  stop(row_error(sprintf("%s (%s)", p$error, why), NULL, x, k))
}

# A chunk's values as the block bridge reads them, a vectorised result checked as the bridge
# checks a whole block's.
checked_values <- function(value, n, count, which, e) {
  if (!e$.workers$vectorized) return(value)
  numeric <- typeof(value) %in% c("double", "integer", "logical")
  if (which == "log") {
    if (!numeric || length(value) != n) {
      e$.inblock <- NULL
      stop(sprintf(paste("the vectorised log posterior must return a numeric vector of one",
                         "value per row (%d), not a %s vector of length %d"),
                   n, typeof(value), length(value)), call. = FALSE)
    }
    return(as.double(value))
  }
  if (!numeric || length(value) != n * count) {
    e$.inblock <- NULL
    stop(sprintf("the vectorised mean functions must return a matrix of %d rows and %d columns",
                 n, count), call. = FALSE)
  }
  matrix(as.double(value), n, count)
}

# ---- The workers' pools ---------------------------------------------------------------
#
# A pool is an environment: size (processes sharing a block), main_share (whether this
# process evaluates the first share), startup and overhead (guesses of the seconds that
# starting the workers and sharing out a block cost, until measured), started, users (which
# block functions still share out), and start(), send(which, chunks, count) returning a
# handle, receive(handle) giving the chunks' results, stop(). stop() may be called at any
# time and more than once.

pool_size <- function(pool) {
  if (is.na(pool$size)) pool$size <- max(1L, as.integer(future::nbrOfWorkers()))
  pool$size
}

# cores processes: this one and cores - 1 forked workers, each on a local socket of its own.
fork_pool <- function(cores, evaluators) {
  pool <- new.env(parent = emptyenv())
  pool$evaluators <- evaluators
  pool$vectorized <- environment(evaluators$log)$vectorized
  pool$size <- cores
  pool$main_share <- TRUE
  pool$startup <- 0.01 * (cores - 1L)  # a fork and a connection, about 8 ms each here
  pool$overhead <- 1e-3  # a round trip to each worker, about 0.2 ms here
  pool$started <- FALSE
  pool$shared <- FALSE  # whether a block has been shared out yet
  pool$exact <- FALSE
  pool$users <- list()
  pool$costs <- list()
  pool$label <- sprintf("%d processes", cores)
  pool$failure <- "a worker process"
  pool$pids <- integer()
  pool$cons <- list()
  pool$busy <- logical()
  pool$start <- function() start_fork_workers(pool, cores - 1L)
  pool$send <- function(which, chunks, count) {
    for (j in seq_along(chunks)) {
      # One write: a message written in pieces waits for the acknowledgement of the first.
      writeBin(serialize(list(which = which, x = chunks[[j]], count = count,
                              exact = pool$exact), NULL, xdr = FALSE), pool$cons[[j]])
      pool$busy[j] <- TRUE
    }
    seq_along(chunks)
  }
  pool$receive <- function(handle) lapply(handle, function(j) {
    r <- unserialize(pool$cons[[j]])
    pool$busy[j] <- FALSE
    r
  })
  pool$stop <- function() stop_fork_workers(pool)
  pool
}

socket_timeout <- 30 * 24 * 3600  # seconds: a share may take long

start_fork_workers <- function(pool, n) {
  urandom <- file("/dev/urandom", "rb", raw = TRUE)
  token <- readBin(urandom, "raw", 16L)  # a worker proves it is one with it
  close(urandom)
  server <- open_server()
  on.exit(close(server$socket))
  pool$started <- TRUE  # so that stop() ends the workers started if one fails
  for (j in seq_len(n)) {
    # A worker closes its copies of the sockets made before it, so that a worker's socket
    # closes when this process closes (or loses) its end.
    inherited <- c(list(server$socket), pool$cons)
    job <- parallel::mcparallel(worker_loop(server$port, token, pool$evaluators, inherited),
                                detached = TRUE, mc.set.seed = FALSE)
    pool$pids[j] <- job$pid
    pool$busy[j] <- FALSE
    pool$cons[[j]] <- accept_worker(server$socket, c(token, writeBin(job$pid, raw())))
  }
}

# A listening socket on a free port of the range the parallel package uses, found without
# drawing a random number.
open_server <- function() {
  for (attempt in 0:199) {
    port <- 11000L + (Sys.getpid() + 37L * attempt) %% 1000L
    socket <- tryCatch(serverSocket(port), error = function(err) NULL)
    if (!is.null(socket)) return(list(socket = socket, port = port))
  }
  stop("no local port is free for the worker processes")
}

accept_worker <- function(socket, hello) {
  for (attempt in 1:5) {
    con <- socketAccept(socket, blocking = TRUE, open = "a+b", timeout = 20)
    said <- tryCatch(readBin(con, "raw", length(hello)), error = function(err) raw())
    if (identical(said, hello)) {
      socketTimeout(con, socket_timeout)
      return(con)
    }
    close(con)  # not the worker: someone else on the port
  }
  stop("a worker process did not connect")
}

# A worker's life: it answers jobs until its socket closes or it is interrupted.
worker_loop <- function(port, token, evaluators, inherited) {
  for (con in inherited) try(close(con), silent = TRUE)
  tryCatch({
    con <- socketConnection("localhost", port = port, blocking = TRUE, open = "a+b",
                            timeout = 20)
    socketTimeout(con, socket_timeout)
    writeBin(c(token, writeBin(Sys.getpid(), raw())), con)
    repeat {
      job <- unserialize(con)
      result <- evaluators[[job$which]](job$x, job$count, job$exact)
      writeBin(serialize(result, NULL, xdr = FALSE), con)
    }
  }, error = function(err) NULL, interrupt = function(cnd) NULL)
  invisible()
}

# Ends the workers: an idle one leaves when its socket closes, a busy one is terminated;
# returns when they have gone (or after two seconds).
stop_fork_workers <- function(pool) {
  if (!pool$started) return(invisible())
  pool$started <- FALSE
  for (con in pool$cons) try(close(con), silent = TRUE)
  busy <- pool$pids[pool$busy]
  if (length(busy)) tools::pskill(busy, tools::SIGTERM)
  pids <- pool$pids
  pool$cons <- list()
  pool$pids <- integer()
  pool$busy <- logical()
  deadline <- proc.time()[[3L]] + 2
  repeat {
    pids <- pids[tools::pskill(pids, 0L)]
    if (!length(pids) || proc.time()[[3L]] > deadline) break
    Sys.sleep(0.002)
  }
  invisible()
}

# The registered future plan's workers, one future per share. Their globals (the function,
# its arguments and what it refers to) are found once per computation.
future_pool <- function(evaluators) {
  pool <- new.env(parent = emptyenv())
  pool$evaluators <- evaluators
  pool$vectorized <- environment(evaluators$log)$vectorized
  pool$size <- NA_integer_
  pool$main_share <- FALSE
  pool$startup <- 0
  pool$overhead <- 0.02  # a future per worker, 10 to 20 ms each here
  pool$started <- FALSE
  pool$shared <- FALSE
  pool$exact <- FALSE
  pool$users <- list()
  pool$costs <- list()
  pool$label <- "the workers of the future plan"
  pool$failure <- "the future plan"
  pool$globals <- list()
  pool$start <- function() {
    for (which in names(evaluators)) {
      at <- new.env(parent = globalenv())
      at$evaluate <- evaluators[[which]]
      at$x <- NULL
      at$count <- 0L
      at$exact <- FALSE
      pool$globals[[which]] <- future::getGlobalsAndPackages(quote(evaluate(x, count, exact)),
                                                             envir = at)
    }
    pool$started <- TRUE
  }
  pool$send <- function(which, chunks, count) {
    found <- pool$globals[[which]]
    lapply(chunks, function(x) {
      globals <- as.list(found$globals)
      globals$x <- x
      globals$count <- count
      globals$exact <- pool$exact
      future::future(quote(evaluate(x, count, exact)), substitute = FALSE, globals = globals,
                     packages = found$packages, seed = FALSE)
    })
  }
  pool$receive <- function(handle) lapply(handle, future::value)
  pool$stop <- function() pool$started <- FALSE  # the plan's workers are the plan's own
  pool
}
