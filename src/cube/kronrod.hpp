// One-dimensional globally adaptive integration with the 15-point Gauss-Kronrod rule: a
// vector form on the adaptive method's store and a scalar form with its own 500 intervals.
#pragma once

#include "common/block.hpp"
#include "cube/partition.hpp"

namespace velquad::cube {

// A scalar integrand: the value at *x.
using ScalarFunction = double (*)(const double* x);

// The rule on [center - hwidth, center + hwidth] (hwidth may be negative) for every
// component: Kronrod estimates, |Kronrod - Gauss| errors and the largest error as greate.
// scratch holds numfun doubles.
void kronrod_interval(double center, double hwidth, const BlockIntegrand& f, double* basval,
                      double* rgnerr, double& greate, double* scratch);

// The rule on [left, left + 2 hwidth]; returns the Kronrod estimate and sets err.
double kronrod_scalar(double left, double hwidth, ScalarFunction func, double& err);

// One pass of the vector integrator over the intervals of part (n = 1): restart 0 starts
// with the whole interval [lower, upper]. finest and abserr are in/out; neval counts the
// evaluations of this pass, as does count, which also bounds them; inform is 0 or 1.
void kronrod_pass(double lower, double upper, const PassLimits& limits, const Request& req,
                  int restart, const BlockIntegrand& f, const Partition& part, int& sbrgns,
                  double* finest, double* abserr, int& neval, int& inform,
                  EvaluationCount& count);

// The integral of func over [lower, upper] to the relative tolerance reltol, bisecting up
// to 500 intervals; neval counts the calls of func.
double adaptive_scalar(double lower, double upper, ScalarFunction func, double reltol,
                       int& neval);

}  // namespace velquad::cube
