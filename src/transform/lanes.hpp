// The width of the transformation's block map.
#pragma once

#include "common/lanes.hpp"

namespace velquad::transform {

// Points mapped side by side: every step of the map is a pass over this many points with
// one array entry each, so that the compiler vectorises it at any instruction set's width.
// A fixed count keeps every point on the same instructions, whatever the size of its block.
constexpr int kLanes = 8;

}  // namespace velquad::transform
