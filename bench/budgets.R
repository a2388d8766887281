# How well each method keeps to its budget: for every method, a few dimensions and budgets,
# the evaluations it reports against the calls of the log posterior it makes, fresh and
# continued, and by how much either passes maxvls. A run with transform = 0 reuses the
# set-up of the run before it, so that besides the method's own calls it makes exactly one
# (the front end's at the mode); a continuation makes none besides. A budget the front end
# refuses shows the start of its message instead.
#
# Run from the repository root after tools/run-tests or tools/run-example has installed the
# package into build/rlib:   R_LIBS=build/rlib Rscript bench/budgets.R
library(velquad)

state <- new.env()
state$calls <- 0
log_gamma <- function(n) {
  shape <- 2 + seq_len(n)
  rate <- 1 + seq_len(n) / 2
  list(logpost = function(x) {
         state$calls <- state$calls + 1
         sum(shape * x - rate * exp(x))
       }, mode = log(shape / rate))
}

attempt <- function(expr) tryCatch(suppressWarnings(expr), error = conditionMessage)

row <- function(code, n, maxvls) {
  p <- log_gamma(n)
  set.seed(1)
  setup <- attempt(velquad(p$logpost, p$mode, method = code, maxvls = 1e5, relreq = 1e-10))
  state$calls <- 0
  fit <- attempt(velquad(p$logpost, p$mode, method = code, maxvls = maxvls, relreq = 1e-10,
                         transform = 0))
  made <- state$calls - 1
  out <- data.frame(method = code, n = n, maxvls = maxvls, reported = NA, made = NA,
                    continued = NA, cont_made = NA, note = "")
  if (is.character(fit)) {
    out$note <- substr(fit, 1, 48)
    return(out)
  }
  out$reported <- fit$evaluations
  out$made <- made
  state$calls <- 0
  cont <- attempt(update(fit, maxvls = maxvls))
  if (is.character(cont)) {
    out$note <- substr(cont, 1, 48)
  } else {
    out$continued <- cont$evaluations - fit$evaluations
    out$cont_made <- state$calls
  }
  out
}

cases <- expand.grid(maxvls = c(1000L, 10000L, 100000L), n = c(2L, 5L, 20L),
                     code = velquad_methods()$code)
# Beyond any of these budgets: one rule application in 20 dimensions.
cases <- cases[!(cases$n == 20L & cases$code %in% c(10L, 30L)), ]
table <- do.call(rbind, lapply(seq_len(nrow(cases)), function(k)
  row(cases$code[k], cases$n[k], cases$maxvls[k])))
table$over <- pmax(table$made, table$cont_made, na.rm = TRUE) - table$maxvls
table$over[!(table$over > 0)] <- 0
options(width = 120)
print(table, row.names = FALSE)
misreported <- table$reported != table$made | table$continued != table$cont_made
cat(sprintf("\nruns whose calls pass maxvls: %d\n", sum(table$over > 0, na.rm = TRUE)))
cat(sprintf("runs whose reported evaluations are not their calls: %d\n",
            sum(misreported, na.rm = TRUE)))
