// By-reference C entry points of the matrix kernels and the modal covariance.
#include "common/types.hpp"
#include "transform/modcov.hpp"
#include "transform/packed.hpp"
#include "velquad.h"

namespace vt = velquad::transform;

extern "C" {

// Forwards C-linkage calls to the matrix and covariance routines, dereferencing n and handing
// arrays on as pointers, so the routines work directly on the caller's storage.
void cholsk_(const int* n, double* a) { vt::cholsk(*n, a); }
void cholnv_(const int* n, double* a) { vt::cholnv(*n, a); }
void cholpd_(const int* n, double* a) { vt::cholpd(*n, a); }
void cholpi_(const int* n, double* a) { vt::cholpi(*n, a); }
void syminv_(const int* n, double* a) { vt::syminv(*n, a); }

// fmin and status are bound as references to the caller's variables, so neither may be null.
void modcov_(const int* n, double* cov, double* x, double* fmin, velquad::LogDensity functn,
             int* status) {
  vt::modcov(*n, cov, x, *fmin, functn, *status);
}

void covclc_(const int* n, double* x, velquad::LogDensity functn, double* h) {
  vt::covclc(*n, x, functn, h);
}

}  // extern "C"
