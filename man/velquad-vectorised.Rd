\name{velquad-vectorised}
\alias{velquad-vectorised}
\alias{velquad-vectorized}
\title{Vectorised and parallel evaluation of the log posterior}
\description{
Every integration method of \code{\link{velquad}} generates its points in blocks (the points
of a rule, a lattice, a batch of random samples). With \code{vectorized = TRUE} the log
posterior, and the mean functions, are called once per block with all of its points, so that
R code written with matrix arithmetic (a matrix of points times a design matrix) evaluates
hundreds of points for little more than the cost of one. With \code{cores = k} the points of
each block are evaluated by \code{k} processes.
}
\section{The vectorised functions}{
With \code{vectorized = TRUE}, \code{logpost(X, ...)} receives a numeric matrix \code{X} with
\bold{one point per row} and one column per parameter, the columns named after
\code{mode}, and returns a numeric vector with one value per row. \code{means(X, ...)}, when
given, receives the same matrix and returns a numeric matrix with one row per point and one
column per additional mean (named columns name the additional means).

This follows the vectorised interface R users know from \pkg{cubature}
(\code{hcubature(..., vectorInterface = TRUE)}), with one difference: cubature's vectorised
integrands receive \bold{one point per column} (a matrix of dimension \code{n} by the
number of points) and return one value per column, whereas velquad's receive one point per
row, as R's model matrices hold their observations, so that \code{X \%*\% beta}-style code
reads naturally (the linear predictors of all points of a block are
\code{tcrossprod(design, X)}, one column per point). A function written for cubature must be
given \code{t(X)}.

What a function receives: the number of rows is the size of the method's block and is at
most 1024 (blocks of a method's natural structure larger than that are split); a
block can have a single row. The set-up's points are known a step ahead and come in blocks
too: the steps and the points of the finite-difference Hessian, the tail probes of the
transformation (every tail's next probe in one block) and the search for ends of the
support, some ten calls whatever the number of parameters; the value at the mode and the
labels of the additional means come as one-row matrices. The points are those
of the one-point path, in the parameters' own coordinates, in the same order, and the
results are the same bit for bit as long as the vectorised function gives each point the
same double as its one-point version; the random numbers are the library's own stream, so
a seed gives the same computation either way. The matrix is the library's buffer: copy it
before keeping it beyond the call.
}
\section{Parallel evaluation}{
With \code{cores = k} (\code{k > 1}) each block's rows are split into \code{k} contiguous
chunks that are evaluated in \code{k} forked processes by
\code{\link[parallel]{mclapply}}; a vectorised function gets its chunk as a matrix, a
one-point function is applied to each of its rows. This pays for log posteriors that are
expensive (a millisecond or more per point, say an ODE solve): forking and collecting the
chunks costs of the order of 10 milliseconds per block. The points, their order and the random numbers stay the library's, so
results are identical to the serial run. The set-up's one-point evaluations stay in the
main process. On Windows, which has no fork, \code{cores} is ignored with a message.

With \code{cores = "future"} the chunks, one per worker of the registered
\code{future::plan()}, are evaluated by \code{future.apply::future_lapply} (packages
\pkg{future} and \pkg{future.apply}); results are again identical to the serial run. Its
overhead is larger (of the order of 0.1 s per block under \code{plan(multicore)} here, more
under \code{plan(multisession)}, which must also send the function and its data).

The functions must not draw random numbers, reseed or change the generator: in the main
process that is an error at once; a draw in a worker cannot disturb the integration
(\pkg{future} warns of it). A block a function keeps keeps its values.
}
\section{Errors}{
An error raised by the function while it evaluates a block is reported as for one point:
the block's rows are evaluated again one at a time, in their one-point form, and the first
that fails gives its own error, followed by the point (to full precision) and its row in
the block. An error that no single point gives is reported with the block's size. A
non-finite value names the point it came from. A vectorised function that does not return
one value per row is an error that says so, and a function of one point given
\code{vectorized = TRUE} (or a vectorised one given \code{FALSE}) is an error that says
which form it takes.
}
\seealso{\code{\link{velquad}}}
\examples{
# Logistic regression: the linear predictors of all points of a block at once.
data <- data.frame(x = c(-1.5, -1, -0.5, 0, 0.5, 1, 1.5, 2),
                   y = c(0, 0, 1, 0, 1, 1, 0, 1))
design <- cbind(1, data$x)
logpost <- function(X) {
  eta <- tcrossprod(design, X)  # one column per point
  colSums(data$y * eta - log1p(exp(eta))) - 0.5 * rowSums(X^2) / 100
}
fit <- velquad(logpost, c(intercept = 0, slope = 1), vectorized = TRUE,
               find_mode = TRUE, maxvls = 5000L)
fit$means
}
