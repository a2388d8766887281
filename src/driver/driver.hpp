// The driver, the method dispatcher and the posterior integrand, as exported routines.
#pragma once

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
// and meanfn with the bridge. A restart takes the factor covmod and fmin from the caller,
// keeps the transformations of the last fresh set-up, leaves delta and types alone and
// registers nothing.
enum class SetupKind { fresh, restart };
void set_up_integrand(SetupKind kind, int n, int method, int numtrn, double* covmod,
                      double* mu, double* delta, int* types, double& fmin, int& status,
                      LogDensity logpst, MeanFunctions meanfn);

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
