// The method dispatcher: prints the method's name, prepares the unit cube and lends every
// method the one shared work store.
#include "common/block.hpp"
#include "common/host_services.hpp"
#include "cube/adaptive.hpp"
#include "cube/crude.hpp"
#include "cube/lattice.hpp"
#include "driver/driver.hpp"
#include "driver/integrand.hpp"
#include "hermite/product.hpp"
#include "hermite/symmetric.hpp"
#include "radialcube/adaptive.hpp"
#include "radialcube/crude.hpp"
#include "radialcube/lattice.hpp"
#include "spherical/mixed.hpp"
#include "spherical/stochastic.hpp"
#include "velquad.h"

namespace velquad::driver {
namespace {

// IntegrationWork: one static block for the life of the library, so no method allocates.
constexpr int kLenWrk = VELQUAD_WORK_LENGTH;
struct IntegrationWork {
  double work[kLenWrk];
  double lower[kMaxDim];
  double upper[kMaxDim];
};
IntegrationWork store;
static_assert(kLenWrk == hermite::kWorkLength, "hrmsym_ assumes the store's length");

struct MethodName {
  int code;
  const char* name;
  int nchar;
};

// The methods and their printed names; any other code takes the not-implemented path.
constexpr MethodName kMethods[] = {
    {0, "Monte Carlo Integration", 23},
    {1, "Lattice Rule Integration", 24},
    {10, "Subregion Adaptive Integration", 30},
    {20, "Mixed Spherical-Radial Integration", 34},
    {30, "Gauss-Hermite Integration", 25},
    {31, "Modified Gauss-Hermite Integration", 34},
    {32, "Stochastic Radial-Spherical Integ.", 34},
    {33, "Adaptive Radial-Spherical Integr.", 33},
    {34, "Monte Carlo Radial-Spherical Int.", 33},
    {35, "Lattice Rule  Radial-Spherical Int.", 35},
};
constexpr MethodName kUnknown{-1, "Not implemented method selected", 31};

const MethodName& method_name(int code) {
  for (const auto& m : kMethods)
    if (m.code == code) return m;
  return kUnknown;
}

}  // namespace

bool method_available(int method) { return &method_name(method) != &kUnknown; }

void integrate(int pru, int method, int n, int numfun, int maxvls, Integrand functn,
               double relreq, int restar, double* finest, double* abserr, int& neval,
               int& inform) {
  const MethodName& entry = method_name(method);
  if (pru > 0) host::print_label(entry.name, entry.nchar);
  if (maxvls < 1) {
    neval = 0;
    return;
  }
  if (restar == 0 && method <= 19) {
    for (int i = 0; i < n; ++i) {
      store.lower[i] = 0;
      store.upper[i] = 1;
    }
  }
  const double absreq = 0.0;
  const int minvls = 0;
  // The library's own integrand is evaluated a block at a time; any other routine a direct
  // caller hands in keeps its one-point interface.
  const BlockIntegrand f =
      functn == postsb_ ? posterior_block(n, numfun) : one_point(functn, n, numfun);
  switch (method) {
    case 0:
      cube::vcrude(n, numfun, store.lower, store.upper, maxvls, f, absreq, relreq, restar,
                   finest, abserr, neval, inform, store.work);
      break;
    case 1:
      cube::vkrobv(n, numfun, store.lower, store.upper, minvls, maxvls, f, absreq, relreq,
                   restar, finest, abserr, neval, inform, store.work);
      break;
    case 30:
    case 31: {
      const hermite::Controls controls{0, maxvls, absreq, relreq, restar};
      hermite::Outcome outcome{neval, inform};
      if (method == 30)
        hermite::hermit(n, numfun, controls, f, finest, abserr, outcome, store.work);
      else
        hermite::hrmsym(n, numfun, controls, f, finest, abserr, outcome,
                        hermite::WorkStore{store.work, kLenWrk});
      neval = outcome.neval;
      inform = outcome.inform;
      break;
    }
    case 20:
      spherical::rnrtmx(maxvls, f, absreq, relreq, restar, finest, abserr, neval, inform,
                        kLenWrk, store.work);
      // The method's "accuracy not reached within its store" still has usable results.
      if (inform == 2) inform = 1;
      break;
    case 32:
      spherical::ranrth(maxvls, f, absreq, relreq, restar, 2, finest, abserr, neval, inform,
                        store.work);
      break;
    case 10: {
      const cube::AdaptiveControls c{n,      numfun, store.lower, store.upper, 0,       maxvls,
                                     absreq, relreq, 2,           kLenWrk,     restar};
      cube::adbays(c, f, finest, abserr, neval, inform, store.work);
      break;
    }
    case 33: {
      // No box: the method integrates over the unit cube it sets itself.
      const cube::AdaptiveControls c{n,      numfun, nullptr, nullptr, minvls, maxvls,
                                     absreq, relreq, 0,       kLenWrk, restar};
      radialcube::adptrs(c, f, finest, abserr, neval, inform, store.work);
      break;
    }
    case 34:
      radialcube::vcrdsr(n, numfun, maxvls, f, absreq, relreq, restar, finest, abserr, neval,
                         inform, store.work);
      break;
    case 35:
      radialcube::vkrbvr(n, numfun, minvls, maxvls, f, absreq, relreq, restar, finest, abserr,
                         neval, inform, store.work);
      break;
    default:
      neval = 0;
      finest[0] = 0;
      abserr[0] = 1;
      break;
  }
}

}  // namespace velquad::driver

extern "C" void intgrt_(const int* pru, const int* method, const int* n, const int* numfun,
                        const int* maxvls, velquad::Integrand functn, const double* relreq,
                        const int* restar, double* finest, double* abserr, int* neval,
                        int* inform) {
  velquad::driver::integrate(*pru, *method, *n, *numfun, *maxvls, functn, *relreq, *restar,
                             finest, abserr, *neval, *inform);
}
