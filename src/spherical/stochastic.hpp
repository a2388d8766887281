// Stochastic radial-spherical integration: replications of a randomised radial rule (random
// radii from gamma and beta laws) times a spherical rule on a randomly turned simplex, for
// E f(Z) under the standard normal distribution.
#pragma once

#include "common/block.hpp"

namespace velquad::spherical {

// The work areas of ranbas, each numfun doubles unless noted.
struct StochasticWork {
  double *rndest, *varest;
  double* point;  // n
  double *sphval, *cenval, *repval, *funval;
  double* dirmat;  // n (n + 1)
};

// Points of one replication for a key (see ranbas), the origin not counted.
int replication_points(int n, int key);

// The smallest budget ranbas can use for a key: its fewest replications and the centre.
long long stochastic_smallest_budget(int n, int key);

void ranbas(int maxvls, int key, const BlockIntegrand& f, int& neval, const StochasticWork& w);

// One spherical rule of the key at a radius: sphval = its weighted sum of f; direction is
// scratch of n doubles.
void rnsrul(int key, double radius, const BlockIntegrand& f, const double* dirmat,
            double* direction, double* sphval);

void ranrth(int maxvls, const BlockIntegrand& f, double absreq, double relreq, int restar,
            int key, double* finest, double* abserr, int& neval, int& inform, double* work);

}  // namespace velquad::spherical
