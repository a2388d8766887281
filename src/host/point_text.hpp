// The point a message names, as the user's function saw it.
#pragma once

#include <Rinternals.h>

namespace velquad::host {

// Room for twenty named coordinates; longer names are cut short, never overrun.
struct PointText {
  char text[2048];
};

// "(a = 1.5, b = -2)" for the point whose coordinate i is x[i * stride], labelled by names
// (a character vector of at least n names) or x1, x2, ... without; each value to 15
// significant digits, as the R front end writes points.
void format_point(PointText& out, const double* x, int n, R_xlen_t stride, SEXP names);

// The name of a non-finite value for a message: NA, NaN, Inf or -Inf.
const char* non_finite_name(double v);

}  // namespace velquad::host
