// The method dispatcher: prints the method's name, prepares the unit cube and lends every
// method the one shared work store.
#include "common/block.hpp"
#include "common/host_services.hpp"
#include "common/status.hpp"
#include "cube/adaptive.hpp"
#include "cube/crude.hpp"
#include "cube/lattice.hpp"
#include "driver/driver.hpp"
#include "driver/integrand.hpp"
#include "hermite/product.hpp"
#include "hermite/symmetric.hpp"
#include "hermite/table.hpp"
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
  // Continuations resume from what the previous call left here: budget_need hands this array to
  // next_level and mixed_next_step before the method runs, so nothing may overwrite it in between.
  double work[kLenWrk];
  // The unit-cube bounds for codes up to 19, written by integrate for a new integration only; a
  // continuation reads the values already here.
  double lower[kMaxDim];
  double upper[kMaxDim];
};
IntegrationWork store;
// The two lengths are separate constants, so changing one without the other stops the build here.
static_assert(kLenWrk == hermite::kWorkLength, "hrmsym_ assumes the store's length");

// nchar counts the characters of name without its terminator and goes to print_label beside it, so
// the two must change together: "Monte Carlo Integration" is 5 + 1 + 5 + 1 + 11 = 23.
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
// A sentinel recognised by its address, not by its code.
constexpr MethodName kUnknown{-1, "Not implemented method selected", 31};

// Returns a reference to the table entry itself. The loop variable must stay a reference too,
// since method_available compares addresses and a copy would dangle.
const MethodName& method_name(int code) {
  for (const auto& m : kMethods)
    if (m.code == code) return m;
  return kUnknown;
}

// Each key serves both the budget arithmetic and the run itself. If the two used different keys,
// the check would price a different rule from the one applied.
constexpr int kAdaptiveKey = 2;        // the key the dispatcher gives the adaptive method
constexpr int kRadialAdaptiveKey = 0;  // and its radial twin
constexpr int kStochasticKey = 2;

// Overwritten by every integrate call; last_ending returns a reference to it, so a caller that
// needs an older ending must copy it first.
CallEnding ending_record;

// The adaptive methods' state, variant and key by code (10 or 33).
struct AdaptiveMethod {
  cube::AdaptiveState& state;
  const cube::AdaptiveVariant& variant;
  int key;
};
AdaptiveMethod adaptive_method(int method) {
  if (method == 10) return {cube::box_adaptive_state(), cube::kBoxVariant, kAdaptiveKey};
  return {radialcube::radial_adaptive_state(), radialcube::kRadialVariant, kRadialAdaptiveKey};
}

// A requested continuation counts as one only if the retained state fits this n, numfun and store
// length; otherwise the budgets are computed as for a new integration.
bool adaptive_continues(const AdaptiveMethod& m, int n, int numfun, bool continuing) {
  return continuing && cube::resumable(m.state, n, numfun, kLenWrk);
}

// When even the budget the store can serve is below the smallest useful one, no larger maxvls
// would help, so the minimum is 0 and the limit names the store.
BudgetNeed adaptive_need(int method, int n, int numfun, bool continuing) {
  const AdaptiveMethod m = adaptive_method(method);
  const bool resumes = adaptive_continues(m, n, numfun, continuing);
  const long long minimum = cube::smallest_budget(m.variant, n, m.key, resumes);
  if (cube::store_budget(m.state, n, numfun, kLenWrk, m.key, resumes) < minimum)
    return {0, Ending::kWorkStore};
  return {minimum, Ending::kBudget};
}

