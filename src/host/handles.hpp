// The three R handles saved by the host entry for the bridge.
#pragma once

#include <Rinternals.h>

#include "velquad.h"  // env, logPost, mnFns: declared there once R's headers are in
