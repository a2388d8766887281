# prlpst data: ILLUSTRATIVE DATA, NOT A PUBLISHED DATA SET. 65 rows (t, w1, ..., w5) drawn
# from the example's own model, a Weibull regression with hazard alpha t^(alpha - 1) e^eta,
# eta = X2 + X3 w1 + ... + X7 w5, at the parameter values below. The covariates are centred
# draws (w1, w2, w5 normal, w3 on a wider scale, w4 an indicator) with five decimals; a time
# is censored by an independent uniform follow-up of up to 76. Rows are drawn until there
# are 48 events and 17 censored times; events come first (rows 1..48), each block in order
# of time. Kept exactly: row 1, the event at t = 1 with covariates (0.82623, -0.80154,
# 6.84615, 0, -0.12308), and the last row, censored at t = 77. Times are whole numbers.
# Run from the repository root: Rscript tools/generate/prlpst.R
source("tools/generate/common.R")
set.seed(20261226)

alpha <- 0.9                                       # X1 = log(0.9)
beta <- c(-3.2, 0.4, -0.3, 0.05, 0.5, -0.6)        # X2..X7: baseline median time about 25
first <- data.frame(t = 1, w1 = 0.82623, w2 = -0.80154, w3 = 6.84615, w4 = 0, w5 = -0.12308)

draw_row <- function() {
  w <- round(c(rnorm(1, 0, 0.8), rnorm(1, 0, 1), rnorm(1, 0, 6), rbinom(1, 1, 0.4),
               rnorm(1, 0, 0.4)), 5)
  eta <- beta[1] + sum(beta[-1] * w)
  time <- (-log(runif(1)) / exp(eta))^(1 / alpha)
  follow <- runif(1, 1, 76)
  list(row = data.frame(t = ceiling(min(time, follow)), w1 = w[1], w2 = w[2], w3 = w[3],
                        w4 = w[4], w5 = w[5]),
       event = time <= follow)
}
events <- list(); censored <- list()
while (length(events) < 47L || length(censored) < 16L) {
  r <- draw_row()
  if (r$event && length(events) < 47L) events[[length(events) + 1]] <- r$row
  if (!r$event && length(censored) < 16L) censored[[length(censored) + 1]] <- r$row
}
events <- do.call(rbind, events)
censored <- do.call(rbind, censored)
last <- draw_row()$row
last$t <- 77
rows <- rbind(first, events[order(events$t), ], censored[order(censored$t), ], last)
rownames(rows) <- NULL

check(
  "65 rows" = nrow(rows) == 65L,
  "first row" = all(rows[1, ] == c(1, 0.82623, -0.80154, 6.84615, 0, -0.12308)),
  "last row t = 77" = rows$t[65] == 77,
  "positive times" = all(rows$t >= 1)
)
write_example_data("prlpst", rows, "double", c(
  "prlpst data: ILLUSTRATIVE DATA, NOT A PUBLISHED DATA SET, drawn from the example's own",
  "censored Weibull regression (rows 1..48 events, 49..65 censored) with its telling rows",
  "kept (see the generator)."))
