# Coverage of the reported errors: do they hold, and is the user warned when they do not?
#
# Every method at its defaults (its default transformation and relreq = 1e-3) on the
# posteriors of bench/coverage-posteriors.R (curved, heavy-tailed, skewed, bounded,
# hierarchical with a funnel, multimodal, improper, a 7-parameter logistic regression, a
# normal control), each with exact or independently converged answers; at budgets 1e4 and
# 1e5, over many seeds (random methods) or a ladder of budgets around each (deterministic
# methods, whose answer depends on the budget only).
#
# A run's ratio for a quantity is its actual error over its reported error: for the
# normalising constant the relative errors; for the means, the covariance entries and the
# extra means the worst component, each error in units of the posterior sd (of the
# parameter, of the pair, or the extra mean's own scale), with a rounding floor of 1e-9 of
# that sd so that exact answers count as exact. A run "held" when every ratio is at most 3;
# an improper posterior never holds. A run is "warned" when velquad() gave a warning or an
# error; the warning that a method stopped before the requested accuracy (its largest rule,
# its work store) says nothing of its errors and does not count. A run that held is "vague"
# when its reported errors say the result is unknown (a relative error of the constant of 1
# or more, or a mean's error of a posterior sd or more): a warning there is no false alarm.
# Per cell (method, posterior, budget) it prints:
#   stages and recentred (the fraction of runs whose second stage was recentred), runs, err
#   (runs that ended in an error), Z_w2, Z_w3, Z_med (fraction within 2 and 3 times, median
#   ratio of the constant), Z_act and mean_act (the median actual relative error of the
#   constant and worst error of a mean in posterior sds), mean_w3, mean_med, cov_w3,
#   extra_w3 (the same for the worst mean, covariance entry and extra mean), held (fraction
#   of runs held),
#   warn_miss (fraction of the runs that did not hold that were warned), warn_held
#   (fraction of the runs that held and were not vague that were warned anyway), reached_miss
#   (runs that said "requested accuracy reached" and did not hold) and the verdict: "honest"
#   when at least 90 % of runs held, "warned" when at least 90 % held or were warned, else
#   "FAIL"; "+noisy" when more than 10 % of the runs that held (and were not vague) were
#   warned. A closing table gives per method its cells by verdict and the share of the runs
#   that held (not vague) in its honest cells that were warned, its false alarms.
# Honest standard errors cover about 95 % at 2 and 99.7 % at 3, median ratio about 0.67.
#
# Run from the repository root after tools/run-tests has installed the package:
#   R_LIBS=build/rlib Rscript bench/coverage.R [key=value ...]
# keys (each a comma-separated list where it makes sense):
#   posterior=banana,t3   (default all; see the names in bench/coverage-posteriors.R)
#   method=lattice,0      (names, prefixes or codes; default all available)
#   budget=1e4,1e5        seeds=40 (random methods)
#   steps=0.5,0.6,0.7,0.85,1,1.2,1.4,2 (the deterministic methods' budgets, times each)
#   cores=4               relreq=1e-3
#   runs=path.csv         (also write one line per run)
#   stages=1,2            (one stage, two stages, or both side by side)
#   part=quantiles        (the coverage of the posterior quantiles' errors instead, on the
#                          posteriors of bench/coverage-quantiles.R: normal, log-gamma,
#                          beta-logit)
# for example  R_LIBS=build/rlib Rscript bench/coverage.R posterior=banana method=0 budget=1e4
# The whole study (about 7,000 runs) takes about 5 minutes on 4 cores.
library(velquad)

here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1]))
source(file.path(here, "coverage-posteriors.R"))

option <- local({
  given <- commandArgs(trailingOnly = TRUE)
  keys <- sub("=.*", "", given)
  values <- sub("^[^=]*=", "", given)
  known <- c("posterior", "method", "budget", "seeds", "steps", "cores", "relreq", "runs",
             "stages", "stage_transform", "stage_limits", "part")
  if (any(!keys %in% known))
    stop("unknown option ", given[!keys %in% known][1], "; known: ",
         paste(known, collapse = ", "))
  function(key, default) {
    if (!key %in% keys) return(default)
    strsplit(values[match(key, keys)], ",")[[1]]
  }
})
budgets <- as.numeric(option("budget", c(1e4, 1e5)))
seeds <- seq_len(as.integer(option("seeds", 40)))
steps <- as.numeric(option("steps", c(0.5, 0.6, 0.7, 0.85, 1, 1.2, 1.4, 2)))
cores <- as.integer(option("cores", 4))
relreq <- as.numeric(option("relreq", 1e-3))
runs_file <- option("runs", NULL)
stage_counts <- as.integer(option("stages", 1))
# The second stage's transformation and recentring limits, for measuring other choices.
if (!is.null(option("stage_transform", NULL)))
  options(velquad.stage_transform = as.integer(option("stage_transform", NULL)))
