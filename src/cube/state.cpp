// The box methods' retained state.
#include "cube/state.hpp"

namespace velquad::cube {
namespace {
CubeState state;
}

CubeState& cube_state() { return state; }

}  // namespace velquad::cube
