// By-reference C entry points of the one-dimensional Gauss-Kronrod integrators.
#include "common/types.hpp"
#include "cube/kronrod.hpp"
#include "velquad.h"

namespace vc = velquad::cube;

extern "C" {

void krnrdv_(const double* center, const double* hwidth, const int* numfun,
             velquad::Integrand functn, double* basval, double* rgnerr, double* greate,
             double* funvls) {
  vc::kronrod_interval(*center, *hwidth, velquad::one_point(functn, 1, *numfun), basval,
                       rgnerr, *greate, funvls);
}

// SBRGNS is not reset by the pass, even for RESTAR = 0, so the caller sets it to 1 before a fresh
// start. On a restart FINEST and ABSERR must still hold the earlier results, because they are
// tested before any new bisection.
void adonev_(const int* numfun, const double* lower, const double* upper, const int* minsub,
             const int* maxsub, velquad::Integrand functn, const double* absreq,
             const double* relreq, const int* restar, double* finest, double* abserr,
             int* neval, int* sbrgns, int* inform, double* rgnvls, double* rgners,
             double* centrs, double* hwidts, double* greate, double* funvls) {
  // The null members are ones the one-dimensional pass does not touch; FUNVLS is its scratch of
  // NUMFUN doubles.
  const vc::Partition part{1,      *numfun, *maxsub, rgnvls,  rgners, centrs,
                           hwidts, greate,  nullptr, nullptr, funvls, nullptr};
  const vc::PassLimits limits{15, *minsub, *maxsub};
  // With no evaluation limit, MAXSUB bounds the work: a fresh start with MAXSUB = 4 makes at most
  // 15 + 3 * 30 = 105 evaluations.
  vc::EvaluationCount count{vc::kNoEvaluationLimit};
  vc::kronrod_pass(*lower, *upper, limits, vc::Request{*absreq, *relreq}, *restar,
                   velquad::one_point(functn, 1, *numfun), part, *sbrgns, finest, abserr,
                   *neval, *inform, count);
}

// LEFT is the left end, not the centre: LEFT = 0 with HWIDTH = 0.5 covers [0, 1].
double kronrd_(const double* left, const double* hwidth, vc::ScalarFunction func, double* err) {
  return vc::kronrod_scalar(*left, *hwidth, func, *err);
}

// Reaching all 500 intervals shows only in NEVAL, as 15 + 499 * 30 = 14985.
double adone_(const double* lower, const double* upper, vc::ScalarFunction func,
              const double* reltol, int* neval) {
  return vc::adaptive_scalar(*lower, *upper, func, *reltol, *neval);
}

}  // extern "C"
