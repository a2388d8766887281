// The driver, the method dispatcher and the posterior integrand, as exported routines.
#pragma once

#include "common/types.hpp"

extern "C" {

void raduzo_(const int* n, double* relreq, int* maxvls, int* restar, const int* mn,
             const char* name, double* mu, double* covmod, const int* pru, const int* numtrn,
             const int* method, double* nrmcon, double* means, double* errors, double* covrnc,
             int* inform);

void intgrt_(const int* pru, const int* method, const int* n, const int* numfun,
             const int* maxvls, velquad::Integrand functn, const double* relreq,
             const int* restar, double* finest, double* abserr, int* neval, int* inform);

void postnt_(const int* n, const int* method, const int* numtrn, double* covmod, double* mu,
             double* delta, int* types, double* fmin, int* status, velquad::LogDensity logpst,
             velquad::MeanFunctions meanfn);

void postsb_(const int* n, const double* z, const int* numfun, double* values);

void commun_(const int* n, const int* method, const int* numtrn, double* covmod, double* mu,
             double* delta, int* types, double* fmin, velquad::LogDensity logpst, int* status,
             int* numtrn_r, double* factor, double* mode, double* deltas, int* types_r,
             double* fminr);

void momnts_(const int* n, const double* y, const double* logf, const int* numfun,
             double* values);
}

namespace velquad::driver {
// Whether the dispatcher has a method for this MethodCode.
bool method_available(int method);
// The number of driver calls so far (wrapping round to 1): unchanged between two moments
// means the retained state of the integration is still that of the earlier call.
int computation_count();
// Error bounds of the covariance entries of the last computation that gave a positive
// constant, a PackedTriangle in the library's coordinates.
const double* last_covariance_errors();
}  // namespace velquad::driver
