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

void rnrtmx(int maxvls, const BlockIntegrand& f, double absreq, double relreq, int restar,
            double* finest, double* abserr, int& neval, int& inform, int lenwrk, double* work);

}  // namespace velquad::spherical
