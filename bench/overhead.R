# How much time velquad adds to the cost of evaluating an R log posterior.
#
# For a 5-parameter log posterior and a budget of 100,000 evaluations by antithetic Monte
# Carlo, prints the time of the whole computation, the time of a plain R loop that writes the
# same number of points into .par and evaluates the same closure call in the same environment,
# and their ratio; each is the median of several runs in this process. The library's own
# share is ratio - 1.
#
# Run from the repository root after tools/run-tests or tools/run-example has installed the
# package into build/rlib:   R_LIBS=build/rlib Rscript bench/overhead.R
library(velquad)

n <- 5L
budget <- 100000L
runs <- 9L
m <- seq(-1, 1, length.out = n)
precision <- solve(0.5 * diag(n) + 0.5)
log_post <- function(x) {
  d <- x - m
  -0.5 * sum(d * (precision %*% d))
}

timed <- function(expr) {
  gc()
  unname(system.time(expr)["elapsed"])
}

# Evaluations the whole computation makes besides the budget: the covariance step and the
# tail probes, counted once so that the plain loop can do as many.
calls <- 0L
counting <- function(x) {
  calls <<- calls + 1L
  log_post(x)
}
set.seed(1)
invisible(velquad(counting, m, maxvls = budget))
total_calls <- calls - 1L  # velquad's own evaluation at the mode happens in R


e <- new.env(parent = baseenv())
e$.par <- m + 0
call <- as.call(list(log_post, quote(.par)))
# The points are made beforehand, one vector each, so the loop does as little as R allows.
points <- split(runif(n * total_calls), rep(seq_len(total_calls), each = n))
plain_loop <- function() {
  for (i in seq_len(total_calls)) {
    e$.par <- points[[i]]
    eval(call, e)
  }
}
# Alternating the two keeps drifts of the machine and of R's heap out of the ratio.
whole <- plain <- numeric(runs)
for (r in seq_len(runs)) {
  whole[r] <- timed(velquad(log_post, m, maxvls = budget))
  plain[r] <- timed(plain_loop())
}

ratio <- median(whole) / median(plain)
table <- data.frame(
  measure = c("whole computation (s)", "plain R loop (s)", "ratio", "library share (ratio - 1)"),
  value = c(median(whole), median(plain), ratio, ratio - 1)
)
cat(sprintf("%d parameters, budget %d, %d evaluations of the log posterior, median of %d runs\n",
            n, budget, total_calls, runs))
print(table, row.names = FALSE, digits = 4)
