// Limits of the radially transformed methods: the dimensions the transformation serves, and
// the unit cube as box limits for the cube algorithms they run (with lower 0 and upper 1 a
// box point is the cube point itself, its reflection 1 - z, and the volume 1, so the box
// algorithms compute exactly the radial methods' sums).
#pragma once

#include <array>

#include "common/types.hpp"
#include "common/status.hpp"

namespace velquad::radialcube {

// The transformation's point is a vector of kMaxDim coordinates.
constexpr bool dimension_fits(int n) { return n >= 1 && n <= kMaxDim; }

constexpr std::array<double, kMaxDim> filled(double value) {
  std::array<double, kMaxDim> a{};
  for (auto& v : a) v = value;
  return a;
}

inline constexpr std::array<double, kMaxDim> kCubeLower = filled(0.0);
inline constexpr std::array<double, kMaxDim> kCubeUpper = filled(1.0);

// A method's answer to a dimension the transformation cannot take: nothing evaluated.
// Returns true when the dimension was refused.
inline bool refused_dimension(int n, int& neval, int& inform) {
  if (dimension_fits(n)) return false;
  neval = 0;
  inform = status::radial::kBadDimension;
  return true;
}

}  // namespace velquad::radialcube
