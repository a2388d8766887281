// Spherical-radial rules on one shell rlo <= |x| <= rhi: the radial Gauss-Kronrod rule, one
// randomised spherical rule over it, and its repetitions with their spread.
#pragma once

#include "common/block.hpp"

namespace velquad::spherical {

// values(1..numfun) *= |radius|^(n-1), in logarithms where the power alone would overflow or
// underflow; zeros stay zero, and r^0 is 1.
void rscale(int n, double radius, int numfun, double* values);

struct Shell {
  double rlo, rhi;
  int order;  // radial order m, 1..7
};

// Caller's work areas of the shell rules.
struct ShellWork {
  double* dirmat;  // n (n + 1)
  double* direct;  // n
  double* radval;  // numfun
  double* sphsum;  // numfun
  double* radwrk;  // n + 4 numfun
};

// The radial rule along the unit vector direct: radval, per-component errors in
// radwrk(1..numfun), their maximum in direrr.
void krnrdr(const Shell& shell, const double* direct, const BlockIntegrand& f, double* radval,
            double& direrr, double* radwrk);

// One spherical rule of degree index ideg with fresh random directions: sphsum and the mean
// radial error of its directions.
void rnsprl(const Shell& shell, int ideg, const BlockIntegrand& f, double& direrr,
            const ShellWork& w);

struct ShellRequest {
  Shell shell;
  int ideg;
  int nsampl;
  int accum;  // nonzero: merge with shlval/shlerr as passed in
};

void rnspmx(const ShellRequest& req, const BlockIntegrand& f, double* shlval, double* shlerr,
            double& raderr, double& spherr, const ShellWork& w);

}  // namespace velquad::spherical
