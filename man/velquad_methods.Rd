\name{velquad_methods}
\alias{velquad_methods}
\title{Integration methods of velquad}
\description{The integration methods that \code{\link{velquad}} accepts, by name or by
code, with a line on each and the transformation control each uses by default.}
\usage{velquad_methods()}
\value{A data frame with one row per method:
\item{name}{the name \code{velquad(method = )} takes (a unique prefix is enough).}
\item{code}{the library's integer code, which \code{velquad(method = )} takes too.}
\item{description}{a line on the method and what it suits.}
\item{transform}{the default transformation control of the method, used when
  \code{velquad(transform = NULL)}: 10 (normal transformations) for the Gauss-Hermite
  methods and the three radially transformed cube methods, 20 (probed tails) for the
  others. The defaults come from the method benchmark of the package's sources (described
  in their README under "Which method should I use?"), run at budgets of 1000 and 10000
  evaluations on a correlated normal, a multivariate t with 5 degrees of freedom,
  independent logistic and log-gamma posteriors. Under 20 the probed delta factors put a
  kink into the map at the mode, so the Gauss-Hermite rules converge only algebraically: at
  10000 evaluations their relative error of the constant is 4e-3 on the normal (1e-14 under
  10), 2e-3 on
  the log-gamma (2e-4) and, for the product rules, 1e-1 on the logistic (3e-2). Monte
  Carlo, lattice, adaptive and stochastic radial-spherical integration gain from the
  probed tails on the t, logistic and log-gamma posteriors (adaptive on the logistic:
  1.4e-2 against 1.3e-1; Monte Carlo: 1e-3 against 2.6e-2) and lose only on the exactly
  normal one. The mixed spherical-radial method is more accurate under 10 on the normal
  and the t, but there its error estimate falls short of the actual error (by a factor
  of 30 on a correlated normal), so it keeps 20. The radially transformed cube methods,
  which like the Gauss-Hermite rules integrate against the normal density, are exact to
  rounding on the normal under 10 (1e-14 against 4e-6 to 2e-4 under 20) and better on the
  t for the adaptive one (5.5e-2 against 1.2e-1), while 20 halves their error on the
  logistic and log-gamma posteriors; they take 10, which serves the near-normal
  posteriors they are meant for.}
\item{available}{whether the method is built in this version; another is refused with
  an error naming it.}
}
\section{How far the reported errors can be trusted}{
From the coverage study of the package's sources (\file{bench/coverage.R}, see the README):
every method at its defaults (\code{relreq = 1e-3}) at budgets of 1e4 and 1e5, over 40
seeds or 8 budgets, on 16 posteriors with exact or independently converged answers (a
correlated normal, a banana, multivariate t with 3 and 5 degrees of freedom, log-gamma,
Gumbel, a Beta on (0, 1) and on the logit scale, normals cut far from the mode, near it and
on both sides, eight schools non-centred and centred, a normal mixture with a minor mode, an
improper posterior and a 7-parameter logistic regression). A posterior and budget counts as
\emph{honest} for a method when in at least 90 per cent of the runs the actual errors of the
constant, the worst mean, covariance entry and extra mean are within 3 times the reported
ones, and as \emph{warned} when the runs whose errors did not hold said so (see
\sQuote{When the errors may not hold} in \code{\link{velquad}}). Of 32 such cells per
method:
\describe{
  \item{monte-carlo (0)}{honest in 18, warned in the other 14 (by its weights).}
  \item{lattice (1)}{honest in 22, warned in 10 (the banana, the t with 3 degrees of
    freedom at 1e5, the eight schools, the mixture at 1e4, the improper posterior).}
  \item{adaptive (10)}{honest in 26, warned in 4; short without a word in one budget of 8
    on the normal at 1e4 and on the banana at 1e5 (actual errors 3.0 and 3.2 to 4.4 times
    the reported ones, where the passes moved the estimates less than the mass they had
    yet to find).}
  \item{mixed-spherical-radial (20)}{honest in 26, warned in 5; short without a word on
    the banana at 1e5, where it is biased low (9 per cent at both budgets, so that its
    smaller errors at 1e5 no longer cover the bias).}
  \item{gauss-hermite (30), modified-gauss-hermite (31), adaptive-radial-spherical
    (33)}{honest in 26, 28 and 26, warned in the rest: the most dependable errors of the
    study.}
  \item{stochastic-radial-spherical (32)}{honest in 19, warned in the other 13. On tails
    heavier than normal (exponential ones as well as powers) its normal radial weight gives
    its replications an infinite variance, and the runs that missed had the lighter-looking
    weights: its errors are widened there (by 1.32), which made the Gumbel, log-gamma and
    logit-scale Beta cells hold in at least 95 per cent of the runs; power-law tails are
    warned of besides.}
  \item{monte-carlo-radial-spherical (34)}{honest in 12, warned in the other 20: against
    the normal weight every non-normal tail gives it heavy weights, which it says.}
  \item{lattice-radial-spherical (35)}{honest in 17, warned in the other 15.}
}
Where the errors held the warnings mostly stayed quiet: in the honest cells a warning came
in under 1 per cent of the runs for Monte Carlo, the adaptive and Gauss-Hermite methods and
the radial Monte Carlo method, in 4 to 5 per cent for the mixed and the radial lattice
methods, and in 8 to 9 per cent for the lattice rules and the stochastic rules (weights that
look heavy: for the lattice rules on the t posteriors and the mixture, whose minor mode
they found, for the stochastic rules on the mixture, the Gumbel, the log-gamma and the
logit-scale Beta). A density that ends abruptly is a note, not a doubt, for every method
but the radial lattice rules in one dimension: the lattice rules' errors over the box,
bounded by the stage before at the rate of a discontinuous integrand, held beside such jumps
in at least 95 per cent of the runs.
}

\examples{
velquad_methods()[, c("name", "code", "transform")]
}
