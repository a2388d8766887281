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
        standardize = TRUE, progress = interactive(), vectorized = FALSE, cores = 1L,
        stages = 1L, quantities = NULL, marginals = !is.null(quantities), check = FALSE)

\method{print}{velquad}(x, digits = max(3L, getOption("digits") - 3L), ...)
\method{summary}{velquad}(object, ...)
}
\arguments{
  \item{logpost}{function of the parameter vector returning the log posterior density, up
    to an additive constant, as a single number. \code{-Inf} means a density of zero (a
    point outside the support); \code{NaN} or \code{NA} is an error that names the point.}
  \item{mode}{the posterior mode (1 to 20 parameters), or a starting point for the search
    when \code{find_mode = TRUE}. Its names label the results and the messages. It must be
    the maximum, inside the support: see \sQuote{The mode}.}
  \item{means}{optional function of the parameter vector returning a numeric vector of
    additional functions whose posterior expectations are wanted. The names of its result
    on a point without names label them (\code{f1}, \code{f2}, \ldots where it has none).
    Wherever the density is not zero it must return as many values as at the mode, all
    finite: \code{NaN}, \code{NA}, an infinite value or another count is an error that
    names the point (points of zero density are not asked).}
  \item{method}{integration method: a name from \code{\link{velquad_methods}()}, a prefix
    that only one name starts with, or its integer code.}
  \item{transform}{transformation control; \code{NULL} (the default) takes the method's
    own default, the \code{transform} column of \code{\link{velquad_methods}()}: 10 for
    the Gauss-Hermite and the radially transformed cube methods (whose rules lose their
    fast convergence on the kink that probed tail scales put into the map at the mode),
    20 for the others. An explicit value is always kept. 20 probes both tails of every
    variable for their
    scale and shape; 10 or more (other than 20) uses normal transformations; 1 to 9 a
    multivariate Student t with that many degrees of freedom; 0 or less integrates, without
    transformation, over the box \code{mode + L [0,1]^n} where \code{L} is the covariance
    factor of the previous computation (the integrand is scaled by this posterior's own
    value at its mode, never the previous one's).}
  \item{maxvls}{maximum number of log posterior evaluations of the integration (those of
    the set-up, for the Hessian and the transformations, come on top). Every method stops
    before a step that would exceed it. A budget below the method's first step (one
    antithetic pair for Monte Carlo, the first stage of 1384 points for the lattice rules,
    one application of the cubature rule in each of its passes for the adaptive methods,
    and so on) is refused with an error that names the smallest budget the method can use.
    The adaptive methods also stop where their work store is full, with a warning.}
  \item{relreq}{requested relative accuracy: the constant's error is compared with
    \code{relreq} times the constant, a parameter mean's with \code{relreq} times the
    parameter's posterior standard deviation (so a mean near zero can meet it, and shifting
    a parameter changes nothing), an additional mean's with \code{relreq} times its absolute
    value.}
  \item{print}{print the library's own report of the computation, in the coordinates it
    integrates in (see \sQuote{The printed report}); \code{summary()} of the result is the
    labelled view in the parameters' own coordinates.}
  \item{find_mode}{search for the mode with \code{\link[stats]{optim}} (BFGS), starting at
    \code{mode}.}
  \item{standardize}{integrate in the standardised coordinates
    \code{z = (x - mode) / s + 1}, which put the mode at 1 in every coordinate, where
    \code{s} are the modal standard deviations from a finite-difference Hessian with
    steps adapted to each parameter's scale, and map every result back (means, errors,
    covariance, modal covariance, the log constant with the log determinant of the scaling,
    and the accuracy status). This keeps parameters of very different scales, or far from
    zero, accurate. The Hessian must be negative definite (an error names the variable or
    direction where it is not). A parameter whose spread is too small beside its value for
    double precision (a standard deviation of \code{1e-6} at \code{1e7}, say) is an error
    that names it: centre it. The report printed by \code{print = TRUE} is in these
    coordinates and says so. With \code{transform <= 0} the coordinates of the previous
    computation are kept.}
  \item{vectorized}{\code{logpost} (and \code{means}) take a matrix with one point per row
    and return one value (one row of values) per row; see \link{velquad-vectorised}. A
    function written for the other form is an error that says which form it takes.}
  \item{cores}{number of processes that share the evaluation of each block of points (this
    one and forked workers, not on Windows), or \code{"future"} for the workers of the
    registered \code{future::plan()}; blocks too cheap to gain stay in this process. See
    \link{velquad-vectorised}.}
  \item{stages}{1 (the default) or 2. With 2 a first stage spends a quarter of
    \code{maxvls}; where its posterior is far from the normal shape at the mode (its mean
    more than 0.2 modal sds from the mode, or its variance along a direction of the modal
    covariance off by more than a factor of 1.5) the rest of the budget goes to a new
    integration whose transformation is a Student t with 5 degrees of freedom centred at the
    first stage's posterior mean and scaled by its covariance, and that second stage alone
    gives the result; otherwise the method continues its first stage. This makes the
    curved, funnelled, bounded and heavy-tailed posteriors of \code{bench/coverage.R} far
    more accurate (for Monte Carlo on the eight-schools model the error of the log constant
    falls from about 0.8 to 0.05 at 100,000 evaluations, on a banana-shaped posterior from
    13 \% to 0.7 \%), costs nothing on a normal posterior (not recentred), but on
    near-normal skewed ones that are recentred (Gumbel, log-gamma, a logistic regression)
    the constant's error is 2 to 10 times larger than with one stage, while staying within
    its reported error. The result's \code{first_stage} says what the first stage gave.
    \code{options(velquad.stage_transform = k)} sets another transformation control for
    the second stage and \code{options(velquad.stage_limits = c(shift, spread))} other
    limits of the test (the spread as a log factor; negative limits always recentre), for
    measuring other choices. A continuation by \code{\link[=update.velquad]{update}}
    continues the second stage.}
  \item{progress}{show a progress line on the console (on the message stream) when the
    computation takes more than a second and a half; on by default in interactive
    sessions. The computation can be interrupted (Ctrl-C) at any time, and the next one
    then works as in a fresh session.}
  \item{check}{cross-check the result by a second, independent estimate: Monte Carlo under
    Student t tails with 3 degrees of freedom (for a Monte Carlo result, the mixed
    spherical-radial method), at a quarter of \code{maxvls} (at least 1000 evaluations).
    It runs first, on a random stream of its own, so the result is the one
    \code{check = FALSE} gives and can still be continued. Where the two differ by more
    than 3 joint errors in the log constant or a mean, the result says so (diagnostic
    \code{"check-disagrees"}); the check itself is the result's \code{check} component.}
  \item{quantities}{optional function of the parameter vector returning a named numeric
    vector of derived quantities (an LD50 \code{-x[1] / x[2]}, a ratio of coefficients),
    whose posterior means, standard deviations, quantiles and marginal densities are
    computed in the same integration, like the parameters'. With \code{vectorized = TRUE}
    it takes a matrix of points and returns one row (or one value) per point. See
    \link{velquad-marginals}.}
  \item{marginals}{compute the posterior marginals (the CDF of every parameter and derived
    quantity on a grid) in the integration, for \code{\link[=quantile.velquad]{quantile}},
    \code{\link{marginal}}, the medians and 95\% intervals of \code{summary} and the
    density panels of \code{plot}. On by default when \code{quantities} are given.}
  \item{\dots}{further arguments passed to \code{logpost}, \code{means} and
    \code{quantities}; for the methods,
    ignored. The arguments after \code{\dots} must be named in full.}
  \item{x, object}{a \code{"velquad"} result.}
  \item{digits}{significant digits to print.}
}
\value{
An object of class \code{"velquad"}, a list with
\code{log_constant} and \code{constant} (the normalising constant), \code{constant_error}
and \code{relative_error} (never below the rounding of the sum over the evaluations and of the
logarithms added to it, which the spread of a nearly constant integrand does not show),
\code{means} and \code{mean_errors}, \code{covariance} and
\code{covariance_errors}, \code{extra_means} and \code{extra_errors} (of the functions in
\code{means}), \code{quantities} and \code{quantity_errors} (the posterior means of the
derived quantities and their errors, empty without them), \code{marginals} (\code{NULL}
unless they were asked for; see \link{velquad-marginals}),
\code{log_laplace} (the Laplace approximation of the log constant), \code{log_max} (the log
posterior at the mode), \code{mode}, \code{modal_covariance} (the inverse of the negated
Hessian at the mode, the one \code{log_laplace} uses too: with \code{standardize = TRUE}
the one with steps of a tenth of a standard deviation, which the level of the log posterior
does not spoil and which also gives the integration its factor, unless the library's own
second differences with steps a thousand times smaller disagree with its curvature along a
parameter beyond their rounding: then the posterior bends within the longer steps, and the
library's Hessian with the short steps gives the factor and, where it disagrees beyond its
rounding, the modal covariance), \code{evaluations}, \code{status} (0 when the requested
accuracy was reached, 1 otherwise: the budget ended first, or the method reached a limit of
its own, which a warning names, or a diagnostic casts doubt on the errors), \code{method},
\code{transform}, \code{first_stage}, \code{standardization} (a list of \code{centre} and
\code{scale}, or \code{NULL}), \code{call}, \code{diagnostics}, \code{weights},
\code{shape} and, with \code{check = TRUE}, \code{check} (see \sQuote{When the errors may
not hold}).
\code{first_stage} is \code{NULL} with one stage (and where the budget was too small to
split), else a list of the first stage's \code{log_constant} and \code{relative_error},
its \code{evaluations}, \code{recentred} (whether the second stage was recentred),
\code{means} (the second stage's centre, \code{NULL} when not recentred), \code{shift} and
\code{spread} (the distance of its mean from the mode in modal sds, and the largest log
factor of its variance over the modal one along the modal covariance's factor).
\code{evaluations} counts the integration's evaluations
(over all continuations by \code{\link[=update.velquad]{update}}), not those of the
set-up.

Each mean is the ratio of two integrals estimated from the same points, and its error is
the error of that ratio: for Monte Carlo (a new run) and the lattice rules from the
covariance of the two estimates over the samples or shifts (a continuation merges the
covariances of its two runs with the merge's weights), for the mixed spherical-radial
method the sampled tail's part likewise and the shells' part as a bound, and for the other
methods (and a continuation of Monte Carlo through the radial map, whose heavier weights
the merge favours wrongly) a bound that holds whatever their correlation. The
covariance errors are such bounds for every method. The lattice rules' errors, from the
spread of 4 or more randomly shifted rules, are widened by the Student t quantile of their
degrees of freedom over the normal one at three standard errors, so that three of them cover
what three normal standard errors do, and are no smaller than the stage before them allows
(at most the factor by which lattice rules improve from one lattice size to the next: the
ratio of their sizes over the box, whose integrand a jump in the density leaves
discontinuous, its square through the radial map): a stage whose few shifts agree by chance
would otherwise end the integration with an error that is too small. The mixed
spherical-radial method's errors are widened alike: those of its shells for the few random
rotations they are repeated with, that of its sampled tail for the effective number of its
samples (few, where a handful of large weights carry it). The
stochastic radial-spherical rules' errors (of the constant, the means, the covariance and the
extra means) are widened by 1.32, as if the spread of their replications had 10 degrees of
freedom, where the set-up's probe of the tails (4, 8 and 16 modal standard deviations out
along each parameter) finds one that falls more slowly than a normal one (an exponential
tail or a power): against their normal radial weight the replications then have an infinite
variance, and their spread alone was too small in up to 18 per cent of the runs. The
errors of the rules of rising order (Gauss-Hermite, the levels of the modified rules, the
passes of the adaptive methods) extrapolate the recent changes of their estimates rather
than take the last change alone, which understates the error when the rules converge
slowly (heavy tails, skewed or curved posteriors); the adaptive passes scale their last
change by the rate at which the changes of the last two passes shrink (no faster than
1/sqrt(evaluations)), and where a pass changed the estimates by more than the rules' own
error said, the change of the pass before also answers for the error.

\code{summary} shows each parameter's mean, its integration error, its posterior sd and the
mode, and with marginals also the median and the central 95\% interval, with a row for each
derived quantity (a derived quantity's mean is judged against its posterior sd, as a
parameter's is).

The functions see the point with the names of \code{mode}; a point they keep keeps its
values. A budget too small for the method is an error; so is a failure of the method, whose
message says what failed; a normalising constant that is not positive or not a number gives
a warning, status 1 and no estimates. Only one computation runs at a time: a log posterior,
mean or quantity function may not call \code{velquad()}, nor draw random numbers, call
\code{set.seed()} or change \code{RNGkind()} during the integration (all are errors).

Random numbers come from R's generator, so \code{set.seed()} reproduces a run.
}
\section{When the errors may not hold}{
Every estimate comes with an error, and where there are signs that an error may not hold
the result says so: \code{diagnostics} is a data frame with one row per sign, its
\code{reason} (a short code), its \code{message} in words, a \code{suggestion} of what
to try and \code{doubt} (\code{FALSE} for a mere note, a finding that leaves the errors
standing); \code{print()} and \code{summary()} show them, a warning names the doubts, the
status is then 1 and the result does not claim \dQuote{requested accuracy reached}. A
continuation by \code{\link[=update.velquad]{update}} keeps the set-up's findings and judges
the rest anew. The reasons:
\describe{
  \item{\code{"weights-heavy"}, \code{"weights-no-mean"}}{(Monte Carlo, the lattice rules,
    the stochastic radial-spherical rules and the radially transformed Monte Carlo and
    lattice methods, whose estimates are averages of weighted points) the largest weights
    have a generalised Pareto tail, fitted as Pareto-smoothed importance sampling does it,
    of shape \eqn{k > 0.5} (an infinite variance: a standard error may be far too small;
    above 0.7 it is unreliable; for the lattice rules, whose widened errors held up to
    0.65, from 0.65; for the stochastic rules, which average randomly rotated rules and
    whose errors hold on heavier-looking weights, from 0.8) or \eqn{k \ge 1} (the mean
    itself may not exist: an improper posterior, mass far from the mode, or tails far
    heavier than the transformation's); judged on 1000 or more weights.}
  \item{\code{"covariance-heavy"}}{the same for the weights of the second moments, from
    \eqn{k > 0.6} (0.75 for the lattice rules over the box, 0.9 for the stochastic rules;
    not for the radial lattice rules, whose second moments' weights look heavy where their
    covariance errors hold): the covariance and its errors may not hold (a tail like a
    Student t of 4 or fewer degrees of freedom leaves no finite fourth moment). For the
    stochastic rules whose errors were widened for tails heavier than normal this and
    \code{"weights-few"} are notes: there they fired only on runs whose widened errors held.}
  \item{\code{"covariance-tails"}}{(the mixed spherical-radial and the radial adaptive
    methods) the set-up's probe, 4, 8 and 16 modal standard deviations out along each
    parameter, found a tail that falls like a power of the distance, as slowly as that of a
    Student t of fewer than 4 degrees of freedom: the covariance has no finite fourth
    moment, and these methods' covariance errors were seen to miss on such tails.}
  \item{\code{"weights-tails"}}{(the stochastic radial-spherical rules) the same probe found
    a tail that falls like a power of the distance, of any degree: against these rules'
    normal radial weight its weights have an infinite variance, and their errors were seen
    to miss on such tails (on Student t posteriors of 3 and 5 degrees of freedom) while the
    weights of the runs that missed looked lighter than those of the runs that held.}
  \item{\code{"weights-few"}}{a few points carry the estimate: an effective sample size
    \eqn{(\sum w)^2 / \sum w^2} below 2\% of the points (or below 50).}
  \item{\code{"tail-heavy"}}{the probe of the tails (\code{transform = 20}) found a tail
    like a Student t of 1 or 2 degrees of freedom, or stretched more than twice the modal
    normal's: the posterior may have no finite variance or mean, or no finite mass.}
  \item{\code{"mean-far"}, \code{"shape-wide"}, \code{"laplace-far"}}{(the deterministic
    rules, and with wider limits the mixed spherical-radial method) the posterior mean lies
    more than 2.5 modal standard deviations from the mode (5 for the mixed method), the
    posterior variance along some direction is more than 5 times (15) the modal one or
    less than a fifth (a fifteenth) of it, or the log constant differs from its Laplace
    approximation by more than 1 (the rules only): every transformation is built on the
    normal shape at the mode, and the rules' errors cannot see that it is wrong.}
  \item{\code{"covariance-not-pd"}}{the estimated posterior covariance is not positive
    definite, beyond its errors (within them it is a note).}
  \item{\code{"kink"}}{the log posterior is not smooth at the mode (its finite-difference
    curvature changes with the step: a kink, as of \code{-abs(x)}, which spoils the modal
    covariance for every method); the message names the parameter.}
  \item{\code{"abrupt-end"}}{the posterior ends abruptly within six standard deviations of
    the mode (its density falls to zero from more than \code{relreq} of its maximum, as a
    truncated normal does): the radial lattice rules in one dimension, whose equally spaced
    points can all agree on a wrong sum, can then miss mass beside the jump without their
    errors showing it. The other methods' errors held beside such jumps (on normals cut near
    and far from the mode, on one side and on two), so for them it is a note, not a doubt:
    their rules converge slowly there.}
  \item{\code{"check-disagrees"}}{the cross-check of \code{check = TRUE} disagrees.}
}
\code{weights} holds the weights' \code{samples}, effective sample size \code{ess},
Pareto shape \code{pareto_k}, the \code{largest} weight's share of their sum and the
Pareto shape of the second moments' weights \code{pareto_k_second} (\code{NULL} for
methods that average no weighted points); \code{shape} the posterior mean's distance from
the mode in modal standard deviations (\code{mean_distance}), the largest and smallest
ratios of posterior to modal variance over all directions (\code{widest},
\code{narrowest}), the log constant less the Laplace approximation (\code{laplace_gap}),
whether the covariance is positive definite and how far its errors can move those variance
ratios (\code{covariance_error}). The thresholds come from a coverage study
of every method on curved, heavy-tailed, skewed, bounded, hierarchical, multimodal and
improper posteriors (see the README); see \code{\link{velquad_methods}} for what it shows
per method.
}
\section{The mode}{
Every method centres and scales its rules on the mode, so \code{velquad()} checks it before
integrating: a Newton step from the point given (with the gradient and Hessian of the
set-up's finite differences, at no extra cost) must move no parameter by more than a
twentieth of its modal standard deviation. Otherwise it stops with an error naming each
parameter that would move and by how many standard deviations; give the maximum, or set
\code{find_mode = TRUE} to search for it from the point given. Stopping, rather than
moving the point, leaves the caller in charge of what the mode is.
With \code{standardize = FALSE} the library's own Hessian makes the same check. With
\code{transform <= 0} there is no Hessian and no check: the point is used as given (the
corner of the box for the unit-cube methods).

The finite differences must stay inside the support: a mode on its boundary (the maximum of
a half-normal or an exponential density is at zero) is an error naming the point where
\code{logpost} returned \code{-Inf} and the parameter; integrate such a parameter on a scale
that maps the support onto the whole line, for example its logarithm (with the log Jacobian
added to the log posterior). A support that ends near the mode is fine otherwise: the
probed tail scales stop where the density ends.
}
\section{The printed report}{
\code{print = TRUE} prints the library's report with the labels and layout of its C
interface, the one a direct caller of its driver gets. Its numbers are in the coordinates
the library integrates in: with \code{standardize = TRUE} (the default) these are
\code{z = (x - centre) / scale} with \code{centre = mode - s} and \code{scale = s},
printed above the report, so the mode is at 1 in every coordinate and the constant is that
of the density of \code{z}. \code{summary()} of the result shows the same results labelled
and in the parameters' own coordinates. Matrices are printed packed: the lower triangle
row by row, \eqn{(1,1), (2,1), (2,2), (3,1), \ldots}. The entries, in order:
\describe{
  \item{\samp{Laplace Approx. for Constant is}}{the Laplace approximation of the
    normalising constant, \eqn{(2\pi)^{n/2} \det L} times the density at the mode.}
  \item{\samp{Log Posterior Max}}{the log posterior at the mode.}
  \item{\samp{Mode Vector}}{the mode.}
  \item{\samp{Modal Covariance Matrix Cholesky Factor}, \samp{Modal Covariance Matrix}}{the
    lower Cholesky factor \eqn{L} of the modal covariance (minus the inverse Hessian at the
    mode) and \eqn{L L^T}. With \code{transform} 1 to 9 and a method over the unit cube
    (codes below 20) the rows of \eqn{L} are scaled by \eqn{\sqrt{(\nu + n)/\nu}}.}
  \item{\samp{Transformation Types}}{for the methods over the unit cube, two lines per
    variable, its lower tail then its upper tail: \samp{Nrml} a normal transformation,
    \samp{ T-7} a Student t with 7 (generally k) degrees of freedom, \samp{None} no
    transformation and \samp{Scld} none but a scale factor.}
  \item{\samp{Delta Scale Factors}}{with \code{transform = 20}, the factor by which
    probing stretched each tail's transformation: two per variable, lower then upper.}
  \item{the method's name}{for example \samp{Lattice Rule Integration}.}
  \item{\samp{Normalization Constant}, \samp{Error Estimate}}{the normalising constant
    and its error.}
  \item{\samp{Means}, \samp{Error Estimates}, \samp{Covariance Matrix}}{the posterior
    means of the parameters with their errors and the posterior covariance.}
  \item{\samp{Additional Means and Errors}}{then \samp{Mean} and \samp{Error Est.} for
    each function of \code{means}, which sees the parameters themselves, so these are in
    their own coordinates.}
  \item{\samp{WARNING: Apprx. Normalizing Constant <= 0 !}}{the integral came out not
    positive: there are no estimates.}
}
}
\examples{
log_post <- function(theta) sum(dnorm(theta, c(1, -2), c(1, 3), log = TRUE))
set.seed(1)
fit <- velquad(log_post, mode = c(a = 1, b = -2), maxvls = 20000)
fit
summary(fit)

# A log posterior that is -Inf outside its support: a normal truncated at zero.
truncated <- function(s) if (s < 0) -Inf else -(s - 1)^2 / 2
velquad(truncated, mode = c(s = 1), method = "lattice", maxvls = 20000)$means

# Heavy tails under normal transformations: the weights say that the errors may not hold.
cauchy <- function(x) dt(x, 1, log = TRUE)
fit <- suppressWarnings(velquad(cauchy, 0, transform = 10, maxvls = 1e5))
fit$diagnostics$reason
fit$weights
}
\seealso{
\code{\link{velquad_methods}} for the methods and their default transformations,
\code{\link[=update.velquad]{update}} to continue an integration,
\code{\link{velquad-accessors}} for \code{coef}, \code{vcov}, \code{logml} and
\code{plot}, \code{\link{velquad_compare}} to compare methods.
}