BudgetNeed hermite_need(int method, int n, int numfun, bool continuing) {
  if (!continuing) return {1, Ending::kBudget};  // order 1 or level 0: the origin
  if (method == 30 || n <= 4) {
    const int order = hermite::next_product_order();
    if (order > hermite::kMaxOrder) return {0, Ending::kLargestRule};
    // The cost of a product rule is order^n, for example 3^4 = 81. The cap of 2^40 keeps large
    // powers from overflowing and still exceeds any int budget, so a capped cost is always
    // refused.
    constexpr long long kBeyondAnyBudget = 1LL << 40;
    return {hermite::capped_power(order, n, kBeyondAnyBudget), Ending::kBudget};
  }
  const hermite::NextLevel next =
      hermite::next_level(n, numfun, hermite::WorkStore{store.work, kLenWrk});
  // The last level is tested before the store, so when both limits apply the ending reported is
  // the largest rule.
  if (next.beyond_last_level) return {0, Ending::kLargestRule};
  if (next.beyond_store) return {0, Ending::kWorkStore};
  return {next.points, Ending::kBudget};
}

}  // namespace

// The fewest evaluations with which the next step of a method can run. A minimum of 0 means that
// no budget helps, and limit then says why. integrate asks before a hard-budget run, and ending_of
// asks again afterwards, as a continuation.
BudgetNeed budget_need(int method, int n, int numfun, bool continuing) {
  switch (method) {
    case 0:
    case 34:
      return {2, Ending::kBudget};  // one antithetic pair
    case 1:
      // The 0 is minvls and must equal the one run_method passes to vkrobv, or the check would
      // price another first lattice.
      return {cube::first_stage_points(cube::box_lattice_state(), 0, continuing),
              Ending::kBudget};
    case 35:
      return {cube::first_stage_points(radialcube::radial_lattice_state(), 0, continuing),
              Ending::kBudget};
    case 10:
    case 33:
      return adaptive_need(method, n, numfun, continuing);
    case 20: {
      if (!continuing) return {spherical::mixed_smallest_budget(n), Ending::kBudget};
      const spherical::MixedNextStep next =
          spherical::mixed_next_step(n, numfun, kLenWrk, store.work);
      if (next.budget < 0) return {0, Ending::kWorkStore};
      return {next.budget, Ending::kBudget};
    }
    case 30:
    case 31:
      return hermite_need(method, n, numfun, continuing);
    case 32:
      return {spherical::stochastic_smallest_budget(n, kStochasticKey), Ending::kBudget};
    default:
      return {1, Ending::kBudget};
  }
}

const CallEnding& last_ending() { return ending_record; }

bool method_available(int method) { return &method_name(method) != &kUnknown; }

namespace {

// Why a method that returned its status ended: met, failed, stopped by a limit that no
// budget can pass, by the work store the budget was cut to, or by the budget itself.
Ending ending_of(int method, int n, int numfun, int inform, bool budget_cut) {
  if (inform == status::kAccuracyReached) return Ending::kAccuracy;
  // run_method has already turned the mixed method's store-full status into kNotReached, so that
  // case goes on to the limits below.
  if (inform != status::kNotReached) return Ending::kFailed;
  // Asked after the run, so the answer reflects the state the method has just left behind.
  const BudgetNeed next = budget_need(method, n, numfun, true);
  if (next.minimum <= 0) return next.limit;
  return budget_cut ? Ending::kWorkStore : Ending::kBudget;
}

void run_method(int method, int n, int numfun, int maxvls, const BlockIntegrand& f,
                double relreq, int restar, double* finest, double* abserr, int& neval,
                int& inform, bool hard) {
  // With no absolute tolerance, accuracy is judged by relreq alone.
  const double absreq = 0.0;
  const int minvls = 0;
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
      const hermite::Controls controls{0, maxvls, absreq, relreq, restar, hard};
      // Seeded with the caller's values and copied back below, whichever of the two routines ran.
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
      if (inform == status::mixed::kStoreFull) inform = status::kNotReached;
      break;
    case 32:
      spherical::ranrth(maxvls, f, absreq, relreq, restar, kStochasticKey, finest, abserr,
                        neval, inform, store.work);
      break;
    case 10: {
      const cube::AdaptiveControls c{n,      numfun, store.lower,  store.upper, 0,      maxvls,
                                     absreq, relreq, kAdaptiveKey, kLenWrk,     restar, hard};
      cube::adbays(c, f, finest, abserr, neval, inform, store.work);
      break;
    }
    case 33: {
      // No box: the method integrates over the unit cube it sets itself.
      const cube::AdaptiveControls c{n,      numfun,         nullptr, nullptr, minvls, maxvls,
                                     absreq, relreq, kRadialAdaptiveKey, kLenWrk, restar,
                                     hard};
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
      // An unknown code evaluates nothing and leaves inform alone; raduzo sees neval below 1 and
      // returns before it forms any summaries.
      neval = 0;
      finest[0] = 0;
      abserr[0] = 1;
      break;
  }
}

}  // namespace

