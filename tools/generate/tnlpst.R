# tnlpst data: ILLUSTRATIVE DATA, NOT A PUBLISHED DATA SET. 157 rows (a, c, e, b, y) drawn
# from the example's own model, an ordered logistic regression: the latent value
# eta + (standard logistic noise), eta = X1 a + X2 c + X3 e + X4 a^2/100 + X5 b, at the
# coefficients below, falls into one of the categories 0..6. The cut points are placed at
# the latent values' order statistics, so that the category counts are exactly
# 110, 4, 13, 9, 11, 9, 1 for y = 0..6. The first rows are kept exactly: (10, -4, 19.2, 18, 0),
# (15, 15, 11.1, 18, 0), (20, 15, 19.2, 18, 3); a, c and b are whole numbers, e has one
# decimal.
# Run from the repository root: Rscript tools/generate/tnlpst.R
source("tools/generate/common.R")
set.seed(20261227)

coef <- c(0.06, 0.05, 0.12, -0.05, 0.1)  # X1..X5
counts <- c(110, 4, 13, 9, 11, 9, 1)
kept <- data.frame(a = c(10, 15, 20), c = c(-4, 15, 15), e = c(19.2, 11.1, 19.2),
                   b = c(18, 18, 18), y = c(0, 0, 3))

m <- 157L - 3L
drawn <- data.frame(a = sample(seq(10, 60, by = 5), m, replace = TRUE),
                    c = sample(-10:20, m, replace = TRUE),
                    e = round(runif(m, 8, 25), 1),
                    b = sample(14:22, m, replace = TRUE))
eta <- with(drawn, coef[1] * a + coef[2] * c + coef[3] * e + coef[4] * a^2 / 100 + coef[5] * b)
latent <- eta + rlogis(m)
# The kept rows take their places in the counts; the rest fill each category by rank.
remaining <- counts - tabulate(kept$y + 1L, nbins = 7L)
drawn$y <- rep(0:6, remaining)[rank(latent, ties.method = "first")]
rows <- rbind(kept, drawn)

check(
  "157 rows" = nrow(rows) == 157L,
  "first rows" = all(as.matrix(rows[1:3, ]) == as.matrix(kept)),
  "category counts" = all(tabulate(rows$y + 1L, nbins = 7L) == counts),
  "categories 0..6" = all(rows$y %in% 0:6)
)
write_example_data("tnlpst", rows, "double", c(
  "tnlpst data: ILLUSTRATIVE DATA, NOT A PUBLISHED DATA SET, drawn from the example's own",
  "ordered logistic model with its telling rows and category counts kept (see the generator)."))
