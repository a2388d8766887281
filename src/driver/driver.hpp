// The driver, the method dispatcher and the posterior integrand, as exported routines.
#pragma once

#include "common/block.hpp"
#include "common/status.hpp"
#include "common/types.hpp"
#include "velquad.h"  // raduzo_, intgrt_ and the integrand's routines

namespace velquad::driver {

// What a driver call does before it integrates. Through raduzo_ a caller asks to keep the
// set-up with NUMTRN = -1; it is kept only when the call also continues (RESTAR != 0) the
// integration of the same method.
enum class SetupRequest { fresh, keep_previous };

// How a call keeps to its budget. kDesign: each method's own rules, for the direct callers of
// the exported routines (a lattice stage or a modified Gauss-Hermite level, once begun, is
// finished; an adaptive pass may charge a rule application beyond its budget, and counts
// its axis tests at half their points). kHard, for the host entry: no call makes more
// evaluations than MAXVLS and NEVAL is the number made; a call whose budget is below the
// method's next step evaluates nothing, and the budget an adaptive method is handed is cut
// to what its work store can serve.
enum class BudgetRule { kDesign, kHard };

// The driver behind raduzo_, with the arguments of raduzo_ by value or reference (NAME,
// which is not used, left out), and the budget rule.
void raduzo(int n, double& relreq, int& maxvls, int& restar, int mn, double* mu,
            double* covmod, int pru, int numtrn, SetupRequest setup, int method,
            double& nrmcon, double* means, double* errors, double* covrnc, int& inform,
            BudgetRule rule);

// The dispatcher behind intgrt_, likewise.
void integrate(int pru, int method, int n, int numfun, int maxvls, Integrand functn,
               double relreq, int restar, double* finest, double* abserr, int& neval,
               int& inform, BudgetRule rule);

// The integrand's set-up behind postnt_. A fresh set-up at the mode mu computes the modal
// factor (when numtrn > 0) and the transformations, copies them out and registers logpst
// and meanfn with the bridge (the one-point routine of logpst). A restart takes the factor
// covmod and fmin from the caller, keeps the transformations of the last fresh set-up,
// leaves delta and types alone and registers nothing. The set-up's differences and probes
// go to logpst in blocks when it takes blocks.
enum class SetupKind { fresh, restart };
void set_up_integrand(SetupKind kind, int n, int method, int numtrn, double* covmod,
                      double* mu, double* delta, int* types, double& fmin, int& status,
                      const BlockDensity& logpst, MeanFunctions meanfn);

// A set-up at a given centre with a given factor in place of the mode and the modal factor:
// the transformations of numtrn are chosen for them (the rows of the retained factor may be
// rescaled) and copied out to delta and types, the integrand keeps the scale fmin of the
// mode, and nothing of the caller's mode or factor is written. The user's functions stay
// registered from the fresh set-up before it.
void set_up_given(int n, int method, int numtrn, const double* centre, const double* factor,
                  double fmin, double* delta, int* types, const BlockDensity& logpst);

// A second stage for posteriors far from their shape at the mode: the first stage spends a
// share of the budget, its posterior mean and covariance become the centre and factor of a
// new set-up with the transformation control numtrn, and the second stage, a new integration
// with the rest of the budget, gives the result. Where the first stage gives no usable
// covariance the method continues it instead. Off unless asked for; it applies to a new
// integration only.
struct StagePlan {
  bool two_stages = false;
  double first_share = 0.25;
  int numtrn = 5;
  // The second stage is recentred only where the first stage's posterior is far from the
  // shape at the mode: a mean more than shift_limit modal sds from the mode, or a variance
  // along the modal factor's coordinates off by more than exp(spread_limit).
  double shift_limit = 0.2;
  double spread_limit = 0.4054651081081644;  // log 1.5
};
void set_stage_plan(const StagePlan& plan);

// What the first of two stages gave, in the library's coordinates.
struct FirstStage {
  bool ran = false;        // the last computation ran a first stage
  bool recentred = false;  // and a second stage at its mean and covariance
  double constant = 0, error = 0;
  int neval = 0;
  double shift = 0, spread = 0;  // its distance from the shape at the mode (StagePlan)
  double centre[kMaxDim] = {};
};
const FirstStage& last_first_stage();
// What a method's next call can do: the smallest budget its first step needs (a new
// integration's, or a continuation's of the retained integration, which must be this
// method's and of this shape), or, when no budget can help, the limit that stands in the
// way (minimum 0). A minimum may exceed the largest integer budget.
struct BudgetNeed {
  long long minimum;
  Ending limit;  // kBudget unless a limit stands in the way
};
BudgetNeed budget_need(int method, int n, int numfun, bool continuing);

// How the dispatcher's last call ended, and whether it cut the budget to the work store.
struct CallEnding {
  Ending ending = Ending::kAccuracy;
  bool budget_cut = false;
  long long budget_used = 0;  // the budget the method was handed
};
const CallEnding& last_ending();

// Whether the dispatcher has a method for this MethodCode.
bool method_available(int method);
// The number of driver calls so far (wrapping round to 1): unchanged between two moments
// means the retained state of the integration is still that of the earlier call. A
// continuation that evaluated nothing does not count.
int computation_count();

// The driver's last call: its count, whether it never finished (an R error or an
// interrupt ended it), and whether it was a continuation of the computation counted
// `continued`.
struct RunRecord {
  int count;
  bool unfinished;
  bool continuation;
  int continued;
};
RunRecord last_run();
// Error bounds of the covariance entries of the last computation that gave a positive
// constant, a PackedTriangle in the library's coordinates.
const double* last_covariance_errors();
}  // namespace velquad::driver