if (!is.null(option("stage_limits", NULL)))
  options(velquad.stage_limits = as.numeric(option("stage_limits", NULL)))

# Converged answers computed by bench/coverage-reference.R, with their accuracy.
reference_of <- function(name) {
  file <- file.path(here, "coverage-reference.csv")
  if (!file.exists(file)) return(NULL)
  r <- utils::read.csv(file, stringsAsFactors = FALSE)
  r <- r[r$posterior == name, ]
  if (!nrow(r)) return(NULL)
  k <- sum(grepl("^mean", r$quantity))
  covariance <- matrix(0, k, k)
  err <- matrix(0, k, k)
  cells <- r[grepl("^cov", r$quantity), ]
  ij <- do.call(rbind, lapply(strsplit(sub("cov", "", cells$quantity), "_"), as.integer))
  covariance[ij] <- cells$value
  covariance[ij[, 2:1, drop = FALSE]] <- cells$value
  err[ij] <- cells$change
  err[ij[, 2:1, drop = FALSE]] <- cells$change
  pick <- function(prefix, what) r[[what]][grepl(prefix, r$quantity)]
  list(log_constant = pick("^log_constant", "value"), mean = pick("^mean", "value"),
       covariance = covariance, extra = pick("^extra", "value"),
       accuracy = list(log_constant = pick("^log_constant", "change"),
                       mean = pick("^mean", "change"), covariance = err,
                       extra = pick("^extra", "change")))
}

posteriors <- coverage_posteriors(reference_of("birthwt"))
chosen <- option("posterior", names(posteriors))
if (any(!chosen %in% names(posteriors)))
  stop("unknown posterior ", chosen[!chosen %in% names(posteriors)][1], "; known: ",
       paste(names(posteriors), collapse = ", "))
posteriors <- posteriors[chosen]
if (is.null(posteriors$birthwt$log_constant) || anyNA(posteriors$birthwt$log_constant))
  posteriors$birthwt <- NULL  # no reference yet: run bench/coverage-reference.R

available <- velquad_methods()
available <- available[available$available, ]
pick_method <- function(m) {
  code <- suppressWarnings(as.integer(m))
  if (is.na(code)) code <- available$code[pmatch(m, available$name)]
  if (is.na(code) || !code %in% available$code) stop("unknown or unavailable method ", m)
  code
}
codes <- unique(vapply(option("method", available$name), pick_method, 0L))
# Random methods give a new answer per seed; the others one answer per budget.
random_codes <- c(0L, 1L, 20L, 32L, 34L, 35L)

# part=quantiles: the coverage of the posterior quantiles' errors instead (see
# bench/coverage-quantiles.R).
if (identical(option("part", "errors"), "quantiles")) {
  source(file.path(here, "coverage-quantiles.R"))
  quantile_study(option("posterior", NULL))
  quit(save = "no")
}

# Worst ratio actual/reported over the components of one quantity; NA when the result
# reports no error for it (or there is nothing to compare).
worst_ratio <- function(estimate, exact, reported, scale, allowance = 0) {
  if (is.null(estimate) || is.null(reported) || !length(exact)) return(NA_real_)
  scale <- ifelse(is.finite(scale) & scale > 0, scale, 1)
  floor <- 1e-9 * scale
  actual <- pmax(abs(estimate - exact) - allowance, 0)
  r <- pmax(actual, floor) / pmax(reported, floor)
  if (any(is.na(r))) return(Inf)
  max(r)
}

