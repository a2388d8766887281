// The integral over the outside of a ball |x| >= radius by importance sampling of the radius
// from a multivariate Student t (n <= 20) or normal (n > 20) reference, with the tail
// probabilities and exact truncated radius samplers it needs.
#pragma once

#include "common/block.hpp"

namespace velquad::spherical {

// The degrees of freedom of the t reference, retained by the library.
int& tail_nu();

struct TailRequest {
  double radius;
  int nsampl;  // at least 3 samples are taken
  int accum;   // nonzero: merge with tlval/tlerr as passed in
  // numfun: the covariances of the estimates with the constant's (component 0), merged
  // with the ones passed in when accum is nonzero; nullptr keeps none.
  double* cov = nullptr;
};

// dirmat: n (n + 1) doubles; twork: n + 4 numfun doubles.
void tailnt(const TailRequest& req, const BlockIntegrand& f, double* tlval, double* tlerr,
            double& tailer, int& neval, double* dirmat, double* twork);

double fdtail(int n, int nu, double r);  // P(|T| > r), T n-variate Student t with nu df
double sttail(int nu, double t);         // P(t_nu > t)
double lctail(int n, double r);          // log P(|Z| > r), Z n-variate standard normal

// Radii with density proportional to r^(n-1) (1 + r^2/nu)^(-(nu+n)/2), resp.
// r^(n-1) exp(-r^2/2), on r >= radius: ratio of uniforms over the bounding rectangle of the
// whole density, keeping only the points that fall in the tail, which is exact; far out in
// the normal case an exact exponential rejection, where the rectangle would accept little.
double ctfdrn(int n, int nu, double radius);
double ctchrn(int n, double radius);

}  // namespace velquad::spherical
