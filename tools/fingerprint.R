# The results of every method on a few posteriors, budgets and seeds, fresh and continued,
# saved for a bit-for-bit comparison of two builds (tools/compare-builds runs it).
#   R_LIBS=<library> Rscript tools/fingerprint.R <output.rds>
library(velquad)

out <- commandArgs(trailingOnly = TRUE)[1]

posteriors <- list(
  normal3 = list(lp = function(x) -sum(((x - c(1, -2, 0.5)) / c(1, 2, 0.5))^2) / 2,
                 mode = c(1, -2, 0.5)),
  skewed2 = list(lp = function(x) sum(dgamma(exp(x), c(3, 6), log = TRUE) + x),
                 mode = log(c(3, 6))),
  t1 = list(lp = function(x) -3 * log1p(x^2 / 5), mode = 0),
  logistic5 = list(lp = function(x) -sum(log1p(exp(-x * (1:5) / 3))) - sum(x^2) / 8,
                   mode = NULL)
)
posteriors$logistic5$mode <- stats::optim(rep(0, 5), posteriors$logistic5$lp,
                                          method = "BFGS",
                                          control = list(fnscale = -1, reltol = 1e-14))$par
extra <- function(x) c(sin(x[1]), x[1]^2 * 0.3)

# Everything a fit reports except its call.
strip <- function(fit) {
  fit$call <- NULL
  unclass(fit)[setdiff(names(fit), "call")]
}

run <- function(name, code, maxvls, seed, means, relreq, more) {
  p <- posteriors[[name]]
  set.seed(seed)
  fit <- tryCatch(velquad(p$lp, p$mode, means = means, method = code, maxvls = maxvls,
                          relreq = relreq),
                  error = function(e) conditionMessage(e))
  if (is.character(fit)) return(list(fresh = fit))
  cont <- if (is.null(more)) NULL else
    tryCatch(suppressWarnings(strip(update(fit, maxvls = more))),
             error = function(e) conditionMessage(e))
  list(fresh = strip(fit), continued = cont)
}

codes <- c(0L, 1L, 10L, 20L, 30L, 31L, 32L, 33L, 34L, 35L)
cases <- list()
for (name in names(posteriors)) for (code in codes) for (maxvls in c(500L, 5000L, 40000L))
  for (seed in 1:2) for (mn in c(FALSE, TRUE)) {
    relreq <- if (maxvls == 5000L) 0 else 1e-3
    id <- sprintf("%s/%d/%d/%d/%s", name, code, maxvls, seed, if (mn) "means" else "plain")
    cases[[id]] <- run(name, code, maxvls, seed, if (mn) extra else NULL, relreq,
                       more = if (seed == 1L) maxvls else NULL)
  }
saveRDS(cases, out)
cat(length(cases), "cases written to", out, "\n")
