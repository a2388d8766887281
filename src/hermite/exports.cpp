// By-reference C entry points of the Gauss-Hermite methods.
#include <climits>

#include "common/block.hpp"
#include "common/types.hpp"
#include "hermite/product.hpp"
#include "hermite/symmetric.hpp"
#include "velquad.h"

namespace vh = velquad::hermite;

namespace {
// hard_budget is not set here and keeps its default of false, so through these entries a symmetric
// level once begun is completed even if it passes maxvls.
vh::Controls controls_of(const int* minvls, const int* maxvls, const double* absreq,
                         const double* relreq, const int* restar) {
  return vh::Controls{*minvls, *maxvls, *absreq, *relreq, *restar};
}
}  // namespace

extern "C" {

void hermit_(const int* n, const int* numfun, const int* minvls, const int* maxvls,
             velquad::Integrand functn, const double* absreq, const double* relreq,
             const int* restar, double* finest, double* abserr, int* neval, int* inform,
             double* work) {
  // The caller's inform is read first because hermit can return without setting it: with maxvls 0
  // the one-point first rule does not fit, and the incoming value comes back.
  vh::Outcome outcome{*neval, *inform};
  vh::hermit(*n, *numfun, controls_of(minvls, maxvls, absreq, relreq, restar),
             velquad::one_point(functn, *n, *numfun), finest, abserr, outcome, work);
  *neval = outcome.neval;
  *inform = outcome.inform;
}

// FUNVAL and X stay in the interface; points and values go through the block store.
void mltrul_(const int* n, const int* numfun, velquad::Integrand functn, const int* order,
             const double* nodes, const double* wghts, double* finest, double* /*funval*/,
             double* /*x*/, double* ind) {
  vh::mltrul(*n, *numfun, velquad::one_point(functn, *n, *numfun), *order, nodes, wghts, finest,
             ind);
}

void hrmsym_(const int* n, const int* numfun, const int* minvls, const int* maxvls,
             velquad::Integrand functn, const double* absreq, const double* relreq,
             const int* restar, double* finest, double* abserr, int* neval, int* inform,
             double* work) {
  vh::Outcome outcome{*neval, *inform};
  // The length is assumed, not passed in: work must hold kWorkLength doubles, the bound against
  // which hrmsym checks a level's partitions.
  vh::hrmsym(*n, *numfun, controls_of(minvls, maxvls, absreq, relreq, restar),
             velquad::one_point(functn, *n, *numfun), finest, abserr, outcome,
             vh::WorkStore{work, vh::kWorkLength});
  *neval = outcome.neval;
  *inform = outcome.inform;
}

// Start with lastlv at -1, which zeroes finest. To add later levels, keep lastlv, finest and
// partition_store as the previous call left them.
void hrmtrl_(const int* n, const int* numfun, velquad::Integrand functn, int* lastlv,
             const int* level, double* finest, int* newpts, double* /*funval*/,
             double* partition_store, int* nparts) {
  vh::LevelRun run{};
  vh::hrmtrl(*n, *numfun, velquad::one_point(functn, *n, *numfun), *lastlv, *level, finest,
             partition_store, run);
  *newpts = run.newpts < INT_MAX ? static_cast<int>(run.newpts) : INT_MAX;
  *nparts = run.nparts;
}

// partsm must be the sum of part; acc and kvec are scratch of n entries each.
double weight_(const int* n, double* acc, const int* part, int* kvec, const int* partsm,
               const int* m) {
  return vh::weight(*n, acc, part, kvec, *partsm, *m);
}

// symsum needs numfun + 1 entries, the last receiving the point count. part is permuted in place
// and ends in nonincreasing order.
void fulsmh_(const int* n, int* part, const int* numfun, velquad::Integrand functn, double* symsum,
             double* x, double* /*funval*/) {
  vh::fulsmh(*n, part, *numfun, velquad::one_point(functn, *n, *numfun), symsum, x);
}

// partno 0 starts the sequence; afterwards pass all three back unchanged. For n = 2 it runs (0,0),
// (1,0), (2,0), (1,1), (3,0), with partsm the current sum.
void nxpart_(int* partno, const int* n, int* part, int* partsm) {
  vh::nxpart(*partno, *n, part, *partsm);
}

}  // extern "C"
