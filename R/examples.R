# The built-in example log posteriors (documented in man/velquad_examples.Rd).

# One row per example, in the library's order: the positions are the numbers VQEXAMPLE takes.
# The modes were found by optim (BFGS) on the library's own routines and are given to six
# significant digits; velquad(find_mode = TRUE) polishes them.
.velquad_example_table <- list(
  nrlpst = list("standard normal", paste0("x", 1:6), rep(0, 6)),
  lglpst = list("independent standard logistic", paste0("x", 1:5), rep(0, 5)),
  exlpst = list("independent standard extreme-value (Gumbel)", paste0("x", 1:5), rep(0, 5)),
  pslpst = list("a one-parameter arctangent-type density", "x", 32),
  bxlpst = list(paste("exponential-rise nonlinear regression, 6 observations,",
                      "error variance integrated out"),
                c("logit_a", "logit_b"), c(-0.786146, -2.25045)),
  nllpst = list("log-normal linear regression, 6 observations",
                c("log_a", "log_b", "log_v"), c(1.38624, 0.867608, -5.96914)),
  fllpst = list("exponential-decay regression, 12 observations, Student-type kernel",
                c("asymptote", "amplitude", "rate"), c(141.606, -83.9727, 1.34778)),
  mtlpst = list("Arrhenius-type linear regression of log10 yields, 40 observations",
                c("intercept", "slope", "log_sigma"), c(-4.93051, 3.74704, -1.86311)),
  rdlpst = list("logistic regression, 24 observations of 0 or 1",
                c("intercept", "slope"), c(3.81944, -0.086483)),
  ctlpst = list("two-class latent-class model for a 3 x 3 table",
                c("logit_2p", "qa", "qb", "sa", "sb", "ra", "rb", "ta", "tb"),
                c(1.4056, -2.14269, -0.479912, 1.63774, -0.332023, -1.73717, -0.03699,
                  2.63395, 1.66427)),
  hrlpst = list(paste("count model with a gamma mixing parameter,",
                      "82 observations (illustrative data)"),
                c("log_a", "log_b", "log_c"), c(6.08825, 0.60531, 0.166462)),
  lblpst = list(paste("nonlinear regression with an exponential transient,",
                      "53 observations (illustrative data)"),
                c(paste0("x", 1:9), "log_sigma"),
                c(5.04537, 9.84765, 1.18818, -0.171004, 0.00408347, 0.667567, -0.00391519,
                  30.3749, 2.11608, -3.08172)),
  lmlpst = list(paste("nine group locations with a common scale,",
                      "heavy-tailed errors, 45 observations (illustrative data)"),
                c(paste0("mu", 1:9), "log_sigma"),
                c(2.02855, -0.179044, 2.53519, -1.07408, 0.393086, 0.444688, -1.53168,
                  0.569464, 0.642268, -0.107581)),
  phlpst = list("Weibull regression with censoring, 80 observations (illustrative data)",
                c("log_alpha", "intercept", "z1", "z2", "z3"),
                c(0.464654, -6.99131, 0.544488, -0.623307, 1.08019)),
  prlpst = list("Weibull regression with censoring, 65 observations (illustrative data)",
                c("log_alpha", "intercept", paste0("w", 1:5)),
                c(-0.0596853, -2.92698, 0.0145433, -0.212482, 0.0800729, -0.0831527, -1.4708)),
  tnlpst = list(paste("ordered logistic regression with 7 categories,",
                      "157 observations (illustrative data)"),
                c("a", "c", "e", "a2", "b", paste0("cut", 1:6)),
                c(0.086199, 0.0314127, 0.123089, -0.104461, 0.0832507, 6.17813, 6.31548,
                  6.83077, 7.28713, 8.13525, 10.5249)),
  bwlpst = list("logistic regression, 189 observations of 0 or 1 (MASS::birthwt)",
                c("intercept", "age", "lwt", "smoke", "ptl", "ht", "ui"),
                c(1.50008, -0.0523286, -0.0140421, 0.485127, 1.31544, 1.86321, 0.683386)),
  k3lpst = list("bivariate regression weights with a fixed cross-product matrix",
                c("A", "B", "C"), c(0.0122086, -1.61597, -0.536936)),
  k5lpst = list("bivariate lagged regression, covariance integrated out",
                c("c1", "c2", "A", "B", "C"), c(4.08595, -0.720627, 0.116199, -1.48657, -0.532879)),
  k8lpst = list("bivariate lagged regression with explicit scales and coupling",
                c("c1", "c2", "A", "B", "C", "log_s1", "rho", "log_s2"),
                c(3.65704, -0.859431, 0.255322, -1.31624, -0.532746, -1.5001, 0.0709853,
                  -3.42706)),
  pglpst = list("five-component normal mixture fitted to 21 grouped counts",
                c("m1", "log_s1", "logit_w1", paste0(c("log_d", "log_s", "logit_w"),
                                                     rep(2:4, each = 3)), "log_d5", "log_s5"),
                c(0.0172271, -0.262596, -0.383323, 1.4509, 0.119575, 0.0933581, 1.49981,
                  0.317699, 0.597642, 1.26721, 0.26824, 0.664881, 1.22606, 0.379519))
)

# Lists the built-in examples.
velquad_examples <- function() {
  table <- .velquad_example_table
  data.frame(name = names(table),
             dimension = vapply(table, function(e) length(e[[2]]), integer(1)),
             description = vapply(table, function(e) e[[1]], character(1)),
             row.names = NULL, stringsAsFactors = FALSE)
}

# One built-in example, ready for velquad().
velquad_example <- function(name) {
  if (!is.character(name) || length(name) != 1L || is.na(name))
    stop("'name' must be one example name; velquad_examples() lists them")
  index <- match(name, names(.velquad_example_table))
  if (is.na(index))
    stop(sprintf("there is no example called '%s'; velquad_examples() lists them", name))
  entry <- .velquad_example_table[[index]]
  labels <- entry[[2]]
  n <- length(labels)
  logpost <- function(x) {
    if (!is.numeric(x) || length(x) != n)
      stop(sprintf("the point for %s must be a numeric vector of length %d", name, n))
    .Call(C_VQEXAMPLE, index, as.double(x))
  }
  list(name = name, logpost = logpost, mode = stats::setNames(entry[[3]], labels),
       names = labels, dimension = n, description = entry[[1]])
}
