\name{velquad_compare}
\alias{velquad_compare}
\alias{plot.velquad_compare}
\title{Compare integration methods on one posterior}
\description{
Integrates one posterior by several methods at the same budget and returns a table of the
log normalising constants with their errors, the largest error of the means, the
evaluations, the time and the status of each.
}
\usage{
velquad_compare(logpost, mode, ..., methods = NULL, maxvls = 10000L)
\method{plot}{velquad_compare}(x, ...)
}
\arguments{
  \item{logpost, mode}{as for \code{\link{velquad}}.}
  \item{\dots}{further arguments of \code{\link{velquad}} (for example \code{means},
    \code{transform} or \code{relreq}) and of the user's functions.}
  \item{methods}{method names or codes (see \code{\link{velquad_methods}}); by default
    every method that is available. Methods that \code{\link{velquad_methods}()} shows as
    not available are left out; a method that fails keeps its row, with its message.}
  \item{maxvls}{the evaluation budget of each method.}
  \item{x}{a \code{"velquad_compare"} table.}
}
\value{
A data frame of class \code{"velquad_compare"} with one row per method: \code{method},
\code{log_constant}, \code{log_constant_error} (the reported relative error of the
constant, which is the absolute error of its logarithm), \code{max_mean_error} (the largest
reported error of a mean in units of its posterior standard deviation),
\code{evaluations}, \code{time} (seconds), \code{status}, \code{message} (the error, if
the method failed), \code{diagnostics} (the reasons, comma-separated, why the method's
errors may not hold; see \sQuote{When the errors may not hold} in \code{\link{velquad}};
the methods' warnings go into this column) and \code{disagrees}: \code{TRUE} for a method
whose log constant or one of whose means lies more than 3 joint errors from those of more
than half of the other methods (with two methods, both when they disagree), \code{NA}
without estimates.

\code{plot} draws each log constant with two reported errors on either side, on an axis
that covers the estimates: an error bar that reaches far beyond them (one method reporting
an enormous error) is cut at the edge and marked by an arrow head, so that every method
stays readable. Methods that disagree with the rest are drawn in red.
}
\examples{
log_post <- function(theta) sum(dnorm(theta, c(1, -2), c(1, 3), log = TRUE))
set.seed(1)
tab <- velquad_compare(log_post, c(1, -2), maxvls = 5000)
tab
plot(tab)
}
