// The unit cube as box limits, for the cube algorithms that the radial methods run: with
// lower 0 and upper 1 a box point is the cube point itself, its reflection 1 - z, and the
// volume 1, so the box algorithms compute exactly the radial methods' sums.
#pragma once

#include <array>

#include "common/types.hpp"

namespace velquad::radialcube {

constexpr std::array<double, kMaxDim> filled(double value) {
  std::array<double, kMaxDim> a{};
  for (auto& v : a) v = value;
  return a;
}

inline constexpr std::array<double, kMaxDim> kCubeLower = filled(0.0);
inline constexpr std::array<double, kMaxDim> kCubeUpper = filled(1.0);

// Status of a dimension the transformation cannot take (the argument check's code).
constexpr int kBadDimension = 3;

}  // namespace velquad::radialcube