// The order matters: the record is reset first so that each early return leaves a defined ending,
// the budget is checked before anything is evaluated, and the ending is worked out only after the
// method has updated its state.
void integrate(int pru, int method, int n, int numfun, int maxvls, Integrand functn,
               double relreq, int restar, double* finest, double* abserr, int& neval,
               int& inform, BudgetRule rule) {
  const MethodName& entry = method_name(method);
  if (pru > 0) host::print_label(entry.name, entry.nchar);
  ending_record = CallEnding{Ending::kBudget, false, 0};
  // Only neval is set here; inform and the estimates keep the caller's values.
  if (maxvls < 1) {
    neval = 0;
    return;
  }
  // An unknown method skips the budget check, so that it reaches the default branch of run_method.
  const bool hard = rule == BudgetRule::kHard && method_available(method);
  int budget = maxvls;
  if (hard) {
    // Nothing is begun that the budget cannot finish.
    const BudgetNeed need = budget_need(method, n, numfun, restar != 0);
    // The comparison is made in long long, since a minimum can be far beyond the int range.
    if (need.minimum <= 0 || maxvls < need.minimum) {
      neval = 0;
      inform = status::kNotReached;
      ending_record.ending = need.minimum <= 0 ? need.limit : Ending::kBudget;
      return;
    }
    if (method == 10 || method == 33) {
      const AdaptiveMethod m = adaptive_method(method);
      // The adaptive methods may be given more budget than their store can use. With maxvls 100000
      // and 60000 served, the run gets 60000 and budget_cut is set, so an unmet tolerance is
      // reported as kWorkStore, not kBudget. The cast cannot overflow, because served is below an
      // int here.
      const long long served = cube::store_budget(
          m.state, n, numfun, kLenWrk, m.key, adaptive_continues(m, n, numfun, restar != 0));
      if (served < budget) {
        budget = static_cast<int>(served);
        ending_record.budget_cut = true;
      }
    }
  }
  // Set only once the call is going ahead, so a refused call leaves 0.
  ending_record.budget_used = budget;
  // n must not exceed kMaxDim, the length of both arrays.
  if (restar == 0 && method <= 19) {
    for (int i = 0; i < n; ++i) {
      store.lower[i] = 0;
      store.upper[i] = 1;
    }
  }
  // The library's own integrand is evaluated a block at a time; any other routine a direct
  // caller hands in keeps its one-point interface.
  const BlockIntegrand f =
      functn == postsb_ ? posterior_block(n, numfun) : one_point(functn, n, numfun);
  run_method(method, n, numfun, budget, f, relreq, restar, finest, abserr, neval, inform, hard);
  // An unknown method keeps the kBudget ending set at the start.
  if (method_available(method))
    ending_record.ending = ending_of(method, n, numfun, inform, ending_record.budget_cut);
}

}  // namespace velquad::driver

// The pointer-argument entry. It uses the kDesign rule, so no minimum is enforced and the budget
// is never cut, but the ending is still recorded.
extern "C" void intgrt_(const int* pru, const int* method, const int* n, const int* numfun,
                        const int* maxvls, velquad::Integrand functn, const double* relreq,
                        const int* restar, double* finest, double* abserr, int* neval,
                        int* inform) {
  velquad::driver::integrate(*pru, *method, *n, *numfun, *maxvls, functn, *relreq, *restar,
                             finest, abserr, *neval, *inform,
                             velquad::driver::BudgetRule::kDesign);
}
