// Standard normal distribution function and its inverse.
#pragma once

namespace velquad::transform {

double phi(double z);    // Phi(z); exact 0 or 1 beyond |z| = 37
double phinv(double p);  // Phi^{-1}(p); -8.5 / +8.5 outside (0, 1)

// w[k] = phinv(p[k]) for k < M, bit for bit (M = 1 and kLanes).
template <int M>
void phinv_lanes(const double* p, double* w);

}  // namespace velquad::transform
