# lblpst data: ILLUSTRATIVE DATA, NOT A PUBLISHED DATA SET. 53 rows (D1, D2, D3) of
# single-precision values, drawn from the example's own model: with T = D1/1000 and V = D2,
# D3 = 100 X1 / (10 X2 + V) + ((X5 T + X4) T + X3) T + T (X7 T^2 + X6) exp(-V / W)
#      + N(0, sigma^2),  W = X9 T^2 + X8,
# at the parameter values below. D2 is 0 in rows 1..11, 25 in rows 12..22, 37.8 in rows
# 23..37 and 98.9 in rows 38..53; within each block D1 starts at 1 and rises by steps of
# 600 to 750. The first rows are kept exactly: (1, 0, 5.10595), (740.803, 0, 6.38705),
# (1407.47, 0, 7.38511). Values have six significant digits.
# Run from the repository root: Rscript tools/generate/lblpst.R
source("tools/generate/common.R")
set.seed(20261223)

# Chosen so that the curve runs through the three kept rows.
X <- c(5.1, 10, 1.2, -0.17, 0.004, 0.66, -0.004, 30, 2)
sigma <- 0.05  # X10 = log(0.05)
mean_d3 <- function(t, v) {
  w <- X[9] * t^2 + X[8]
  transient <- ifelse(v < 100 * abs(w), t * (X[7] * t^2 + X[6]) * exp(-v / w), 0)
  100 * X[1] / (10 * X[2] + v) + ((X[5] * t + X[4]) * t + X[3]) * t + transient
}

blocks <- c(11, 11, 15, 16)
levels <- c(0, 25, 37.8, 98.9)
d1 <- unlist(lapply(blocks, function(k) 1 + c(0, cumsum(runif(k - 1, 600, 750)))))
d2 <- rep(levels, blocks)
d3 <- mean_d3(d1 / 1000, d2) + rnorm(length(d1), 0, sigma)
rows <- data.frame(D1 = signif_digits(d1), D2 = d2, D3 = signif_digits(d3))
rows[1:3, ] <- rbind(c(1, 0, 5.10595), c(740.803, 0, 6.38705), c(1407.47, 0, 7.38511))

check(
  "53 rows" = nrow(rows) == 53L,
  "D2 blocks" = all(rows$D2 == rep(c(0, 25, 37.8, 98.9), c(11, 11, 15, 16))),
  "first rows" = all(as.matrix(rows[1:3, ]) == rbind(c(1, 0, 5.10595), c(740.803, 0, 6.38705),
                                                     c(1407.47, 0, 7.38511))),
  "kept rows fit the model" = all(abs(rows$D3[1:3] - mean_d3(rows$D1[1:3] / 1000, 0)) <
                                    3 * sigma)
)
write_example_data("lblpst", rows, "float", c(
  "lblpst data: ILLUSTRATIVE DATA, NOT A PUBLISHED DATA SET, drawn from the example's own",
  "nonlinear regression model with its telling rows kept (see the generator)."))
