\name{velquad-marginals}
\alias{velquad-marginals}
\alias{quantile.velquad}
\alias{print.velquad_quantiles}
\alias{marginal}
\alias{marginal.velquad}
\title{Posterior quantiles, credible intervals and marginal densities, with their errors}
\description{
With \code{marginals = TRUE} (or with \code{quantities}), \code{\link{velquad}} computes in
the same integration the marginal posterior CDF of every parameter and derived quantity on a
grid, from which \code{quantile} gives posterior quantiles (credible intervals) with an
integration error for each, \code{marginal} the marginal density and CDF with their errors,
\code{summary} the median and the central 95\% interval beside each mean, and \code{plot}
one panel of marginal density per variable.
}
\usage{
\method{quantile}{velquad}(x, probs = c(0.025, 0.5, 0.975), ...)
\method{print}{velquad_quantiles}(x, digits = max(3L, getOption("digits") - 3L), ...)
marginal(fit, which, ...)
\method{marginal}{velquad}(fit, which, ...)
}
\arguments{
  \item{x, fit}{a \code{"velquad"} result computed with marginals (for \code{print}, the
    result of \code{quantile}).}
  \item{probs}{probabilities of the quantiles.}
  \item{which}{a parameter or derived quantity, by name or by number (the parameters come
    first, then the derived quantities).}
  \item{digits}{significant digits to print.}
  \item{\dots}{unused.}
}
\value{
\code{quantile}: a matrix with one row per parameter and derived quantity and one column per
probability (named like \code{stats::quantile}'s, \code{"2.5\%"}), of class
\code{"velquad_quantiles"}; its attribute \code{"errors"} is a matrix of the same shape with
the integration error of each quantile. It prints each quantile with its error in
parentheses; \code{unclass()} gives the plain matrix. A quantile beyond the mass the grid
covers is \code{NA}, with a warning.

\code{marginal}: a data frame of the variable's grid: \code{x}, \code{density} and
\code{density_error}, \code{cdf} and \code{cdf_error}, with the attributes \code{variable}
(its name) and \code{form} (\code{"step"} or \code{"smooth"}, below).

The result's component \code{marginals} holds the same for every variable as matrices (one
column per variable: \code{grid}, \code{cdf} as integrated, \code{cdf_monotone} as used,
\code{cdf_error}, \code{density}, \code{density_error}), with \code{form}, the smooth
kernel's \code{width} per variable, \code{quantity_sd} (the derived quantities' posterior
standard deviations) and \code{names}. Without marginals these functions are errors that
say how to get them: they are part of the integration, so a result without them cannot be
continued into one with them; \code{update(fit, marginals = TRUE)} runs it again.
}
\details{
The CDF of a variable x at a threshold t is the posterior expectation of the step
\eqn{1\{x \le t\}}{1{x <= t}}, an integral like the moments. The library integrates it at 32
points per variable, fixed before the integration: a grid centred at the mode (for a
derived quantity, at its value there) reaching 8 scales into either tail, denser near the
centre (0.29 scales apart) than far out, with the scales below and above the mode from the
modal covariance and the probed tail factors of the transformation (for a derived quantity,
from its gradient at the mode and its values three scales out along it). These components
ride beside the moment vector: they are integrated with the same points, they do not count
towards the limit of 231 moments, and no region, shell or order is chosen by their errors;
but a method stops only when every CDF value is within the requested accuracy as a
fraction (so that with marginals the rules may spend more of their budget than without).
Each is a ratio to the normalising constant, with the error of a ratio.

Two forms. The methods that average samples (Monte Carlo, the lattice rules, the stochastic
radial-spherical rules and the Monte Carlo and lattice rules on the radially mapped cube)
take the step itself: their errors hold for any integrand. The deterministic rules
(adaptive, mixed spherical-radial, Gauss-Hermite, modified Gauss-Hermite, adaptive on the
mapped cube) converge only on smooth integrands, so they take the integral of a sixth-order
normal-based kernel of width 0.4 scales; its bias, \eqn{h^6/48} times the CDF's sixth
derivative, is removed as that of a locally normal CDF, and an error of its size is kept
for the marginals that are not normal.

A quantile comes from the CDF by a monotone cubic interpolation of t against
\code{qnorm(F)} (a straight line for a normal marginal, and nearly one for most); its error
is the CDF's error there over the density (the delta method), plus the interpolation's (its
difference from a cubic spline). The density is the derivative of that interpolation, its
error that of a difference of the CDF values around it. The CDF's errors are the method's,
never below those of the grid points two either side (in units of the spread
\eqn{\sqrt{F(1-F)}}{sqrt(F (1 - F))}), since a few randomly shifted lattice rules can agree
by chance at a grid point, and for the sampled forms never below a quarter of their typical
size.

What they cost is measured by \file{bench/marginals.R}: at 1e5 evaluations of a cheap
5-parameter posterior (about a microsecond each in R) Monte Carlo and the other sampling
methods take about 1.15 times as long with marginals as without, the rules with the smooth
kernel about 1.55 times; a derived quantity is an R function evaluated at every point, and
about doubles the time of so cheap a posterior. Nothing is added when marginals are off.
Integrating the density on the grid as well would have doubled the components, and the cost
(1.45 times), for an estimate no better than the derivative.
}
\section{Accuracy}{
\file{bench/coverage.R} with \code{part=quantiles} checks the 2.5, 50 and 97.5\% quantiles
of every method at its defaults against exact ones on a correlated normal (with a derived
quantity), a skewed pair of log-gamma variables and a Beta on the logit scale, at 1e4 and
1e5 evaluations (40 seeds for the random methods, five budgets around each for the others):
\itemize{
  \item Within 3 times their errors: at least 97\% of the quantiles in every cell but two
    of the one-parameter Beta: the lattice rules at 1e5 evaluations (92\%), and the lattice
    rules on the radially mapped cube (35), 76\% at 1e4 and 87\% at 1e5, where that
    method's error of the constant itself falls short. Some of the latter's quantiles are
    missing (\code{NA}) when its CDF does not reach them within the grid.
    The marginal densities are within 3 times their errors at 98\% or more of the grid
    points in every cell.
  \item The deterministic rules' errors are cautious (median actual over reported 0.005 to
    0.5), Monte Carlo's about right (0.3 to 0.6).
  \item The 2.5\% and 97.5\% quantiles of the 3-parameter normal lie within 0.01 posterior
    sd at 1e5 evaluations for 95\% of them with the lattice rules and with Gauss-Hermite
    (all but the smallest of its five budgets), all of them with the adaptive rules, and
    78\% with Monte Carlo, whose own error there is about 0.0085 sd at 1e5 evaluations
    (0.01 sd for 90\% of them needs about 2e5).
  \item A product Gauss-Hermite rule resolves the marginal of the first variable in the
    modal Cholesky order least well, its nodes in that variable being the rule's own: the
    errors of its quantiles are the largest, and say so.
}
}
\seealso{\code{\link{velquad}}, \code{\link[=plot.velquad]{plot}}.}
\examples{
# A dose-response model: the LD50 -a/b is a derived quantity.
dose <- c(-0.86, -0.3, -0.05, 0.73)
deaths <- c(0, 1, 3, 5)
log_post <- function(x) sum(dbinom(deaths, 5, plogis(x[1] + x[2] * dose), log = TRUE))
set.seed(1)
fit <- velquad(log_post, mode = c(a = 0.85, b = 7.75), maxvls = 20000,
               quantities = function(x) c(ld50 = -x[1] / x[2]))
quantile(fit)
attr(quantile(fit), "errors")
head(marginal(fit, "ld50"))
summary(fit)
plot(fit)
}
