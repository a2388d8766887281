\name{velquad_methods}
\alias{velquad_methods}
\title{Integration methods of velquad}
\description{The names and integer codes of the integration methods that
\code{\link{velquad}} accepts.}
\usage{velquad_methods()}
\value{A named integer vector of method codes.}
\examples{velquad_methods()}
