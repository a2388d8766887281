// By-reference C entry points of the radially transformed cube methods.
#include "common/block.hpp"
#include "common/types.hpp"
#include "radialcube/crude.hpp"
#include "radialcube/lattice.hpp"
#include "radialcube/transform.hpp"

namespace vr = velquad::radialcube;

extern "C" {

void funtrn_(velquad::Integrand functn, const int* n, const double* z, const int* numfun,
             double* funval) {
  // A dimension the point cannot hold evaluates nothing.
  if (!vr::dimension_fits(*n)) return;
  double x[velquad::kMaxDim];
  vr::to_normal(*n, z, x);
  functn(n, x, numfun, funval);
}

double tchinv_(const int* n, const double* p) { return vr::tchinv(*n, *p); }

double tchnvc_(const double* chicon, const int* n, const double* p, const double* r) {
  return vr::tchnvc(*chicon, *n, *p, *r);
}

void vcrdsr_(const int* n, const int* numfun, const int* maxvls, velquad::Integrand functn,
             const double* absreq, const double* relreq, const int* restar, double* finest,
             double* abserr, int* neval, int* inform, double* work) {
  vr::vcrdsr(*n, *numfun, *maxvls, velquad::one_point(functn, *n, *numfun), *absreq, *relreq,
             *restar, finest, abserr, *neval, *inform, work);
}

void vcrdrs_(const int* n, const int* numfun, const int* maxvls, velquad::Integrand functn,
             double* finest, double* varest, int* neval, double* /*funvls*/,
             double* /*funvl2*/, double* /*z*/) {
  // The scratch arguments stay in the interface; points and values go through the block store.
  vr::vcrdrs(*n, *numfun, *maxvls, velquad::one_point(functn, *n, *numfun), finest, varest,
             *neval);
}

void vkrbvr_(const int* n, const int* numfun, const int* minvls, const int* maxvls,
             velquad::Integrand functn, const double* absreq, const double* relreq,
             const int* restar, double* finest, double* abserr, int* neval, int* inform,
             double* work) {
  vr::vkrbvr(*n, *numfun, *minvls, *maxvls, velquad::one_point(functn, *n, *numfun), *absreq,
             *relreq, *restar, finest, abserr, *neval, *inform, work);
}

void vkrsmr_(const int* n, const int* p, const double* vk, const int* numfun,
             velquad::Integrand functn, double* rulval, double* /*funval*/, double* shift,
             double* /*z*/) {
  // FUNVAL and Z stay in the interface; points and values go through the block store.
  vr::vkrsmr(*n, *p, vk, *numfun, velquad::one_point(functn, *n, *numfun), rulval, shift);
}

}  // extern "C"
