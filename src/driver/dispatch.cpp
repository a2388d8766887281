// The method dispatcher: prints the method's name, prepares the unit cube and lends every
// method the one shared work store.
#include <array>

#include "common/block.hpp"
#include "common/host_services.hpp"
#include "cube/crude.hpp"
#include "driver/driver.hpp"

namespace velquad::driver {
namespace {

// IntegrationWork: one static block for the life of the library, so no method allocates.
constexpr int kLenWrk = 2000000;
struct IntegrationWork {
  double work[kLenWrk];
  double lower[kMaxDim];
  double upper[kMaxDim];
};
IntegrationWork store;

struct MethodName {
  int code;
  const char* name;
  int nchar;
};

// Methods built so far; any other code takes the not-implemented path.
constexpr std::array<MethodName, 1> kMethods{{
    {0, "Monte Carlo Integration", 23},
}};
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
  const BlockIntegrand f = one_point(functn, n, numfun);
  switch (method) {
    case 0:
      cube::vcrude(n, numfun, store.lower, store.upper, maxvls, f, absreq, relreq, restar,
                   finest, abserr, neval, inform, store.work);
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
