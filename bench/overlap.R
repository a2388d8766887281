# How close overlapping the library's work with R's evaluation of the blocks could bring the
# vectorised cheap normal to its floor: the bound that decides whether such an overlap (a
# thread that maps and accumulates block k +- 1 while R evaluates block k) is worth building.
#
# For vectorised antithetic Monte Carlo on the cheap correlated normal of 5 parameters with
# 1,000,000 evaluations (VELQUAD_BENCH_BUDGET sets another budget) it measures the whole
# run, its floor (the vectorised function on blocks of the run's sizes, made beforehand),
# the library alone (a vectorised function that costs nothing on the integration's blocks)
# and the uniform draws, which stay on R's thread in their order, as does the set-up. With
# perfect overlap the run would still take at least the floor plus the draws and the set-up;
# with one thread beside R's, whose work is the rest of the library's (alone less the draws
# and the set-up), the longer of the two paths. The last line gives both bounds over the
# floor. Processor milliseconds (user + system), medians of 9 runs.
#
# Run from the repository root after tools/run-tests has installed the package into
# build/rlib:   R_LIBS=build/rlib Rscript bench/overlap.R
library(velquad)

cpu <- function(expr) {
  t <- system.time(expr, gcFirst = FALSE)
  t[["user.self"]] + t[["sys.self"]]
}
ms <- function(f) 1e3 * median(replicate(9, cpu(f())))

n <- 5L
budget <- as.integer(Sys.getenv("VELQUAD_BENCH_BUDGET", "1000000"))
m <- seq(-1, 1, length.out = n)
precision <- solve(0.5 * diag(n) + 0.5)
block <- function(X) {
  d <- sweep(X, 2, m)
  -0.5 * rowSums((d %*% precision) * d)
}
run <- function(f, maxvls = budget) {
  set.seed(1)
  invisible(velquad(f, m, maxvls = maxvls, relreq = 0, vectorized = TRUE))
}
# The blocks of the integration are the full ones; the set-up's are small and get the real
# values, which its checks need.
stored <- block(matrix(m, 1024L, n, byrow = TRUE))
free <- function(X) if (nrow(X) > 200L) stored[seq_len(nrow(X))] else block(X)

sizes <- integer()
recording <- function(X) {
  sizes[length(sizes) + 1L] <<- nrow(X)
  block(X)
}
invisible(run(recording))
blocks <- lapply(sizes, function(k) sweep(matrix(rnorm(k * n, sd = 0.1), k), 2, -m))

whole <- ms(function() run(block))
floor <- ms(function() for (X in blocks) block(X))
alone <- ms(function() run(free))
draws <- ms(function() runif(n * budget / 2))  # one point of each antithetic pair is drawn
setup <- ms(function() run(block, 2L))
bound <- floor + draws + setup
one_thread <- draws + setup + max(floor, alone - draws - setup)
cat(sprintf(paste("vectorised monte-carlo, %d parameters, %d evaluations (ms): whole %.1f,",
                  "floor %.1f, library alone %.1f, draws %.1f, set-up %.1f\n"),
            n, budget, whole, floor, alone, draws, setup))
cat(sprintf(paste("whole over floor %.2f; with perfect overlap at least (floor + draws +",
                  "set-up) / floor = %.2f, with one thread beside R's at least %.2f\n"),
            whole / floor, bound / floor, one_thread / floor))
