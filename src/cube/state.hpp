// What the box methods retain between calls, in one struct: the partition counters of the
// subregion-adaptive method (MethodCode 10) and the lattice index and shift count of the
// lattice rules (MethodCode 1). Crude Monte Carlo (0) keeps nothing of its own: a
// continuation merges with the estimates the caller hands back. src/README.md lists every
// family's state.
#pragma once

#include "cube/adaptive.hpp"
#include "cube/lattice.hpp"

namespace velquad::cube {

struct CubeState {
  AdaptiveState adaptive;  // reset by a new integration (restar 0) of adbays
  LatticeState lattice;    // reset by a new integration of vkrobv
};

// The library's one copy.
CubeState& cube_state();

}  // namespace velquad::cube
