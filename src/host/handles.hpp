// The three R handles saved by the host entry for the bridge.
#pragma once

#include <Rinternals.h>

extern "C" {
extern SEXP env;
extern SEXP logPost;
extern SEXP mnFns;
}
