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
  methods, 20 (probed tails) for the others. The defaults come from the method benchmark
  \code{bench/methods.R} of the sources (budgets of 1000 and 10000 evaluations on a
  correlated normal, a multivariate t with 5 degrees of freedom, independent logistic and
  log-gamma posteriors). Under 20 the probed delta factors put a kink into the map at the
  mode, so the Gauss-Hermite rules converge only algebraically: at 10000 evaluations
  their relative error of the constant is 4e-3 on the normal (1e-14 under 10), 2e-3 on
  the log-gamma (2e-4) and, for the product rules, 1e-1 on the logistic (3e-2). Monte
  Carlo, lattice, adaptive and stochastic radial-spherical integration gain from the
  probed tails on the t, logistic and log-gamma posteriors (adaptive on the logistic:
  1.4e-2 against 1.3e-1; Monte Carlo: 1e-3 against 2.6e-2) and lose only on the exactly
  normal one. The mixed spherical-radial method is more accurate under 10 on the normal
  and the t, but there its error estimate falls short of the actual error (by a factor
  of 30 on a correlated normal), so it keeps 20.}
\item{available}{whether the method is built in this version; another is refused with
  an error naming it.}
}
\examples{
velquad_methods()[, c("name", "code", "transform")]
}
