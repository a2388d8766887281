// The three R handles saved by the host entry for the bridge.
#pragma once

#include <Rinternals.h>

#include "velquad.h"  // env, logPost, mnFns: declared there once R's headers are in

namespace velquad::host {

// The variables every evaluation reads (.m, .mn and .par), found once per computation: the
// entry calls bind_evaluations after saving the handles and unbind_evaluations at the end.
// Each found vector sits in a protection slot of its own (the count taken is returned for
// the entry's UNPROTECT). A closure that rebinds or removes one leaves the vector found with
// no reference, which each evaluation checks before it reads the value, and the variable is
// then found again; values are read afresh at every evaluation.
int bind_evaluations();
void unbind_evaluations();
// The computation's .par and .mn as an evaluation finds them (looked up outside one).
SEXP evaluation_par();
SEXP evaluation_mn();

}  // namespace velquad::host
