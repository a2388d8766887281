// What the numerical code needs from the host (R): random numbers, the labelled print
// service and a way to stop with an R error. Implemented in host/; only host/ sees R.
#pragma once

#include "velquad.h"  // rndstart_, rndend_ and the deviates

namespace velquad::host {

// One report line: a label with the number of its characters to print, and data.
void print_label(const char* label, int nchar);
void print_ints(const char* label, int nchar, const int* data, int count);
void print_doubles(const char* label, int nchar, const double* data, int count);

// Raises an R error with the message; never returns. Callers keep no objects with
// destructors on their frames, since R unwinds with longjmp.
[[noreturn]] void fail(const char* message);

}  // namespace velquad::host
