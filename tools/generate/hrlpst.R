# hrlpst data: ILLUSTRATIVE DATA, NOT A PUBLISHED DATA SET. 82 rows (v, m, u, n) drawn from
# the example's own model, a survival time with a gamma-mixed (Lomax) distribution,
# S(t) = (a / (a + t))^c, in two groups: rows 1..30 (m = 0) observe the time v, rows 31..82
# (m = 1) the time u, where b u has the distribution above (so v = 0 there); n = 1 is an
# observed event, n = 0 a time censored by an independent uniform follow-up. The rows the
# example is known by are kept exactly: rows 1..3 (49, 0, 0, 1), (5, 0, 0, 1), (17, 0, 0, 1),
# row 11 the longest v, 1400 (censored), row 31 (0, 1, 15, 1), and one row of group 2 the
# longest u, 1379 (censored). Times are whole numbers of at least 1.
# Run from the repository root: Rscript tools/generate/hrlpst.R
source("tools/generate/common.R")
set.seed(20261222)

a <- 300; c <- 1.2; b <- 0.8  # X = (log a, log b, log c) = (5.70, -0.22, 0.18)
lomax <- function() a * (runif(1)^(-1 / c) - 1)

# One observed (time, event) below the limit: the draw is repeated until it is.
observe <- function(scale, limit) {
  repeat {
    t <- ceiling(lomax() / scale)
    follow <- ceiling(runif(1, 50, 1500) / scale)
    time <- max(1, min(t, follow))
    if (time < limit) return(c(time, as.integer(t <= follow)))
  }
}

rows <- data.frame(v = integer(82), m = integer(82), u = integer(82), n = integer(82))
rows$m[31:82] <- 1L
for (i in setdiff(1:30, c(1:3, 11))) {
  o <- observe(1, 1400)
  rows$v[i] <- o[1]; rows$n[i] <- o[2]
}
longest_u <- sample(32:82, 1)
for (i in setdiff(32:82, longest_u)) {
  o <- observe(b, 1379)
  rows$u[i] <- o[1]; rows$n[i] <- o[2]
}
rows[1, ] <- c(49, 0, 0, 1)
rows[2, ] <- c(5, 0, 0, 1)
rows[3, ] <- c(17, 0, 0, 1)
rows[11, ] <- c(1400, 0, 0, 0)
rows[31, ] <- c(0, 1, 15, 1)
rows[longest_u, ] <- c(0, 1, 1379, 0)

check(
  "82 rows" = nrow(rows) == 82L,
  "m = 0 and u = 0 in rows 1..30" = all(rows$m[1:30] == 0 & rows$u[1:30] == 0),
  "m = 1 in rows 31..82" = all(rows$m[31:82] == 1),
  "n in {0, 1}" = all(rows$n %in% 0:1),
  "first rows" = all(as.matrix(rows[1:3, ]) == rbind(c(49, 0, 0, 1), c(5, 0, 0, 1),
                                                     c(17, 0, 0, 1))),
  "row 31" = all(rows[31, ] == c(0, 1, 15, 1)),
  "v up to 1400 at row 11" = max(rows$v) == 1400 && which.max(rows$v) == 11L,
  "u up to 1379" = max(rows$u) == 1379
)
write_example_data("hrlpst", rows, "int", c(
  "hrlpst data: ILLUSTRATIVE DATA, NOT A PUBLISHED DATA SET, drawn from the example's own",
  "gamma-mixed survival model with its telling rows kept (see the generator)."))
