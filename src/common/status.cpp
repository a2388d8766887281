// The words for every status a method reports and for every way a call can end: the one
// table the front end reads them from.
#include "common/status.hpp"

namespace velquad {
namespace {

// The methods a status belongs to: one family shares its codes and words.
struct Family {
  int codes[3];  // MethodCodes; -1 stands for every method, -2 for an unused place
  bool has(int method) const {
    for (int c : codes)
      if (c == method || c == -1) return true;
    return false;
  }
};

constexpr Family kEvery{{-1, -2, -2}};  // the shared statuses
constexpr Family kAdaptive{{10, 33, -2}};
constexpr Family kLattice{{1, -2, -2}};
constexpr Family kRadial{{33, 34, 35}};
constexpr Family kMixed{{20, -2, -2}};
constexpr Family kProduct{{30, -2, -2}};
constexpr Family kModified{{31, -2, -2}};
constexpr Family kStochastic{{32, -2, -2}};

struct StatusWords {
  Family family;
  int inform;
  const char* words;
};

// Method 33 reports a dimension outside 1..20 as the radial methods do, with the code the
// adaptive check uses for it.
constexpr StatusWords kStatusWords[] = {
    {kEvery, status::kAccuracyReached, "the requested accuracy was reached"},
    {kEvery, status::kNotReached,
     "the method stopped before the requested accuracy was reached; the estimates are usable"},
    {kAdaptive, status::adaptive::kBadKey, "the rule key is outside 0 to 3"},
    {kAdaptive, status::adaptive::kBadDimension, "the number of parameters is outside 1 to 20"},
    {kAdaptive, status::adaptive::kNoComponents, "there are no components to integrate"},
    {kAdaptive, status::adaptive::kEmptyBox, "a lower limit of the box equals its upper limit"},
    {kAdaptive, status::adaptive::kBudgetBelowRule,
     "the budget is below the method's smallest pass, one application of its rule"},
    {kAdaptive, status::adaptive::kMinimumAboveMaximum,
     "the minimum number of evaluations is above the budget"},
    {kAdaptive, status::adaptive::kNoRequest, "both accuracy requests are negative"},
    {kAdaptive, status::adaptive::kStoreTooSmall,
     "the subregions the budget pays for do not fit the method's work store"},
    {kAdaptive, status::adaptive::kBadRestart, "the restart flag is neither 0 nor 1"},
    {kLattice, status::lattice::kBadDimension, "the number of parameters is outside 1 to 20"},
    {kRadial, status::radial::kBadDimension, "the number of parameters is outside 1 to 20"},
    {kMixed, status::mixed::kStoreFull,
     "the interval store is full, or the one sampled tail a small budget allows missed the "
     "request; the estimates are usable"},
    {kMixed, status::mixed::kCannotStart,
     "the budget is below the smallest the method can use, 3 (N + 1) evaluations, or its work "
     "store has no room"},
    {kProduct, status::hermite::kNoRoom, "one point and its values do not fit the block store"},
    {kModified, status::hermite::kNoRoom,
     "one point and its values do not fit the block store, or there are too many parameters"},
    {kStochastic, status::stochastic::kBudgetBelowReplications,
     "the budget is below the method's fewest replications"},
};

}  // namespace

const char* status_text(int method, int inform) {
  for (const StatusWords& s : kStatusWords)
    if (s.family.has(method) && s.inform == inform) return s.words;
  return nullptr;
}

const char* ending_text(Ending ending) {
  switch (ending) {
    case Ending::kAccuracy: return "the requested accuracy was reached";
    case Ending::kBudget: return "the budget ended before the requested accuracy was reached";
    case Ending::kWorkStore:
      return "the method's work store is full, so a larger budget cannot refine the estimates "
             "further";
    case Ending::kLargestRule:
      return "the method has applied its largest rule, so a larger budget cannot refine the "
             "estimates further";
    case Ending::kFailed: return "the method failed";
  }
  return "";
}

}  // namespace velquad
