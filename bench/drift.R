# How far two builds' results lie apart: the largest change of the normalising constant,
# the means and the covariance between two runs of bench/methods.R saved with
# VELQUAD_BENCH_SAVE, run by run (the same posterior, method, budget, seed and transform).
#
# Changes are relative: the constant's |Z_new / Z_old - 1|; a mean's change over the larger of
# its size and the posterior standard deviation; a covariance entry's over
# sqrt(cov_ii cov_jj) of the old run. Prints the largest of each per method, and overall.
#
#   VELQUAD_BENCH_SAVE=old.rds R_LIBS=<old build> Rscript bench/methods.R 1e3,1e4 5
#   VELQUAD_BENCH_SAVE=new.rds R_LIBS=build/rlib Rscript bench/methods.R 1e3,1e4 5
#   Rscript bench/drift.R old.rds new.rds
args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 2) stop("usage: Rscript bench/drift.R old.rds new.rds")
old <- readRDS(args[1])
new <- readRDS(args[2])
key <- function(r) paste(r$posterior, r$method, r$budget, r$seed, r$transform, sep = "|")
names(old) <- vapply(old, key, "")
names(new) <- vapply(new, key, "")
common <- intersect(names(old), names(new))
if (length(common) == 0) stop("the two files have no run in common")

change <- function(o, n) {
  scale_cov <- sqrt(outer(diag(o$covariance), diag(o$covariance)))
  c(constant = abs(expm1(n$log_constant - o$log_constant)),
    means = max(abs(n$means - o$means) / pmax(abs(o$means), o$sd)),
    covariance = max(abs(n$covariance - o$covariance) / scale_cov))
}
rows <- lapply(common, function(k) change(old[[k]], new[[k]]))
table <- data.frame(method = vapply(old[common], `[[`, "", "method"), do.call(rbind, rows))
worst <- aggregate(cbind(constant, means, covariance) ~ method, data = table, FUN = max)
worst$runs <- as.vector(table(table$method)[worst$method])
cat(sprintf("%d runs in common (of %d and %d); largest relative change per method:\n",
            length(common), length(old), length(new)))
print(format(worst, digits = 3), row.names = FALSE)
cat(sprintf("overall: constant %.3g, means %.3g, covariance %.3g\n", max(table$constant),
            max(table$means), max(table$covariance)))
