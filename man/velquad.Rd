\name{velquad}
\alias{velquad}
\alias{print.velquad}
\alias{summary.velquad}
\alias{print.summary.velquad}
\title{Integrate a posterior density}
\description{
Computes the normalising constant (marginal likelihood) of a posterior given by its log
density and mode, the posterior means, the posterior covariance and the posterior
expectations of additional functions, each with an error estimate. The variables are first
transformed to the posterior's shape: the modal covariance comes from a finite-difference
Hessian at the mode, and each tail of each variable gets a normal or Student t
transformation scaled by probing the posterior.
}
\usage{
velquad(logpost, mode, means = NULL, ..., method = "monte-carlo", transform = NULL,
        maxvls = 100000L, relreq = 1e-3, print = FALSE, find_mode = FALSE,
        standardize = TRUE, progress = interactive(), vectorized = FALSE, cores = 1L)

\method{print}{velquad}(x, digits = max(3L, getOption("digits") - 3L), ...)
\method{summary}{velquad}(object, ...)
}
\arguments{
  \item{logpost}{function of the parameter vector returning the log posterior density, up
    to an additive constant, as a single number. \code{-Inf} means a density of zero (a
    point outside the support); \code{NaN} or \code{NA} is an error that names the point.}
  \item{mode}{the posterior mode (1 to 20 parameters), or a starting point for the search
    when \code{find_mode = TRUE}. Its names label the results.}
  \item{means}{optional function of the parameter vector returning a numeric vector of
    additional functions whose posterior expectations are wanted. The names of its result
    on a point without names label them (\code{f1}, \code{f2}, \ldots where it has none).}
  \item{method}{integration method: a name from \code{\link{velquad_methods}()} or its
    integer code.}
  \item{transform}{transformation control; \code{NULL} (the default) takes the method's
    own default, the \code{transform} column of \code{\link{velquad_methods}()}: 10 for
    the Gauss-Hermite and the radially transformed cube methods (whose rules lose their
    fast convergence on the kink that probed tail scales put into the map at the mode),
    20 for the others. An explicit value is always kept. 20 probes both tails of every
    variable for their
    scale and shape; 10 or more (other than 20) uses normal transformations; 1 to 9 a
    multivariate Student t with that many degrees of freedom; 0 or less integrates, without
    transformation, over the box \code{mode + L [0,1]^n} where \code{L} is the covariance
    factor of the previous computation.}
  \item{maxvls}{maximum number of log posterior evaluations of the integration. The
    lattice rules always complete their first stage (1384 evaluations) and stop before a
    further stage that would exceed it.}
  \item{relreq}{requested relative accuracy: the constant's error is compared with
    \code{relreq} times the constant, a parameter mean's with \code{relreq} times the
    parameter's posterior standard deviation (so a mean near zero can meet it, and shifting
    a parameter changes nothing), an additional mean's with \code{relreq} times its absolute
    value.}
  \item{print}{print the library's integration report.}
  \item{find_mode}{search for the mode with \code{\link[stats]{optim}} (BFGS), starting at
    \code{mode}.}
  \item{standardize}{integrate in the standardised coordinates \code{z = (x - mode) / s},
    where \code{s} are the modal standard deviations from a finite-difference Hessian with
    steps adapted to each parameter's scale, and map every result back (means, errors,
    covariance, modal covariance, the log constant with the log determinant of the scaling,
    and the accuracy status). This keeps parameters of very different scales, or far from
    zero, accurate. The Hessian must be negative definite (an error names the variable or
    direction where it is not). The report printed by \code{print = TRUE} is in these
    coordinates and says so. With \code{transform <= 0} the coordinates of the previous
    computation are kept.}
  \item{vectorized}{\code{logpost} (and \code{means}) take a matrix with one point per row
    and return one value (one row of values) per row; see \link{velquad-vectorised}.}
  \item{cores}{number of processes that share the evaluation of each block of points (this
    one and forked workers, not on Windows), or \code{"future"} for the workers of the
    registered \code{future::plan()}; blocks too cheap to gain stay in this process. See
    \link{velquad-vectorised}.}
  \item{progress}{show a progress line on the console (on the message stream) when the
    computation takes more than a second and a half; on by default in interactive
    sessions. The computation can be interrupted (Ctrl-C) at any time, and the next one
    then works as in a fresh session.}
  \item{\dots}{further arguments passed to \code{logpost} and \code{means}; for the methods,
    ignored. The arguments after \code{\dots} must be named in full.}
  \item{x, object}{a \code{"velquad"} result.}
  \item{digits}{significant digits to print.}
}
\value{
An object of class \code{"velquad"}, a list with
\code{log_constant} and \code{constant} (the normalising constant), \code{constant_error}
and \code{relative_error}, \code{means} and \code{mean_errors}, \code{covariance} and
\code{covariance_errors}, \code{extra_means} and \code{extra_errors} (of the functions in
\code{means}),
\code{log_laplace} (the Laplace approximation of the log constant), \code{log_max} (the log
posterior at the mode), \code{mode}, \code{modal_covariance}, \code{evaluations},
\code{status} (0 when the requested accuracy was reached, 1 otherwise), \code{method},
\code{transform}, \code{standardization} (a list of \code{centre} and \code{scale}, or
\code{NULL}) and \code{call}. \code{evaluations} counts the integration's evaluations
(over all continuations by \code{\link[=update.velquad]{update}}), not those of the
set-up.

Each mean is the ratio of two integrals estimated from the same points, and its error is
the error of that ratio: for Monte Carlo (a new run) and the lattice rules from the
covariance of the two estimates over the samples or shifts, for the other methods (and a
merged Monte Carlo continuation) a bound that holds whatever their correlation. The
covariance errors are such bounds for every method. The lattice rules' errors, from the
spread of 4 or more randomly shifted rules, are widened by the Student t quantile of their
degrees of freedom over the normal one, so that they cover like a normal standard error. The
errors of the rules of rising order (Gauss-Hermite, the levels of the modified rules, the
passes of the adaptive methods) extrapolate the recent changes of their estimates rather
than take the last change alone, which understates the error when the rules converge
slowly (heavy tails, skewed or curved posteriors).

Both functions see the point with the names of \code{mode}. A budget in which the method
evaluates nothing is an error; a normalising constant that is not positive or not a number
gives a warning, status 1 and no estimates. Only one computation runs at a time: a log
posterior or mean function may not call \code{velquad()}, nor draw random numbers during the
integration (both are errors).

Random numbers come from R's generator, so \code{set.seed()} reproduces a run.
}
\examples{
log_post <- function(theta) sum(dnorm(theta, c(1, -2), c(1, 3), log = TRUE))
set.seed(1)
fit <- velquad(log_post, mode = c(a = 1, b = -2), maxvls = 20000)
fit
summary(fit)

# A log posterior that is -Inf outside its support: a half-normal.
half <- function(s) if (s < 0) -Inf else -s^2 / 2
velquad(half, mode = c(s = 0.5), transform = 10, maxvls = 20000)$means
}
\seealso{
\code{\link{velquad_methods}} for the methods and their default transformations,
\code{\link[=update.velquad]{update}} to continue an integration,
\code{\link{velquad-accessors}} for \code{coef}, \code{vcov}, \code{logml} and
\code{plot}, \code{\link{velquad_compare}} to compare methods.
}
