// By-reference C entry points of the unit-cube methods.
#include "common/types.hpp"
#include "cube/crude.hpp"

namespace vc = velquad::cube;

extern "C" {

void vcrude_(const int* n, const int* numfun, const double* lower, const double* upper,
             const int* maxvls, velquad::Integrand functn, const double* absreq,
             const double* relreq, const int* restar, double* finest, double* abserr, int* neval,
             int* inform, double* work) {
  vc::vcrude(*n, *numfun, lower, upper, *maxvls, velquad::one_point(functn, *n, *numfun), *absreq, *relreq, *restar, finest, abserr,
             *neval, *inform, work);
}

void vcrudr_(const int* n, const int* numfun, const double* lower, const double* upper,
             const int* maxvls, velquad::Integrand functn, double* finest, double* varest,
             int* neval, double* /*funvls*/, double* /*funvl2*/, double* /*x*/) {
  // The scratch arguments stay in the interface; points and values go through the block store.
  vc::vcrudr(*n, *numfun, lower, upper, *maxvls, velquad::one_point(functn, *n, *numfun), finest,
             varest, *neval);
}

}  // extern "C"
