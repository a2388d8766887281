\name{velquad_examples}
\alias{velquad_examples}
\alias{velquad_example}
\title{Built-in example posteriors}
\description{
The library carries 21 ready-made log posterior densities with their data built in, the
test problems of the package and its benchmark suite. \code{velquad_examples()} lists them;
\code{velquad_example()} returns one of them in the form \code{\link{velquad}} takes.
}
\usage{
velquad_examples()
velquad_example(name)
}
\arguments{
\item{name}{the name of one example, as listed by \code{velquad_examples()}.}
}
\details{
Each example is a compiled routine of the library (exported for C callers as, for example,
\code{bwlpst_(const double* x, double* f)}); the \code{logpost} function of the returned list
calls it. Constrained parameters are transformed to the whole real line (logs, logits), and
the log Jacobian of the transformation is part of the value.

Data sets: \code{bwlpst} uses \code{birthwt} of the recommended package \pkg{MASS} (the
columns low, age, lwt, smoke, ptl, ht and ui, with ptl taken as the indicator ptl > 0).
The data of \code{hrlpst}, \code{lblpst}, \code{lmlpst}, \code{phlpst}, \code{prlpst} and
\code{tnlpst} are \strong{illustrative data, not published data sets}: each table was drawn,
with a fixed seed, from the example's own model at plausible parameter values, keeping a
few fixed rows and counts that identify the example. The tables are installed as CSV files
in \code{system.file("extdata", "examples", package = "velquad")}. The other examples
carry small data written into their definitions.
}
\value{
\code{velquad_examples()}: a data frame with columns \code{name}, \code{dimension} and
\code{description}, one row per example.

\code{velquad_example(name)}: a list with
\item{name}{the example's name.}
\item{logpost}{a function of a numeric vector of length \code{dimension} returning the log
  posterior density there (up to a constant).}
\item{mode}{a named starting point: the mode found by numerical optimisation, to six
  significant digits; use \code{find_mode = TRUE} in \code{\link{velquad}} to polish it.}
\item{names}{the parameter names.}
\item{dimension}{the number of parameters.}
\item{description}{a one-line description of the model.}
}
\seealso{\code{\link{velquad}}}
\examples{
velquad_examples()
ex <- velquad_example("bwlpst")
ex$logpost(ex$mode)
set.seed(1)
fit <- velquad(ex$logpost, ex$mode, find_mode = TRUE, method = "monte-carlo",
               maxvls = 5000)
fit$means
}
