# phlpst data: ILLUSTRATIVE DATA, NOT A PUBLISHED DATA SET. 80 rows (T, d, z1, z2, z3) drawn
# from the example's own model, a Weibull regression with hazard alpha t^(alpha - 1) e^eta,
# eta = X2 + X3 z1 + X4 z2 + X5 z3, at the parameter values below; the covariates are
# independent 0/1 draws and a time is censored (d = 1) by an independent uniform follow-up.
# Rows are drawn until there are 65 events and 15 censored rows, then ordered by (z1, z2,
# z3, T). The first rows are kept exactly: (12, 0, 0, 0, 0), (17, 0, 0, 0, 0),
# (21, 0, 0, 0, 0); the other rows with z = (0, 0, 0) are drawn above T = 21. Times are whole
# numbers of at least 1.
# Run from the repository root: Rscript tools/generate/phlpst.R
source("tools/generate/common.R")
set.seed(20261225)

alpha <- 1.3                           # X1 = log(1.3)
beta <- c(-5.7, 0.6, -0.4, 0.8)        # X2..X5: baseline median time about 60
kept <- data.frame(T = c(12, 17, 21), d = 0, z1 = 0, z2 = 0, z3 = 0)

draw_row <- function() {
  z <- rbinom(3, 1, c(0.5, 0.4, 0.3))
  eta <- beta[1] + sum(beta[-1] * z)
  t <- (-log(runif(1)) / exp(eta))^(1 / alpha)
  follow <- runif(1, 20, 250)
  data.frame(T = max(1, ceiling(min(t, follow))), d = as.integer(t > follow),
             z1 = z[1], z2 = z[2], z3 = z[3])
}
events <- 3L; censored <- 0L
drawn <- list()
while (events < 65L || censored < 15L) {
  r <- draw_row()
  if (all(c(r$z1, r$z2, r$z3) == 0) && r$T <= 21) next
  if (r$d == 0 && events < 65L) { events <- events + 1L; drawn[[length(drawn) + 1]] <- r }
  if (r$d == 1 && censored < 15L) { censored <- censored + 1L; drawn[[length(drawn) + 1]] <- r }
}
rows <- rbind(kept, do.call(rbind, drawn))
rows <- rows[order(rows$z1, rows$z2, rows$z3, rows$T), ]
rownames(rows) <- NULL

check(
  "80 rows" = nrow(rows) == 80L,
  "65 events, 15 censored" = sum(rows$d == 0) == 65L && sum(rows$d == 1) == 15L,
  "first rows" = all(as.matrix(rows[1:3, ]) == rbind(c(12, 0, 0, 0, 0), c(17, 0, 0, 0, 0),
                                                     c(21, 0, 0, 0, 0))),
  "0/1 covariates" = all(as.matrix(rows[, 2:5]) %in% 0:1),
  "positive whole times" = all(rows$T >= 1 & rows$T == round(rows$T))
)
write_example_data("phlpst", rows, "int", c(
  "phlpst data: ILLUSTRATIVE DATA, NOT A PUBLISHED DATA SET, drawn from the example's own",
  "censored Weibull regression with its telling rows kept (see the generator)."))
