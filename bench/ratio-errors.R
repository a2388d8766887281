# The errors of posterior means as errors of ratios: do they hold, and how wide are they?
#
# For the methods whose mean errors come from the covariance of each integral with the
# constant's (the mixed spherical-radial method's sampled tail, the stochastic
# radial-spherical rules, and continuations by update(), which merge two runs), on
# posteriors of bench/coverage-posteriors.R with exact answers. Per method, posterior and
# kind of run ("fresh": one call with the budget; "continued": half the budget, then update()
# with the other half) it prints, over every parameter mean and extra mean of every seed:
#   w2, w3    the fraction with actual error within 2 and 3 times the reported one
#   med       the median ratio actual / reported (about 0.67 for an honest standard error)
#   width     the median reported error, in posterior sds of the parameter (or of the extra
#             mean's own scale); run it against two builds to compare widths
#   worst_w3  the fraction of runs whose worst mean is within 3 times
# Run from the repository root after installing into build/rlib:
#   R_LIBS=build/rlib Rscript bench/ratio-errors.R [methods] [posteriors] [budget] [seeds]
# for example  R_LIBS=build/rlib Rscript bench/ratio-errors.R 20,32 banana,t5 1e4 40
library(velquad)

here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1]))
source(file.path(here, "coverage-posteriors.R"))
args <- commandArgs(trailingOnly = TRUE)
arg <- function(i, default) if (length(args) >= i) strsplit(args[i], ",")[[1]] else default
methods <- as.integer(arg(1, c("20", "32", "0", "34")))
chosen <- arg(2, c("normal", "banana", "t5", "gumbel", "log-gamma", "beta-logit"))
budget <- as.numeric(arg(3, "1e4"))
seeds <- seq_len(as.integer(arg(4, "40")))
cores <- 4L

posteriors <- coverage_posteriors(NULL)[chosen]

one_run <- function(pname, code, kind, seed) {
  p <- posteriors[[pname]]
  set.seed(seed)
  fit <- tryCatch(suppressWarnings({
    if (kind == "fresh") {
      velquad(p$logpost, p$mode, means = p$means, method = code, maxvls = budget,
              progress = FALSE)
    } else {
      first <- velquad(p$logpost, p$mode, means = p$means, method = code,
                       maxvls = budget / 2, progress = FALSE)
      update(first, maxvls = budget / 2, progress = FALSE)
    }
  }), error = function(e) NULL)
  if (is.null(fit)) return(NULL)
  sd <- sqrt(diag(p$covariance))
  scale <- c(sd, pmax(abs(p$extra), 1e-300))
  actual <- abs(c(fit$means, fit$extra_means) - c(p$mean, p$extra)) / scale
  reported <- c(fit$mean_errors, fit$extra_errors) / scale
  floor <- 1e-9
  data.frame(posterior = pname, method = code, kind = kind, seed = seed,
             ratio = pmax(actual, floor) / pmax(reported, floor), width = reported)
}

jobs <- expand.grid(posterior = names(posteriors), method = methods,
                    kind = c("fresh", "continued"), seed = seeds, stringsAsFactors = FALSE)
rows <- parallel::mclapply(seq_len(nrow(jobs)), function(i)
  one_run(jobs$posterior[i], jobs$method[i], jobs$kind[i], jobs$seed[i]), mc.cores = cores)
runs <- do.call(rbind, rows)

cells <- do.call(rbind, lapply(split(runs, list(runs$method, runs$posterior, runs$kind),
                                     drop = TRUE), function(r) {
  worst <- tapply(r$ratio, r$seed, max)
  data.frame(method = r$method[1], posterior = r$posterior[1], kind = r$kind[1],
             runs = length(worst), w2 = mean(r$ratio <= 2), w3 = mean(r$ratio <= 3),
             med = stats::median(r$ratio), width = stats::median(r$width),
             worst_w3 = mean(worst <= 3))
}))
cells <- cells[order(cells$method, cells$kind, cells$posterior), ]
cat(sprintf("velquad mean errors as ratio errors: budget %g, %d seeds, library %s\n\n", budget,
            length(seeds), find.package("velquad")))
options(width = 150)
print(format(cells, digits = 2), row.names = FALSE)
