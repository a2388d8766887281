// Standard normal distribution function and its inverse.
#pragma once

namespace velquad::transform {

double phi(double z);    // Phi(z); exact 0 or 1 beyond |z| = 37
double phinv(double p);  // Phi^{-1}(p); -8.5 / +8.5 outside (0, 1)

}  // namespace velquad::transform
