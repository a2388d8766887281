// By-reference C entry points of the spherical-radial methods and their rules.
#include "common/host_services.hpp"
#include "common/types.hpp"
#include "spherical/mixed.hpp"
#include "spherical/shell.hpp"
#include "spherical/sphere.hpp"
#include "spherical/stochastic.hpp"
#include "spherical/tail.hpp"
#include "velquad.h"

namespace vs = velquad::spherical;
using velquad::Integrand;
using velquad::one_point;

namespace {
// random_simplex takes its normal generator as an argument, so ransmp_ and rnsimp_ share one
// construction and differ only in the random stream they consume.
double norran() { return norran_(); }
double rnrnor() { return rnrnor_(); }
}  // namespace

extern "C" {

// Scales in place: with n = 3 and radius = 2 each value is multiplied by 4, and with n = 1 nothing
// changes.
void rscale_(const int* n, const double* radius, const int* numfun, double* values) {
  vs::rscale(*n, *radius, *numfun, values);
}

// Fills dirmat, n by n + 1 stored by columns, with the vertices of a randomly rotated simplex.
// zwork holds n doubles. A call draws n(n+1)/2 - 1 normals, 5 for n = 3, and none for n = 1, where
// the vertices are +1 and -1.
void ransmp_(const int* n, double* dirmat, double* zwork) {
  vs::random_simplex(*n, dirmat, zwork, norran);
}

void krnrdr_(const double* rlo, const double* rhi, const int* radord, const int* n,
             const double* direct, const int* numfun, Integrand functn, double* radval,
             double* direrr, double* radwrk) {
  // n and numfun travel inside the integrand that one_point builds. radord picks a table row
  // unchecked, so it must be 1 to 7; order 3 evaluates 7 points.
  vs::krnrdr({*rlo, *rhi, *radord}, direct, one_point(functn, *n, *numfun), radval, *direrr,
             radwrk);
}

void rnsprl_(const double* rlo, const double* rhi, const int* radord, const int* ideg,
             const int* n, const int* numfun, Integrand functn, double* direrr, double* dirmat,
             double* direct, double* radval, double* sphsum, double* radwrk) {
  // The work areas fill ShellWork by position and all are double*, so a swapped pair would still
  // compile. sphsum comes back without the surface area factor, which rnspmx applies.
  vs::rnsprl({*rlo, *rhi, *radord}, *ideg, one_point(functn, *n, *numfun), *direrr,
             {dirmat, direct, radval, sphsum, radwrk});
}

void rnspmx_(const double* rlo, const double* rhi, const int* radord, const int* ideg,
             const int* nsampl, const int* n, const int* numfun, Integrand functn,
             const int* accum, double* shlval, double* shlerr, double* raderr, double* spherr,
             double* dirmat, double* direct, double* radval, double* sphsum, double* radwrk) {
  // With accum nonzero, shlval and shlerr are inputs too, saved in radwrk behind its first 2
  // numfun + n doubles, hence its length n + 4 numfun. For n = 1 the rule is deterministic and
  // ignores ideg, nsampl and accum.
  vs::rnspmx({{*rlo, *rhi, *radord}, *ideg, *nsampl, *accum}, one_point(functn, *n, *numfun),
             shlval, shlerr, *raderr, *spherr, {dirmat, direct, radval, sphsum, radwrk});
}

void tailnt_(const double* radius, const int* n, const int* numfun, Integrand functn,
             const int* nsampl, const int* accum, double* tlval, double* tlerr, double* tailer,
             int* neval, double* dirmat, double* twork) {
  vs::tailnt({*radius, *nsampl, *accum}, one_point(functn, *n, *numfun), tlval, tlerr, *tailer,
             *neval, dirmat, twork);
}

double fdtail_(const int* n, const int* nu, const double* radius) {
  return vs::fdtail(*n, *nu, *radius);
}
double sttail_(const int* nu, const double* t) { return vs::sttail(*nu, *t); }
double lctail_(const int* n, const double* radius) { return vs::lctail(*n, *radius); }
double ctfdrn_(const int* n, const int* nu, const double* radius) {
  return vs::ctfdrn(*n, *nu, *radius);
}
double ctchrn_(const int* n, const double* radius) { return vs::ctchrn(*n, *radius); }

// A call continues the stored intervals only if restar and numint are both nonzero. Otherwise it
// writes intervals 1 (tail) and 2 (shell) before any check of limit or maxvls, so limit must be at
// least 2. For n = 5 the tail then starts at radius 6. work needs n(n+3) + 6 numfun doubles.
void adonrs_(const int* n, const int* numfun, Integrand functn, const int* maxvls,
             const double* absreq, const double* relreq, const int* key, const int* radord,
             const int* nsampl, const int* restar, double* finest, double* abserr, int* neval,
             int* inform, double* work, int* numint, const int* limit, double* intval,
             double* interr, double* rlower, double* rupper, double* degidx, double* raderr,
             double* spherr) {
  vs::adonrs({*maxvls, *absreq, *relreq, *key, *radord, *nsampl, *restar},
             one_point(functn, *n, *numfun), finest, abserr, *neval, *inform, work, *numint,
             {*limit, intval, interr, rlower, rupper, degidx, raderr, spherr});
}

// lenwrk fixes how many intervals fit: for n = 5 and numfun = 1, 46 doubles are scratch and each
// interval takes 7. A restart must repeat n, numfun and that capacity, or the retained partition
// is dropped.
void rnrtmx_(const int* n, const int* numfun, const int* maxvls, Integrand functn,
             const double* absreq, const double* relreq, const int* restar, double* finest,
             double* abserr, int* neval, int* inform, const int* lenwrk, double* work) {
  vs::rnrtmx(*maxvls, one_point(functn, *n, *numfun), *absreq, *relreq, *restar, finest,
             abserr, *neval, *inform, *lenwrk, work);
}

void rnsimp_(const int* n, double* dirmat, double* zwork) {
  vs::random_simplex(*n, dirmat, zwork, rnrnor);
}

// dirmat is input here, not drawn afresh as in rnsprl_.
void rnsrul_(const int* key, const int* n, const int* numfun, Integrand functn,
             const double* radius, const double* dirmat, double* point, double* /*funval*/,
             double* sphval) {
  // Points and values go through the block store; the value scratch stays in the interface.
  vs::rnsrul(*key, *radius, one_point(functn, *n, *numfun), dirmat, point, sphval);
}

void ranbas_(const int* n, const int* numfun, Integrand functn, const int* maxvls,
             const int* key, double* rndest, double* varest, int* neval, double* point,
             double* sphval, double* cenval, double* repval, double* funval, double* dirmat) {
  vs::ranbas(*maxvls, *key, one_point(functn, *n, *numfun), *neval,
             {rndest, varest, point, sphval, cenval, repval, funval, dirmat});
}

// Unlike rnrtmx_, the caller chooses key, and no length of work is passed on for checking.
void ranrth_(const int* n, const int* numfun, const int* maxvls, Integrand functn,
             const double* absreq, const double* relreq, const int* restar, const int* key,
             double* finest, double* abserr, int* neval, int* inform, double* work) {
  vs::ranrth(*maxvls, one_point(functn, *n, *numfun), *absreq, *relreq, *restar, *key, finest,
             abserr, *neval, *inform, work);
}

}  // extern "C"
