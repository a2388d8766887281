// What the spherical-radial methods retain between calls, in one struct: the interval count
// of the mixed method's partition (MethodCode 20, its intervals in the dispatcher's work
// store), the tail sampler's degrees of freedom and bounds, and the sphere's surface area.
// Stochastic radial-spherical integration (32) keeps nothing of its own: a continuation
// merges with the estimates the caller hands back. src/README.md lists every family's state.
#pragma once

#include "common/types.hpp"

namespace velquad::spherical {

// The interval count that lets a restart continue, with the shape of the store it belongs
// to: a restart whose store has another shape has no partition to continue. A new
// integration (restar 0) sets it; a result that is not a partition (the single-tail
// fallback) sets the count to 0.
struct MixedState {
  int numint = 0;
  int n = 0, numfun = 0, limit = 0;
  // The covariances of the tail's estimates with its estimate of the constant.
  double tail_cov[kMaxComponents] = {};
};

// Ratio-of-uniforms bounds of a truncated radius sampler for the last n, nu and radius.
struct RouBounds {
  int n = -1, nu = -1;
  double radius = -1;  // no radius is cached at load
  double umax = 0, vmax = 0;
};

// The degrees of freedom of the tail's Student t reference (3; nothing changes it) and the
// caches of its two samplers, which only save work.
struct TailState {
  int nu = 3;
  RouBounds t_bounds;
  RouBounds normal_bounds;
};

// The surface area of the unit sphere for the last n (a cache).
struct SurfaceCache {
  int n = 0;
  double area = 0;
};

struct SphericalState {
  MixedState mixed;
  TailState tail;
  SurfaceCache surface;
};

// The library's one copy.
SphericalState& spherical_state();

}  // namespace velquad::spherical