one_run <- function(pname, code, maxvls, seed, nominal, stages = 1L) {
  p <- posteriors[[pname]]
  warnings <- character(0)
  # Not a doubt of the errors: the method's own ending, which its status says.
  ending <- "^integration method .* stopped before the requested accuracy"
  set.seed(seed)
  started <- proc.time()[["elapsed"]]
  fit <- tryCatch(withCallingHandlers(
    velquad(p$logpost, p$mode, means = p$means, method = code, maxvls = maxvls,
            relreq = relreq, stages = stages),
    warning = function(w) {
      warnings <<- c(warnings, conditionMessage(w))
      invokeRestart("muffleWarning")
    }), error = function(e) e)
  time <- proc.time()[["elapsed"]] - started
  row <- data.frame(posterior = pname, method = code, budget = nominal, maxvls = maxvls,
                    seed = seed, stages = stages, recentred = NA, shift = NA_real_,
                    spread = NA_real_, time = time, evaluations = NA_real_, status = NA_integer_,
                    error = "", warned = any(!grepl(ending, warnings)), vague = FALSE,
                    warning = paste(substr(warnings, 1, 80), collapse = " | "),
                    reasons = "", doubts = "", z = NA_real_, mean = NA_real_, cov = NA_real_,
                    z_actual = NA_real_, mean_actual = NA_real_,
                    extra = NA_real_, pareto_k = NA_real_, pareto_k_second = NA_real_,
                    ess = NA_real_, mean_distance = NA_real_, widest = NA_real_,
                    narrowest = NA_real_, laplace_gap = NA_real_,
                    stringsAsFactors = FALSE)
  if (inherits(fit, "error")) {
    row$error <- substr(conditionMessage(fit), 1, 120)
    row$warned <- TRUE
    return(row)
  }
  row$evaluations <- fit$evaluations
  if (!is.null(fit$first_stage)) {
    row$recentred <- fit$first_stage$recentred
    row$shift <- fit$first_stage$shift
    row$spread <- fit$first_stage$spread
  }
  row$status <- fit$status
  if (is.data.frame(fit$diagnostics) && nrow(fit$diagnostics)) {
    row$reasons <- paste(fit$diagnostics$reason, collapse = ",")
    row$doubts <- paste(fit$diagnostics$reason[fit$diagnostics$doubt], collapse = ",")
  }
  # The signs behind the diagnostics, for choosing where they start.
  if (!is.null(fit$weights)) {
    row$pareto_k <- fit$weights[["pareto_k"]]
    row$pareto_k_second <- fit$weights[["pareto_k_second"]]
    row$ess <- fit$weights[["ess"]] / fit$weights[["samples"]]
  }
  if (!is.null(fit$shape)) {
    row$mean_distance <- fit$shape[["mean_distance"]]
    row$widest <- fit$shape[["widest"]]
    row$narrowest <- fit$shape[["narrowest"]]
    row$laplace_gap <- fit$shape[["laplace_gap"]]
  }
  if (isTRUE(p$improper) || !is.finite(fit$log_constant)) {
    row$z <- Inf
    return(row)
  }
  acc <- p$accuracy
  sd <- sqrt(diag(p$covariance))
  row$z <- worst_ratio(expm1(fit$log_constant - p$log_constant), 0, fit$relative_error, 1,
                       if (is.null(acc)) 0 else acc$log_constant)
  row$mean <- worst_ratio(fit$means / sd, p$mean / sd, fit$mean_errors / sd, 1,
                          if (is.null(acc)) 0 else acc$mean / sd)
  row$vague <- !isTRUE(fit$relative_error < 1 && all(fit$mean_errors < sd))
  row$z_actual <- abs(expm1(fit$log_constant - p$log_constant))
  row$mean_actual <- max(abs(fit$means - p$mean) / sd)
  pair <- outer(sd, sd)
  row$cov <- worst_ratio(fit$covariance / pair, p$covariance / pair,
                         if (is.null(fit$covariance_errors)) NULL else
                           fit$covariance_errors / pair, 1,
                         if (is.null(acc)) 0 else acc$covariance / pair)
  if (length(p$extra))
    row$extra <- worst_ratio(fit$extra_means, p$extra, fit$extra_errors, abs(p$extra),
                             if (is.null(acc)) 0 else acc$extra)
  row
}

jobs <- list()
for (pname in names(posteriors)) for (code in codes) for (b in budgets) for (st in stage_counts) {
  if (code %in% random_codes) {
    for (s in seeds) jobs[[length(jobs) + 1]] <- list(pname, code, b, s, b, st)
  } else {
    for (f in steps) jobs[[length(jobs) + 1]] <- list(pname, code, round(b * f), 1L, b, st)
  }
}
# Shuffled (reproducibly) so that the cores get slow and fast runs alike.
set.seed(1)
jobs <- jobs[sample.int(length(jobs))]
started <- proc.time()[["elapsed"]]
rows <- parallel::mclapply(jobs, function(j) do.call(one_run, j), mc.cores = cores,
                           mc.preschedule = TRUE)
