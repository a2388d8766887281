// Mixed spherical-radial integration over R^n: Kronrod shells and a sampled tail, refined
// adaptively in the radius and in the spherical degree.
#pragma once

#include "common/block.hpp"

namespace velquad::spherical {

struct AdaptiveControls {
  int maxvls;
  double absreq, relreq;
  int key;     // smallest spherical degree index
  int radord;  // radial order m
  int nsampl;  // repetitions of a rule application, and tail samples
  int restar;
};

// The interval store: numfun x limit estimates and errors column by column, and per interval
// its radii, degree index, radial and spherical errors. Interval 1 is the tail.
struct Partition {
  int limit;
  double *intval, *interr, *rlower, *rupper, *degidx, *raderr, *spherr;
};

// work: the rules' scratch at its start (see rnrtmx). numint is in/out.
void adonrs(const AdaptiveControls& c, const BlockIntegrand& f, double* finest, double* abserr,
            int& neval, int& inform, double* work, int& numint, const Partition& p);

// The smallest budget a new integration can use: three samples of the single tail.
long long mixed_smallest_budget(int n);

// What a continuation of the retained integration needs: the smallest budget for its next
// refinement (budget -1 when none can help: store_full, or no room at all).
struct MixedNextStep {
  long long budget;
  bool store_full;
};
MixedNextStep mixed_next_step(int n, int numfun, int lenwrk, double* work);

void rnrtmx(int maxvls, const BlockIntegrand& f, double absreq, double relreq, int restar,
            double* finest, double* abserr, int& neval, int& inform, int lenwrk, double* work);

}  // namespace velquad::spherical
