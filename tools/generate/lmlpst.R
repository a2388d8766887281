# lmlpst data: ILLUSTRATIVE DATA, NOT A PUBLISHED DATA SET. Nine groups of five values,
# group after group, drawn from the example's own model: y(g, k) = X_g + sigma z with z of
# density (2/pi) (1 + z^2)^-2 (a Student t with 3 degrees of freedom over sqrt(3)), group
# locations drawn from N(0, 1) and sigma = 1. The stored first group is the one before the
# example's first-call shift of +1.8 and is kept exactly (0.151755, 1.08563, 0.591451,
# -0.0684234, -0.378074), as are the last two values (0.746211, -3.00649). Values have six
# significant digits.
# Run from the repository root: Rscript tools/generate/lmlpst.R
source("tools/generate/common.R")
set.seed(20261224)

sigma <- 1
locations <- rnorm(9)
y <- rep(locations, each = 5) + sigma * rt(45, df = 3) / sqrt(3)
y <- signif_digits(y)
y[1:5] <- c(0.151755, 1.08563, 0.591451, -0.0684234, -0.378074)
y[44:45] <- c(0.746211, -3.00649)
rows <- data.frame(y = y)

check(
  "45 values" = length(y) == 45L,
  "first group" = all(y[1:5] == c(0.151755, 1.08563, 0.591451, -0.0684234, -0.378074)),
  "last values" = all(y[44:45] == c(0.746211, -3.00649))
)
write_example_data("lmlpst", rows, "double", c(
  "lmlpst data: ILLUSTRATIVE DATA, NOT A PUBLISHED DATA SET, drawn from the example's own",
  "heavy-tailed group-location model with its telling values kept (see the generator)."))
