\name{update.velquad}
\alias{update.velquad}
\title{Continue a velquad integration}
\description{
Continues the integration of a \code{\link{velquad}} result with a further budget, by the
method's own restart: the set-up (mode, covariance factor, transformations and
standardisation) is reused without a single new evaluation, and the method goes on from
what it kept. Monte Carlo merges the new sample with the old one by inverse-variance
weights, lattice rules go on to larger lattices, the adaptive methods refine their
partition and the Gauss-Hermite methods go on to higher orders.
}
\usage{
\method{update}{velquad}(object, maxvls, ..., relreq = NULL, print = FALSE,
       progress = interactive(), evaluate = TRUE)
}
\arguments{
  \item{object}{a \code{"velquad"} result with a positive normalising constant.}
  \item{maxvls}{the further budget of evaluations, at most this many. A budget below the
    method's next step is refused with an error that names the smallest one it can use;
    the result is unchanged and can still be continued.}
  \item{\dots}{other arguments of \code{\link{velquad}}: given any of them, \code{update}
    does what \code{\link[stats]{update}} does for other models, a new computation of
    the result's call with these changes (and with \code{maxvls} the total budget, if
    given).}
  \item{relreq}{a new requested relative accuracy; by default the result's own.}
  \item{print}{print the library's report of the continuation.}
  \item{progress}{show a progress line, as in \code{\link{velquad}}.}
  \item{evaluate}{with \code{FALSE}, return the call of a new computation instead.}
}
\details{
Only the last computation can be continued: the library keeps the state of one
integration, and a result whose state has been replaced by another computation (another
posterior, dimension or method since), or that comes from another session, is refused
with an error, and so is a result whose last continuation was interrupted (by an error in
the log posterior or by the user) part way. Continuing the continued result is fine. A
continuation that has nothing to do within the request evaluates nothing, gives a warning
and returns the result unchanged, which can still be continued (with a smaller
\code{relreq}, say). A method that has filled its work store or applied its largest rule
cannot continue, and says so.
}
\value{
A \code{"velquad"} result like that of \code{\link{velquad}}; \code{evaluations} is the
total over the computation and its continuations, and the \code{maxvls} of its call is
that total budget.
}
\examples{
log_post <- function(theta) sum(dnorm(theta, c(1, -2), c(1, 3), log = TRUE))
set.seed(1)
fit <- velquad(log_post, mode = c(a = 1, b = -2), maxvls = 2000)
more <- update(fit, maxvls = 8000)
c(fit$relative_error, more$relative_error)
more$evaluations
}
