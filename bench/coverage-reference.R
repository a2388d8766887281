# The converged answers of the coverage study's birth-weight logistic regression, by a
# Gauss-Hermite product rule written here in plain R (independent of the library): nodes
# of the standard normal at orders 8, 10 and 12 in each of the 7 whitened coordinates
# around the mode, up to 3.6e7 points. Writes bench/coverage-reference.csv with the answers
# of the highest order and, as their accuracy, the change from the order below.
#
#   R_LIBS=build/rlib Rscript bench/coverage-reference.R [cores]
args <- commandArgs(trailingOnly = TRUE)
cores <- if (length(args)) as.integer(args[1]) else 4L
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1]))
source(file.path(here, "coverage-posteriors.R"))

p <- coverage_birthwt(NULL)
d <- coverage_birthwt_data()
X <- d$X
mode <- p$mode
k <- length(mode)
prob <- stats::plogis(as.vector(X %*% mode))
L <- t(chol(solve(crossprod(X * sqrt(prob * (1 - prob))))))
lpmax <- p$logpost(mode)

# Sums over the product grid of one order: the weight and x, x x', the extra mean times it.
product_rule <- function(order, chunk = 50000L) {
  rule <- statmod::gauss.quad.prob(order, "normal")
  # log(weight / normal density) per node: the rule integrates against the normal.
  lw1 <- log(rule$weights) + rule$nodes^2 / 2 + 0.5 * log(2 * pi)
  total <- order^k
  starts <- seq(0, total - 1, by = chunk)
  parts <- parallel::mclapply(starts, function(first) {
    idx <- first:min(total - 1, first + chunk - 1)
    digits <- matrix(0L, k, length(idx))
    rest <- idx
    for (i in seq_len(k)) {
      digits[i, ] <- rest %% order
      rest <- rest %/% order
    }
    z <- matrix(rule$nodes[digits + 1L], k)
    x <- mode + L %*% z
    eta <- X %*% x
    lp <- colSums(d$y * eta - pmax(eta, 0) - log1p(exp(-abs(eta))))
    w <- exp(lp - lpmax + colSums(matrix(lw1[digits + 1L], k)))
    extra <- stats::plogis(colSums(d$profile * x))
    list(z = sum(w), m1 = x %*% w, m2 = (x * rep(w, each = k)) %*% t(x), e = sum(w * extra))
  }, mc.cores = cores)
  add <- function(name) Reduce(`+`, lapply(parts, `[[`, name))
  z <- add("z")
  m1 <- as.vector(add("m1")) / z
  list(log_constant = log(z) + lpmax + sum(log(diag(L))), mean = m1,
       covariance = add("m2") / z - outer(m1, m1), extra = add("e") / z)
}

orders <- c(8L, 10L, 12L)
answers <- lapply(orders, function(o) {
  started <- proc.time()[["elapsed"]]
  r <- product_rule(o)
  cat(sprintf("order %d: log constant %.12f (%.0f s)\n", o, r$log_constant,
              proc.time()[["elapsed"]] - started))
  r
})
last <- answers[[3]]
before <- answers[[2]]
flat <- function(r) c(r$log_constant, r$mean, r$covariance[lower.tri(r$covariance, TRUE)],
                      r$extra)
labels <- c("log_constant", sprintf("mean%d", seq_len(k)),
            sprintf("cov%d_%d", row(last$covariance)[lower.tri(last$covariance, TRUE)],
                    col(last$covariance)[lower.tri(last$covariance, TRUE)]), "extra1")
out <- data.frame(posterior = "birthwt", quantity = labels, value = flat(last),
                  change = abs(flat(last) - flat(before)))
utils::write.csv(out, file.path(here, "coverage-reference.csv"), row.names = FALSE)
print(out, digits = 12)
