\name{velquad-accessors}
\alias{velquad-accessors}
\alias{coef.velquad}
\alias{vcov.velquad}
\alias{logml}
\alias{logml.velquad}
\alias{plot.velquad}
\title{Results of a velquad integration}
\description{
Posterior means (\code{coef}), posterior covariance (\code{vcov}) and the log normalising
constant, the log marginal likelihood (\code{logml}), of a \code{\link{velquad}} result, and
a plot of the marginal densities, of the posterior means with their posterior intervals, of
the integration errors or of the posterior correlations.
}
\usage{
\method{coef}{velquad}(object, ...)
\method{vcov}{velquad}(object, ...)
logml(x, ...)
\method{logml}{velquad}(x, ...)
\method{plot}{velquad}(x, which = if (is.null(x$marginals)) c("means", "errors") else
  "marginals", ...)
}
\arguments{
  \item{object, x}{a \code{"velquad"} result.}
  \item{which}{what to draw: \code{"marginals"} (the default for a result with marginals)
    draws one panel per parameter and derived quantity with its marginal density, a grey
    band of two integration errors either side, the median and the 95\% interval (see
    \link{velquad-marginals}); \code{"means"} shows each posterior mean with its interval of
    two posterior standard deviations on either side (on a common axis when the parameters'
    scales are alike, otherwise each in its own standard deviations, with the mean and
    interval written beside it); \code{"errors"} the integration errors apart, on a log axis
    where they can be read however small: the relative error of the constant and each
    mean's error in units of its posterior standard deviation; \code{"correlation"} the
    posterior correlation matrix as an image. \code{"means"}, \code{"errors"} and
    \code{"correlation"} may be drawn side by side (the default without marginals is the
    first two).}
  \item{\dots}{for \code{plot}, graphical parameters of the means panel; otherwise unused.}
}
\value{
\code{coef}: the named posterior means; \code{vcov}: the posterior covariance matrix;
\code{logml}: the log normalising constant (\code{NA} when the integration gave no
positive constant). \code{plot} returns \code{x} invisibly.
}
\examples{
log_post <- function(theta) sum(dnorm(theta, c(1, -2), c(1, 3), log = TRUE))
set.seed(1)
fit <- velquad(log_post, mode = c(a = 1, b = -2), maxvls = 5000)
coef(fit)
vcov(fit)
logml(fit)
plot(fit)
}
