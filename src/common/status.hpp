// The completion statuses of the methods, by name, and why a method ended a call.
//
// Statuses 0 and 1 are shared: the request was met, or the method stopped before it was.
// Codes of 2 and more are failures each method family defines; their values are the ones
// the exported routines report, so they are grouped per family. status_text() gives each
// the words the front end shows, from one table.
#pragma once

namespace velquad {

namespace status {

enum Shared : int {
  kAccuracyReached = 0,  // every component met its request
  kNotReached = 1,       // the method stopped first; the estimates are usable
};

// The subregion-adaptive methods (codes 10 and 33): the argument check of a pass, whose
// last failing test decides.
namespace adaptive {
enum Code : int {
  kBadKey = 2,            // KEY outside 0..3
  kBadDimension = 3,      // N outside 1..20
  kNoComponents = 4,      // NUMFUN < 1
  kEmptyBox = 5,          // a lower limit equals its upper limit
  kBudgetBelowRule = 6,   // the pass budget is below one rule application
  kMinimumAboveMaximum = 7,
  kNoRequest = 8,         // both accuracy requests negative
  kStoreTooSmall = 9,     // the pass's subregions do not fit the work store
  kBadRestart = 10,       // RESTAR neither 0 nor 1
};
}  // namespace adaptive

// The lattice rules over a box (code 1).
namespace lattice {
enum Code : int { kBadDimension = 2 };
}

// The radially transformed cube methods (codes 33, 34, 35).
namespace radial {
enum Code : int { kBadDimension = 3 };
}

// Mixed spherical-radial integration (code 20).
namespace mixed {
enum Code : int {
  kStoreFull = 2,     // the interval store is full, or the single sampled tail missed the
                      // request; the estimates are usable (the dispatcher reports 1)
  kCannotStart = 3,   // N < 1, no room for one interval, or MAXVLS < 3 (N + 1)
};
}

// The Gauss-Hermite methods (codes 30 and 31).
namespace hermite {
enum Code : int { kNoRoom = 2 };  // one point and its values do not fit the block store,
                                  // or N is beyond the modified rules' vectors
}

// Stochastic radial-spherical integration (code 32).
namespace stochastic {
enum Code : int { kBudgetBelowReplications = 2 };  // MAXVLS below the fewest replications
}

}  // namespace status

// Why a method's call ended, beyond its status: what a continuation can expect.
enum class Ending : int {
  kAccuracy = 0,   // the request was met
  kBudget = 1,     // the budget could not pay for the next step
  kWorkStore = 2,  // the work store holds no more of the method's refinements
  kLargestRule = 3,  // the method's largest rule has been applied
  kFailed = 4,     // a status of 2 or more
};

// The words for a method's status (for code 20, its status as the method reports it), or
// nullptr for a code the method does not define.
const char* status_text(int method, int inform);

// The words for an ending that leaves the estimates usable.
const char* ending_text(Ending ending);

}  // namespace velquad
