// The Gauss-Hermite methods' retained state.
#include "hermite/state.hpp"

namespace velquad::hermite {
namespace {
HermiteState state;
}

HermiteState& hermite_state() { return state; }

}  // namespace velquad::hermite
