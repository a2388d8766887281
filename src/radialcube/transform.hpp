// The radial transformation: a uniform point of the unit cube becomes a standard normal point
// of the whole space, so that cube rules integrate against the normal density.
#pragma once

#include "common/block.hpp"
#include "common/types.hpp"
#include "radialcube/limits.hpp"

namespace velquad::radialcube {

// The radius r with Prob(chi_n > r) = p, for p in (0, 1]; p <= 0 is taken as the smallest
// normal double (n >= 2) or gives 8.5 through the normal quantile (n = 1). Remembers the
// last radius computed.
double tchinv(int n, double p);

// The normalising constant of the chi density chicon * r^(n-1) * exp(-r^2/2), n >= 2:
// 1/(n-2)!! for even n, sqrt(2/pi)/(n-2)!! for odd n.
double chi_constant(int n);

// r improved by one Halley step towards Prob(chi_n > r) = p; chicon is the chi density's
// normalising constant for n.
double tchnvc(double chicon, int n, double p, double r);

// Maps the cube point z to the whole-space point x (n coordinates each, 1 <= n <= kMaxDim).
// For n = 1 the single coordinate goes through the normal quantile.
void to_normal(int n, const double* z, double* x);

// The block integrand that evaluates inner at the transformed points of a block of cube
// points. inner must outlive the result.
BlockIntegrand radial(const BlockIntegrand& inner);

}  // namespace velquad::radialcube
