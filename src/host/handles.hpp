// The three R handles saved by the host entry for the bridge.
#pragma once

#include <Rinternals.h>

extern "C" {
extern SEXP env;
extern SEXP logPost;
extern SEXP mnFns;
}

namespace velquad::host {
// Empties the registration slots (used by tests that start from a clean library).
void clear_registration();
}  // namespace velquad::host
