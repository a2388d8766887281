// Globally adaptive subdivision of a box with fully symmetric basic rules (one dimension:
// Gauss-Kronrod intervals), continuing its partition across calls.
//
// One algorithm serves two methods: the subregion-adaptive method over a box and its twin
// over the unit cube mapped radially onto the whole space. They differ only in the
// AdaptiveVariant, in the integrand handed in, and in owning separate retained states.
#pragma once


#include "common/block.hpp"
#include "common/types.hpp"
#include "cube/partition.hpp"

namespace velquad::cube {

// How the regional error estimates combine into the error of a component.
enum class ErrorSum {
  kRootSumOfSquares,  // three times the root of the sum of squares (taken as independent)
  kPlain,             // the plain sum
};

// How the subdivision axis is chosen.
enum class AxisTest {
  kFourthDifference,  // at +-2/5 and +-4/5 of the half-width, threshold 1/8
  kEighthDifference,  // at k/5 of the half-width, k = -4..4, threshold 1/256, times sqrt(h)
};

struct AdaptiveVariant {
  ErrorSum errors;
  AxisTest axis;
  bool oriented;  // reversed limits flip the sign and the half-widths are |upper - lower|/2
};

constexpr AdaptiveVariant kBoxVariant{ErrorSum::kRootSumOfSquares, AxisTest::kFourthDifference,
                                      true};

// Retained between the calls of one method: what a continuation resumes.
struct AdaptiveState {
  int sbrgns = 0;        // subregions in the partition
  long long total = 0;   // evaluations charged since the integration started
  double firstb = 0;     // first pass budget of the starting call
  bool formed = false;   // a partition lies in the work store ...
  int n = 0;             // ... for this dimension, component count and store length
  int numfun = 0;
  int lenwrk = 0;
  // The change of each estimate over the last pass that changed them, and the evaluations
  // charged when that pass began and ended (change_to 0: none yet), which the error of the
  // next pass may also answer to; and the rules' own error of each estimate when the last
  // pass ended, before any widening.
  long long change_from = 0;
  long long change_to = 0;
  double change[kMaxComponents] = {};
  double rule_error[kMaxComponents] = {};
};

// The arguments of one call.
struct AdaptiveControls {
  int n;
  int numfun;
  const double* lower;
  const double* upper;
  int minvls;
  int maxvls;
  double absreq;
  double relreq;
  int key;
  int lenwrk;
  int restar;
  // False: the passes keep to their budgets as the check charges them (a pass may charge one
  // rule application beyond its budget, and the axis tests are charged at half their points)
  // and NEVAL is the evaluations charged. True: besides, the call never makes more than
  // maxvls evaluations, and NEVAL is the number it made.
  bool hard_budget = false;
};

constexpr int kCheckMaxDim = 20;

// The call: passes of growing budget (three on a new integration, one on a continuation),
// each widening the error by the change of the estimate since the pass before. A
// continuation with no partition of this shape in the store starts a new integration.
void adaptive_integrate(const AdaptiveVariant& variant, AdaptiveState& state,
                        const AdaptiveControls& c, const BlockIntegrand& f, double* finest,
                        double* abserr, int& neval, int& inform, double* work);

// The subregion-adaptive method with its own retained state.
AdaptiveState& box_adaptive_state();
void adbays(const AdaptiveControls& c, const BlockIntegrand& f, double* finest, double* abserr,
            int& neval, int& inform, double* work);

// Evaluations charged per rule application (the rule's points and half of an axis test;
// 15 in one dimension), for 1 <= n <= 20.
int rule_charge(int n, int key);

// What the budget buys, for 1 <= n <= 20: the points of one rule application, and of one
// subdivision (its axis test and two rule applications).
long long rule_points(int n, int key);
long long division_points(const AdaptiveVariant& variant, int n, int key);

// Whether a continuation finds the partition of a call with this shape in the store.
bool resumable(const AdaptiveState& state, int n, int numfun, int lenwrk);

// The smallest budget a call can use: a new integration's last pass, 4/7 of the budget,
// must pay for one rule application; a continuation must pay for one subdivision.
long long smallest_budget(const AdaptiveVariant& variant, int n, int key, bool continuing);

// The subregions a work store of lenwrk doubles holds for this shape.
long long store_capacity(int n, int numfun, int lenwrk);

// The largest budget whose passes never need more subregions than the store holds (below
// that the check's work-store test always passes), for a new integration or a continuation
// of the partition in state.
long long store_budget(const AdaptiveState& state, int n, int numfun, int lenwrk, int key,
                       bool continuing);

// The arguments of one pass, as the check sees them.
struct CheckArgs {
  int maxdim;
  int n;
  int numfun;
  const double* lower;
  const double* upper;
  int minpts;
  int maxpts;
  double absreq;
  double relreq;
  int key;
  int lenwrk;
  int restar;
};

// The status of the check (0 when the pass may run; the last failing test decides) and the
// pass limits for a partition of sbrgns subregions. A dimension outside 1..maxdim is final
// against the tests that need it (the limits, the charge and the store size), which are then
// skipped.
int check_pass(const CheckArgs& a, int sbrgns, PassLimits& limits);

// The areas of the work store for this shape; capacity is the number of subregions it holds.
Partition carve_partition(int n, int numfun, int lenwrk, double* work);

// One pass of the adaptive loop (n >= 2) over the partition: restart 0 starts it from the
// whole box. finest and abserr are recomputed from the partition; neval counts the
// evaluations charged, count those made (and bounds them); inform is 0 or 1.
void adaptive_pass(const AdaptiveVariant& variant, const double* lower, const double* upper,
                   const PassLimits& limits, const Request& req, int key, int restart,
                   const BlockIntegrand& f, const Partition& part, int& sbrgns, double* finest,
                   double* abserr, int& neval, int& inform, EvaluationCount& count);

// The arrays of a direct caller of one pass, in the by-reference layout of the partition.
struct PassArrays {
  double* rgnvls;
  double* rgners;
  double* centrs;
  double* hwidts;
  double* greate;
  double* pontrs;
  double* x;
  double* rulwrk;
};

// One pass over a direct caller's arrays (adbase and its radial twin), which hold maxsub
// subregions: the rules exist for 2 <= n <= 20, another n gives ifail 3 and evaluates nothing.
void caller_pass(const AdaptiveVariant& variant, const double* lower, const double* upper,
                 const PassLimits& limits, const Request& req, int key, int restart,
                 const BlockIntegrand& f, const PassArrays& arrays, int& sbrgns,
                 double* finest, double* abserr, int& neval, int& ifail);

// The axis (0-based) along which the subregion is to be halved; scratch holds 2 numfun
// doubles.
int division_axis(AxisTest test, const double* center, const double* hwidth,
                  const BlockIntegrand& f, double* scratch);

}  // namespace velquad::cube
