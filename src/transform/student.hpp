// Student t distribution function, its inverse and the reciprocal of its density.
#pragma once

namespace velquad::transform {

double studnt(int k, double t);  // F_k(t)
double stdinv(int k, double p);  // F_k^{-1}(p); a large finite quantile outside (0, 1)
double stdjac(int k, double t);  // 1 / f_k(t)

}  // namespace velquad::transform
