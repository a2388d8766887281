// The spherical-radial methods' retained state.
#include "spherical/state.hpp"

namespace velquad::spherical {
namespace {
SphericalState state;
}

SphericalState& spherical_state() { return state; }

}  // namespace velquad::spherical
