// The radially transformed methods' retained state.
#include "radialcube/state.hpp"

namespace velquad::radialcube {
namespace {
RadialState state;
}

RadialState& radial_state() { return state; }

}  // namespace velquad::radialcube
