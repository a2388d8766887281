// By-reference C entry points of the unit-cube methods.
#include "common/types.hpp"
#include "cube/crude.hpp"
#include "cube/lattice.hpp"
#include "velquad.h"

namespace vc = velquad::cube;

extern "C" {

void vcrude_(const int* n, const int* numfun, const double* lower, const double* upper,
             const int* maxvls, velquad::Integrand functn, const double* absreq,
             const double* relreq, const int* restar, double* finest, double* abserr, int* neval,
             int* inform, double* work) {
  vc::vcrude(*n, *numfun, lower, upper, *maxvls, velquad::one_point(functn, *n, *numfun), *absreq,
             *relreq, *restar, finest, abserr, *neval, *inform, work);
}

void vcrudr_(const int* n, const int* numfun, const double* lower, const double* upper,
             const int* maxvls, velquad::Integrand functn, double* finest, double* varest,
             int* neval, double* /*funvls*/, double* /*funvl2*/, double* /*x*/) {
  // The scratch arguments stay in the interface; points and values go through the block store.
  vc::vcrudr(*n, *numfun, lower, upper, *maxvls, velquad::one_point(functn, *n, *numfun), finest,
             varest, *neval);
}

void vkrobv_(const int* n, const int* numfun, const double* lower, const double* upper,
             const int* minvls, const int* maxvls, velquad::Integrand functn, const double* absreq,
             const double* relreq, const int* restar, double* finest, double* abserr, int* neval,
             int* inform, double* work) {
  vc::vkrobv(*n, *numfun, lower, upper, *minvls, *maxvls, velquad::one_point(functn, *n, *numfun),
             *absreq, *relreq, *restar, finest, abserr, *neval, *inform, work);
}

void vkrosm_(const int* n, const double* lower, const double* upper, const int* p, const double* vk,
             const int* numfun, velquad::Integrand functn, double* rulval, double* /*funval*/,
             double* shift, double* /*x*/) {
  // FUNVAL and X stay in the interface; points and values go through the block store.
  vc::vkrosm(*n, lower, upper, *p, vk, *numfun, velquad::one_point(functn, *n, *numfun), rulval,
             shift);
}

}  // extern "C"
