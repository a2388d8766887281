// The driver, the method dispatcher and the posterior integrand, as exported routines.
#pragma once

#include "common/block.hpp"
#include "common/types.hpp"
#include "velquad.h"  // raduzo_, intgrt_ and the integrand's routines

namespace velquad::driver {

// What a driver call does before it integrates. Through raduzo_ a caller asks to keep the
// set-up with NUMTRN = -1; it is kept only when the call also continues (RESTAR != 0) the
// integration of the same method.
enum class SetupRequest { fresh, keep_previous };

// The driver behind raduzo_, with the arguments of raduzo_ by value or reference (NAME,
// which is not used, left out).
void raduzo(int n, double& relreq, int& maxvls, int& restar, int mn, double* mu,
            double* covmod, int pru, int numtrn, SetupRequest setup, int method,
            double& nrmcon, double* means, double* errors, double* covrnc, int& inform);

// The dispatcher behind intgrt_.
void integrate(int pru, int method, int n, int numfun, int maxvls, Integrand functn,
               double relreq, int restar, double* finest, double* abserr, int& neval,
               int& inform);

// The integrand's set-up behind postnt_. A fresh set-up at the mode mu computes the modal
// factor (when numtrn > 0) and the transformations, copies them out and registers logpst
// and meanfn with the bridge (the one-point routine of logpst). A restart takes the factor
// covmod and fmin from the caller, keeps the transformations of the last fresh set-up,
// leaves delta and types alone and registers nothing. The set-up's differences and probes
// go to logpst in blocks when it takes blocks.
enum class SetupKind { fresh, restart };
void set_up_integrand(SetupKind kind, int n, int method, int numtrn, double* covmod,
                      double* mu, double* delta, int* types, double& fmin, int& status,
                      const BlockDensity& logpst, MeanFunctions meanfn);

// Whether the dispatcher has a method for this MethodCode.
bool method_available(int method);
// The number of driver calls so far (wrapping round to 1): unchanged between two moments
// means the retained state of the integration is still that of the earlier call.
int computation_count();
// Error bounds of the covariance entries of the last computation that gave a positive
// constant, a PackedTriangle in the library's coordinates.
const double* last_covariance_errors();
}  // namespace velquad::driver
