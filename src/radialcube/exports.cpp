// By-reference C entry points of the radially transformed cube methods.
#include "common/block.hpp"
#include "common/types.hpp"
#include "cube/adaptive.hpp"
#include "cube/basic_rules.hpp"
#include "radialcube/adaptive.hpp"
#include "radialcube/crude.hpp"
#include "radialcube/lattice.hpp"
#include "radialcube/transform.hpp"
#include "velquad.h"

namespace vc = velquad::cube;
namespace vr = velquad::radialcube;

extern "C" {

void funtrn_(velquad::Integrand functn, const int* n, const double* z, const int* numfun,
             double* funval) {
  // A dimension the point cannot hold evaluates nothing.
  if (!vr::dimension_fits(*n)) return;
  // Sized for the largest dimension, so the check above has to come before to_normal writes its n
  // coordinates.
  double x[velquad::kMaxDim];
  // For n >= 2 the last coordinate sets the radius and the others the direction. With n = 2 and z
  // = (0.25, exp(-2)) the radius is sqrt(-2 * -2) = 2 and the angle a quarter turn, so x is (0, 2)
  // up to rounding.
  vr::to_normal(*n, z, x);
  functn(n, x, numfun, funval);
}

// Goes through the retained radius memory: repeating the last n and p returns the stored radius
// without a new computation.
double tchinv_(const int* n, const double* p) { return vr::tchinv(*n, *p); }

// Takes a single step with the caller's chicon in a memory of its own, so the radius that tchinv_
// retains is untouched. r must be positive, because the step divides by it.
double tchnvc_(const double* chicon, const int* n, const double* p, const double* r) {
  return vr::tchnvc(*chicon, *n, *p, *r);
}

void vcrdsr_(const int* n, const int* numfun, const int* maxvls, velquad::Integrand functn,
             const double* absreq, const double* relreq, const int* restar, double* finest,
             double* abserr, int* neval, int* inform, double* work) {
  // one_point's result is a temporary that radial only points to; it lives until this full
  // expression ends, which covers the whole call.
  vr::vcrdsr(*n, *numfun, *maxvls, velquad::one_point(functn, *n, *numfun), *absreq, *relreq,
             *restar, finest, abserr, *neval, *inform, work);
}

// There is no status argument: a refused dimension shows as neval = 0 with zero estimates and
// variances.
void vcrdrs_(const int* n, const int* numfun, const int* maxvls, velquad::Integrand functn,
             double* finest, double* varest, int* neval, double* /*funvls*/,
             double* /*funvl2*/, double* /*z*/) {
  // The scratch arguments stay in the interface; points and values go through the block store.
  vr::vcrdrs(*n, *numfun, *maxvls, velquad::one_point(functn, *n, *numfun), finest, varest,
             *neval);
}

// A continuation (restar not 0) relies on the radial methods' own lattice index and shift count,
// so a plain cube lattice run in between does not disturb it.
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

void adptrs_(const int* n, const int* numfun, const int* minvls, const int* maxvls,
             velquad::Integrand functn, const double* absreq, const double* relreq,
             const int* key, const int* lenwrk, const int* restar, double* finest,
             double* abserr, int* neval, int* inform, double* work) {
  // The limits are null because vr::adptrs replaces both with the unit cube before the adaptive
  // method sees them. The values go in by position, so their order must follow AdaptiveControls.
  const vc::AdaptiveControls c{*n,      *numfun, nullptr, nullptr, *minvls, *maxvls,
                               *absreq, *relreq, *key,    *lenwrk, *restar};
  vr::adptrs(c, velquad::one_point(functn, *n, *numfun), finest, abserr, *neval, *inform, work);
}

// The method's entry takes its arguments in another order and forwards them.
void adbysr_(const int* n, const int* numfun, const int* minvls, const int* maxvls,
             velquad::Integrand functn, const double* absreq, const double* relreq,
             const int* restar, const int* key, double* finest, double* abserr, int* neval,
             int* inform, const int* lenwrk, double* work) {
  // restar and key swap places and lenwrk moves ahead of finest; all three are const int pointers,
  // so a wrong order here would still compile.
  adptrs_(n, numfun, minvls, maxvls, functn, absreq, relreq, key, lenwrk, restar, finest,
          abserr, neval, inform, work);
}

// The rules exist for 2 <= N <= 20; another N returns IFAIL = 3 without evaluating.
void adbasr_(const int* n, const int* numfun, const double* lower, const double* upper,
             const int* minsub, const int* maxsub, velquad::Integrand functn,
             const double* absreq, const double* relreq, const int* key, const int* restar,
             const int* num, double* finest, double* abserr, int* neval, int* sbrgns,
             int* ifail, double* rgnvls, double* rgners, double* centrs, double* hwidts,
             double* greate, double* pontrs, double* x, double* rulwrk) {
  const vc::PassArrays arrays{rgnvls, rgners, centrs, hwidts, greate, pontrs, x, rulwrk};
  const velquad::BlockIntegrand inner = velquad::one_point(functn, *n, *numfun);
  // The box is the caller's here, where adptrs_ puts in the unit cube, and its points are what the
  // transformation takes as z, so it has to lie within [0,1]^n. PassLimits takes num first, ahead
  // of minsub and maxsub.
  vc::caller_pass(vr::kRadialVariant, lower, upper, vc::PassLimits{*num, *minsub, *maxsub},
                  vc::Request{*absreq, *relreq}, *key, *restar, vr::radial(inner), arrays,
                  *sbrgns, finest, abserr, *neval, *ifail);
}

// Outside 1 <= N <= 20 the transformation has no point: nothing is evaluated and the outputs
// are left alone.
void sdffrs_(const int* n, const double* center, const double* hwidth, const int* numfun,
             velquad::Integrand functn, double* /*x*/, double* funvls, int* divaxn) {
  // The block buffer behind radial has room for kMaxDim coordinates per point, so a larger n must
  // not reach it.
  if (!vr::dimension_fits(*n)) return;
  // Named because radial keeps its address. The axis that comes back is raised by one for the
  // caller: 0 becomes axis 1.
  const velquad::BlockIntegrand inner = velquad::one_point(functn, *n, *numfun);
  *divaxn = 1 + vc::division_axis(vc::AxisTest::kEighthDifference, center, hwidth,
                                  vr::radial(inner), funvls);
}

void bsrlsr_(const int* n, const double* center, const double* hwidth, const int* wtleng,
             const double* g, const double* w, const int* numfun, velquad::Integrand functn,
             double* /*x*/, double* rulwrk, double* basval, double* rgnerr, double* greate) {
  if (!vr::dimension_fits(*n)) return;
  const vc::RuleView rule{*n, *wtleng, g, w};
  const velquad::BlockIntegrand inner = velquad::one_point(functn, *n, *numfun);
  // The region is given in cube coordinates: center 0.5 with hwidth 0.5 on an axis spans all of
  // [0,1].
  vc::apply_rule(rule, center, hwidth, vr::radial(inner), rulwrk, basval, rgnerr, *greate);
}

void flsmsr_(const int* n, const double* center, const double* hwidth, double* /*x*/,
             double* gen, const int* numfun, velquad::Integrand functn, double* fulsms,
             double* /*funvls*/) {
  // The points go through the block store; gen is read, never changed.
  if (!vr::dimension_fits(*n)) return;
  const velquad::BlockIntegrand inner = velquad::one_point(functn, *n, *numfun);
  vc::orbit_sum(*n, center, hwidth, gen, vr::radial(inner), fulsms);
}

}  // extern "C"
