\name{velquad-vectorised}
\alias{velquad-vectorised}
\alias{velquad-vectorized}
\title{Vectorised and parallel evaluation of the log posterior}
\description{
Every integration method of \code{\link{velquad}} generates its points in blocks (the points
of a rule, a lattice, a batch of random samples). With \code{vectorized = TRUE} the log
posterior, and the mean functions, are called once per block with all of its points, so that
R code written with matrix arithmetic (a matrix of points times a design matrix) evaluates
hundreds of points for little more than the cost of one. With \code{cores = k} (or
\code{cores = "future"}) the blocks of an expensive function are shared out among \code{k}
processes (or the workers of a future plan), and those of a cheap one are not.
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
Blocks can be shared out among processes: each block's rows are split into contiguous
shares, one per process, and the values put back in the block's order, so that results are
identical to the serial run bit for bit (the points, their order and the random numbers stay
the library's). A vectorised function gets its share as a matrix, a one-point function is
applied to each of its rows. The set-up's one-point evaluations stay in this process.

\describe{
\item{\code{cores = k}}{\code{k} processes: this one and \code{k - 1} workers forked from it
(by \code{\link[parallel]{mcparallel}}) at the first block worth sharing out. They live for
the rest of the computation (the \code{velquad()} or \code{update()} call) and talk to this
process over local sockets: a worker has the session as it was when it was forked (the
functions, their data, the packages), and only the points and their values travel. This
process evaluates the first share of every block itself. Measured here: starting a worker
takes about 8 ms, sharing out a block about 0.2 ms more than its longest share. On Windows,
which has no fork, \code{cores} is ignored with a message (\code{cores = "future"} with a
multisession plan works there).}
\item{\code{cores = "future"}}{the workers of the registered \code{future::plan()} (package
\pkg{future}), one future per share, \code{future::nbrOfWorkers()} shares a block; this
process waits for them. What the functions need (the functions, the extra arguments given
in \code{...}, the globals they refer to, their packages) is found once per computation by
\pkg{future} and sent with every share to a plan whose workers are separate sessions, so a
large data set in a function's environment travels with every block. \pkg{future} finds
globals by the names a function uses: a function kept in a list and called as
\code{model$loglik(x)} reaches a separate session without the globals it needs (give it to
the log posterior as an extra argument, or as a function of its own). Measured here:
sharing out a block among 4 workers adds about 35 ms under \code{plan(multicore)} (a fork
a future) and under \code{plan(multisession)} when \code{options(socketOptions =
"no-delay")} is set before \code{plan()} is called; without that option, every message to a
separate session waits some 40 ms for the acknowledgement of the last (R 4.2), and a block
takes about 0.2 s more. A computation interrupted leaves the plan's workers to finish the
share they are evaluating: \pkg{future} cannot cancel it.}
}

What it pays: sharing out a block gains when a block takes much longer to evaluate than a
round trip to the workers, as with a log posterior of a millisecond a point (an ODE solve, a
large likelihood): there \code{cores = 4} made 4000 evaluations by Monte Carlo or the
adaptive method 3.1 times faster here (the set-up's few hundred one-point evaluations stay
serial), \code{cores = "future"} with 4 workers 2.7 to 2.8 times by Monte Carlo (blocks of
1024 points) and 1.6 to 2 times by the adaptive method (blocks of 273 points at 5
parameters); \code{bench/batch.R} in the sources measures it.
It does not pay for a cheap function, and velquad finds out by itself: until the workers run,
the first rows of a block are evaluated here and timed (for a one-point function, the library
evaluates them again, in its own faster loop, when the block stays here), and a block is
shared out only when the costs measured make it at least a fifth faster; the workers are
started only once the gains forgone would have paid for starting them. A function for which
even a block of 1024 points would not gain is evaluated as with \code{cores = 1} for the rest
of the computation (a one-point function's errors still name their point), and a message
gives the figures (\code{suppressMessages()} silences it);
on a cheap posterior, \code{cores = 4} was then within 2 per cent of \code{cores = 1} here.

The workers are stopped when the computation ends, however it ends (an error, an
interrupt): an idle worker leaves when its socket closes, a busy one is terminated. The
functions must not draw random numbers, reseed or change the generator: that is an error,
in a worker as in this process (at once in this one). What a function changes in a worker
(a variable assigned with \code{<<-}, a counter) stays there, and a forked worker's warnings
are not shown. A block a function keeps keeps its values.
}
\section{Errors}{
An error raised by the function while it evaluates a block is reported as for one point:
the block's rows are evaluated again one at a time, in their one-point form, and the first
that fails gives its own error, followed by the point (to full precision) and its row in
the block. An error that no single point gives is reported with the block's size. A
non-finite value names the point it came from. A vectorised function that does not return
one value per row is an error that says so, and a function of one point given
\code{vectorized = TRUE} (or a vectorised one given \code{FALSE}) is an error that says
which form it takes. An error in a worker is reported the same way:
the point is evaluated again here, in its one-point form, for its own error; a point that
fails in a worker but not here is reported with the worker's message (a separate session
lacks a global or a package the function needs).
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