failed <- vapply(rows, inherits, NA, "try-error")
if (any(failed)) stop("a run failed outside velquad(): ", rows[failed][[1]])
runs <- do.call(rbind, rows)
elapsed <- proc.time()[["elapsed"]] - started
if (!is.null(runs_file)) utils::write.csv(runs, runs_file, row.names = FALSE)

runs$held <- !is.na(runs$z) &
  apply(runs[c("z", "mean", "cov", "extra")], 1, function(r) all(r[!is.na(r)] <= 3))
runs$reached <- !is.na(runs$status) & runs$status == 0L
within <- function(r, k) if (all(is.na(r))) NA else mean(!is.na(r) & r <= k)
mid <- function(r) if (all(is.na(r))) NA else stats::median(r, na.rm = TRUE)
cell <- function(r) {
  held <- mean(r$held)
  ok <- mean(r$held | r$warned)
  clear <- r$held & !r$vague
  noisy <- if (any(clear)) mean(r$warned[clear]) else 0
  data.frame(
    posterior = r$posterior[1], method = r$method[1], budget = r$budget[1],
    stages = r$stages[1], recentred = mean(r$recentred), runs = nrow(r),
    err = sum(nzchar(r$error)), Z_w2 = within(r$z, 2), Z_w3 = within(r$z, 3),
    Z_med = mid(r$z), Z_act = mid(r$z_actual), mean_act = mid(r$mean_actual),
    mean_w3 = within(r$mean, 3), mean_med = mid(r$mean),
    cov_w3 = within(r$cov, 3), extra_w3 = within(r$extra, 3), held = held,
    warn_miss = if (any(!r$held)) mean(r$warned[!r$held]) else NA, warn_held = noisy,
    reached_miss = sum(r$reached & !r$held), clear = sum(clear),
    false_alarms = sum(clear & r$warned),
    verdict = paste0(if (held >= 0.9) "honest" else if (ok >= 0.9) "warned" else "FAIL",
                     if (noisy > 0.1) "+noisy" else ""),
    stringsAsFactors = FALSE)
}
groups <- split(runs, list(runs$method, runs$posterior, runs$budget, runs$stages), drop = TRUE)
cells <- do.call(rbind, lapply(groups, cell))
cells <- cells[order(match(cells$method, codes), match(cells$posterior, names(posteriors)),
                     cells$budget, cells$stages), ]

cat(sprintf(paste("velquad coverage of reported errors: relreq %g, budgets %s; %d seeds",
                  "(random methods) or budgets x %s (deterministic); %d runs in %.0f s on",
                  "%d cores\n"), relreq, paste(budgets, collapse = ", "), length(seeds),
            paste(steps, collapse = ", "), nrow(runs), elapsed, cores))
cat("ratio = actual error / reported error (worst component for mean, cov, extra);",
    "held = every ratio <= 3; warned = a warning on the errors or an error\n\n")
options(width = 200)
shown <- cells
for (col in c("Z_w2", "Z_w3", "mean_w3", "cov_w3", "extra_w3", "held", "warn_miss",
              "warn_held"))
  shown[[col]] <- ifelse(is.na(shown[[col]]), "-", sprintf("%.2f", shown[[col]]))
for (col in c("Z_med", "mean_med", "Z_act", "mean_act", "recentred"))
  shown[[col]] <- ifelse(is.na(shown[[col]]), "-", formatC(shown[[col]], digits = 2,
                                                           format = "g"))
for (code in codes) {
  name <- available$name[available$code == code]
  cat("==", name, sprintf("(%d)", code), "\n")
  print(shown[shown$method == code, setdiff(names(shown), c("method", "clear",
                                                             "false_alarms"))],
        row.names = FALSE)
  cat("\n")
}
# Per method: its cells by verdict, and the false alarms in its honest cells.
plain <- sub("\\+noisy", "", cells$verdict)
by_method <- do.call(rbind, lapply(codes, function(code) {
  mine <- cells$method == code
  honest <- mine & plain == "honest"
  data.frame(method = code, honest = sum(honest), warned = sum(mine & plain == "warned"),
             FAIL = sum(mine & plain == "FAIL"),
             false_alarms = sprintf("%.1f%%", 100 * sum(cells$false_alarms[honest]) /
                                      max(1, sum(cells$clear[honest]))),
             reached_miss = sum(cells$reached_miss[mine]))
}))
print(by_method, row.names = FALSE)
cat("\n")
verdicts <- table(plain)
cat("cells:", paste(names(verdicts), verdicts, sep = " ", collapse = ", "),
    sprintf("; noisy %d", sum(grepl("noisy", cells$verdict))), "\n")
