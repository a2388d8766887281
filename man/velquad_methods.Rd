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
  independent logistic and log-gamma posteriors. Under 20 the probed delta factors put a kink into the map at the
  mode, so the Gauss-Hermite rules converge only algebraically: at 10000 evaluations
  their relative error of the constant is 4e-3 on the normal (1e-14 under 10), 2e-3 on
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
From a coverage study over many seeds (described in the README of the package's sources;
normal, Student t, skewed, banana-shaped and mixture posteriors of 2 to 10 parameters). Monte
Carlo (0) covers its actual errors within twice the reported ones in 87 to 100 per cent
of runs on normal, skewed and mixture posteriors, but only about half of the runs on
banana-shaped and 6-parameter t posteriors, where its errors are about twice the reported
ones. Lattice rules (1) estimate their error from 4 random shifts, so single runs can
fall short by several times (median actual/reported 1.8 to 5.8 on banana and t
posteriors). The mixed spherical-radial method (20) and the two adaptive methods (10, 33)
cover their errors in nearly every run. The stochastic radial-spherical method (32) and
the radially transformed Monte Carlo and lattice methods (34, 35) report errors 3 to 6
times too small on heavy-tailed posteriors, whose ratio to the normal density has infinite
variance. The Gauss-Hermite methods (30, 31) estimate their error from the change between
orders or levels; on normal posteriors under their default transformation the result
itself is exact to rounding, while under \code{transform = 20} they stall with errors 5 to
8 times their estimates.
}

\examples{
velquad_methods()[, c("name", "code", "transform")]
}
