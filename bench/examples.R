# Every built-in example by every integration method available, at two budgets.
#
# For each example and method prints: the log normalising constant with the error velquad
# reports for it (the relative error of the constant), its deviation from the reference,
# the largest deviation of the posterior means from the reference measured in posterior
# standard deviations (a plain relative error means nothing for the many means near 0),
# the evaluations used, the time and the reported error of the reference's log constant.
#
# The reference: exact values for nrlpst, lglpst and exlpst (normalised densities: log
# constant 0, means 0, 0 and Euler's gamma); for the others antithetic Monte Carlo
# ("monte-carlo", transform 20, seed 2026) with 4,000,000 evaluations, whose own reported
# errors are in the reference file and in the table's last column: for the heavy-tailed
# examples (hrlpst, k3lpst, k5lpst, k8lpst, pglpst) Monte Carlo is a poor reference, and
# their deviations say as much about it as about the method measured. Computing it takes a
# few minutes, so it is kept in
# bench/examples-reference.csv and recomputed only with --reference (or when missing).
# bwlpst's row is the coverage study's Gauss-Hermite product (bench/coverage-reference.R,
# converged to about 1e-6), put in by hand: Monte Carlo at 4e6 was 2.3e-4 off; --reference
# would put Monte Carlo back.
#
# Run from the repository root after tools/run-tests has installed the package into
# build/rlib:   R_LIBS=build/rlib Rscript bench/examples.R [--reference]
library(velquad)
options(width = 200)

budgets <- c(10000L, 100000L)
reference_budget <- 4000000L
reference_file <- "bench/examples-reference.csv"
examples <- velquad_examples()

method_table <- velquad_methods()
methods <- method_table$name[method_table$available]

run <- function(name, method, budget, seed) {
  ex <- velquad_example(name)
  set.seed(seed)
  time <- system.time(
    fit <- tryCatch(suppressWarnings(velquad(ex$logpost, ex$mode, method = method,
                                             maxvls = budget, relreq = 0)),
                    error = function(e) conditionMessage(e))
  )[["elapsed"]]
  list(fit = fit, time = time)
}

pack <- function(x) paste(format(x, digits = 17), collapse = ";")
unpack <- function(s) as.numeric(strsplit(s, ";", fixed = TRUE)[[1]])

exact <- list(
  nrlpst = list(log_constant = 0, means = rep(0, 6), sd = rep(1, 6)),
  lglpst = list(log_constant = 0, means = rep(0, 5), sd = rep(pi / sqrt(3), 5)),
  exlpst = list(log_constant = 0, means = rep(-digamma(1), 5), sd = rep(pi / sqrt(6), 5))
)

make_reference <- function() {
  rows <- lapply(examples$name, function(name) {
    if (!is.null(exact[[name]])) {
      e <- exact[[name]]
      return(data.frame(name = name, how = "exact", log_constant = e$log_constant,
                        log_constant_error = 0, means = pack(e$means), sd = pack(e$sd)))
    }
    r <- run(name, "monte-carlo", reference_budget, 2026)
    if (is.character(r$fit)) stop("reference for ", name, " failed: ", r$fit)
    cat(sprintf("reference %s: %.1f s\n", name, r$time))
    data.frame(name = name, how = sprintf("monte-carlo %d", reference_budget),
               log_constant = r$fit$log_constant, log_constant_error = r$fit$relative_error,
               means = pack(r$fit$means), sd = pack(sqrt(diag(r$fit$covariance))))
  })
  reference <- do.call(rbind, rows)
  utils::write.csv(reference, reference_file, row.names = FALSE)
  reference
}

reference <- if ("--reference" %in% commandArgs(TRUE) || !file.exists(reference_file))
  make_reference() else utils::read.csv(reference_file, stringsAsFactors = FALSE)

rows <- list()
for (i in seq_len(nrow(examples))) {
  name <- examples$name[i]
  ref <- reference[reference$name == name, ]
  for (method in methods) for (budget in budgets) {
    r <- run(name, method, budget, 1)
    fit <- r$fit
    row <- data.frame(example = name, n = examples$dimension[i], method = method,
                      budget = budget, log_constant = NA_real_, reported_error = NA_real_,
                      constant_dev = NA_real_, mean_dev_sd = NA_real_, evaluations = NA,
                      seconds = r$time, reference_error = ref$log_constant_error, note = "")
    if (is.character(fit)) {
      row$note <- fit
    } else {
      row$log_constant <- fit$log_constant
      row$reported_error <- fit$relative_error
      row$constant_dev <- abs(fit$log_constant - ref$log_constant)
      row$mean_dev_sd <- max(abs(fit$means - unpack(ref$means)) / unpack(ref$sd))
      row$evaluations <- fit$evaluations
    }
    rows[[length(rows) + 1]] <- row
  }
}
table <- do.call(rbind, rows)

cat(sprintf("methods available: %s; budgets: %s; reference: %s\n",
            paste(methods, collapse = ", "), paste(budgets, collapse = ", "),
            "exact for nrlpst, lglpst, exlpst, else monte-carlo at 4e6 (see the script)"))
shown <- within(table, {
  log_constant <- formatC(log_constant, digits = 7, format = "g")
  reported_error <- formatC(reported_error, digits = 2, format = "e")
  constant_dev <- formatC(constant_dev, digits = 2, format = "e")
  mean_dev_sd <- formatC(mean_dev_sd, digits = 2, format = "e")
  seconds <- formatC(seconds, digits = 2, format = "f")
  reference_error <- formatC(reference_error, digits = 2, format = "e")
})
if (all(shown$note == "")) shown$note <- NULL
print(shown, row.names = FALSE, right = TRUE)
