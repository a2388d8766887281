// By-reference C entry points of the subregion-adaptive method and its pieces.
#include "common/types.hpp"
#include "cube/adaptive.hpp"
#include "cube/heap.hpp"
#include "velquad.h"

namespace vc = velquad::cube;

extern "C" {

void adbays_(const int* n, const int* numfun, const double* lower, const double* upper,
             const int* minvls, const int* maxvls, velquad::Integrand functn,
             const double* absreq, const double* relreq, const int* key, const int* lenwrk,
             const int* restar, double* finest, double* abserr, int* neval, int* inform,
             double* work) {
  // The braces fill the struct by position, so this order must follow the declaration of
  // AdaptiveControls. Swapping neighbours of one type, such as minvls and maxvls, would still
  // compile.
  const vc::AdaptiveControls c{*n,      *numfun, lower,   upper,   *minvls, *maxvls,
                               *absreq, *relreq, *key,    *lenwrk, *restar};
  vc::adbays(c, velquad::one_point(functn, *n, *numfun), finest, abserr, *neval, *inform, work);
}

// The three limits are copied out whatever IFAIL says, so a caller tests IFAIL before using them.
// SBRGNS is only read.
void baschc_(const int* maxdim, const int* n, const int* numfun, const double* lower,
             const double* upper, const int* minpts, const int* maxpts, const double* absreq,
             const double* relreq, const int* key, const int* lenwrk, const int* restar,
             int* num, const int* sbrgns, int* maxsub, int* minsub, int* ifail) {
  const vc::CheckArgs a{*maxdim, *n,      *numfun, lower, upper,   *minpts,
                        *maxpts, *absreq, *relreq, *key,  *lenwrk, *restar};
  vc::PassLimits limits;
  *ifail = vc::check_pass(a, *sbrgns, limits);
  *num = limits.num;
  *maxsub = limits.maxsub;
  *minsub = limits.minsub;
}

// The rules exist for 2 <= N <= 20; another N returns IFAIL = 3 without evaluating.
void adbase_(const int* n, const int* numfun, const double* lower, const double* upper,
             const int* minsub, const int* maxsub, velquad::Integrand functn,
             const double* absreq, const double* relreq, const int* key, const int* restar,
             const int* num, double* finest, double* abserr, int* neval, int* sbrgns,
             int* ifail, double* rgnvls, double* rgners, double* centrs, double* hwidts,
             double* greate, double* pontrs, double* x, double* rulwrk) {
  // Eight pointers of one type are matched by position alone. The pass works directly in the
  // caller's arrays.
  const vc::PassArrays arrays{rgnvls, rgners, centrs, hwidts, greate, pontrs, x, rulwrk};
  // PassLimits takes num first, then minsub and maxsub, unlike the argument list above, where NUM
  // follows RESTAR.
  vc::caller_pass(vc::kBoxVariant, lower, upper, vc::PassLimits{*num, *minsub, *maxsub},
                  vc::Request{*absreq, *relreq}, *key, *restar,
                  velquad::one_point(functn, *n, *numfun), arrays, *sbrgns, finest, abserr,
                  *neval, *ifail);
}

// POINTR counts from 1, and for a new subregion NSUB must already include it, since it rises from
// position NSUB and overwrites what that slot held. With priorities 1, 5, 3 and PONTRS = 1, 2, 3,
// placing subregion 1 sinks it below subregion 2 and leaves 2, 1, 3.
void trestr_(const int* pointr, const int* nsub, double* pontrs, const double* greate) {
  vc::heap_place(*pointr, *nsub, pontrs, greate);
}

// The axis comes back counted from 0 and is returned counted from 1, so axis 0 gives DIVAXN = 1.
void sdffer_(const int* n, const double* center, const double* hwidth, const int* numfun,
             velquad::Integrand functn, double* /*x*/, double* funvls, int* divaxn) {
  *divaxn = 1 + vc::division_axis(vc::AxisTest::kFourthDifference, center, hwidth,
                                  velquad::one_point(functn, *n, *numfun), funvls);
}

}  // extern "C"
