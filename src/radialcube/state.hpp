// What the radially transformed methods retain between calls, in one struct: their own
// copies of the adaptive method's partition counters (MethodCode 33) and of the lattice
// index and shift count (35), apart from the box methods', and the radius the
// transformation computed last (all three, 33 to 35). Monte Carlo (34) keeps nothing of its
// own. src/README.md lists every family's state.
#pragma once

#include "cube/adaptive.hpp"
#include "cube/lattice.hpp"

namespace velquad::radialcube {

// The last radius computed and the chi constant of the last n >= 3: many points of a cube
// rule share their last coordinate, and so their radius. It only saves work: a call with
// other arguments recomputes, and nothing resets it.
struct RadiusMemory {
  bool remembered = false;
  int last_n = 0;
  double last_p = 0;
  double last_r = 0;
  int chicon_n = 0;  // 0: nothing computed yet; else the n of what follows
  double chicon = 0;
  double h = 0, sqrt_h = 0;     // 2 / (9 n) of the cube-root start, and its root
  double normal_start_end = 0;  // the cube-root start serves up to this p
  double reciprocal[kMaxDim] = {};  // 1 / k, the divisors of the tail series (k < kMaxDim)
};

struct RadialState {
  cube::AdaptiveState adaptive;  // reset by a new integration (restar 0) of adptrs
  cube::LatticeState lattice;    // reset by a new integration of vkrbvr
  RadiusMemory radius;
};

// The library's one copy.
RadialState& radial_state();

}  // namespace velquad::radialcube
