// The words for every status a method reports and for every way a call can end: the one
// table the front end reads them from.
#include "common/status.hpp"

namespace velquad {
namespace {

struct StatusWords {
  int method;  // MethodCode, or -1 for every method
  int inform;
  const char* words;
};

constexpr StatusWords kStatusWords[] = {
    {-1, status::kAccuracyReached, "the requested accuracy was reached"},
    {-1, status::kNotReached,
     "the method stopped before the requested accuracy was reached; the estimates are usable"},
    {10, status::adaptive::kBadKey, "the rule key is outside 0 to 3"},
    {10, status::adaptive::kBadDimension, "the number of parameters is outside 1 to 20"},
    {10, status::adaptive::kNoComponents, "there are no components to integrate"},
    {10, status::adaptive::kEmptyBox, "a lower limit of the box equals its upper limit"},
    {10, status::adaptive::kBudgetBelowRule,
     "the budget is below the method's smallest pass, one application of its rule"},
    {10, status::adaptive::kMinimumAboveMaximum,
     "the minimum number of evaluations is above the budget"},
    {10, status::adaptive::kNoRequest, "both accuracy requests are negative"},
    {10, status::adaptive::kStoreTooSmall,
     "the subregions the budget pays for do not fit the method's work store"},
    {10, status::adaptive::kBadRestart, "the restart flag is neither 0 nor 1"},
    {33, status::adaptive::kBadKey, "the rule key is outside 0 to 3"},
    {33, status::radial::kBadDimension, "the number of parameters is outside 1 to 20"},
    {33, status::adaptive::kNoComponents, "there are no components to integrate"},
    {33, status::adaptive::kEmptyBox, "a lower limit of the box equals its upper limit"},
    {33, status::adaptive::kBudgetBelowRule,
     "the budget is below the method's smallest pass, one application of its rule"},
    {33, status::adaptive::kMinimumAboveMaximum,
     "the minimum number of evaluations is above the budget"},
    {33, status::adaptive::kNoRequest, "both accuracy requests are negative"},
    {33, status::adaptive::kStoreTooSmall,
     "the subregions the budget pays for do not fit the method's work store"},
    {33, status::adaptive::kBadRestart, "the restart flag is neither 0 nor 1"},
    {1, status::lattice::kBadDimension, "the number of parameters is outside 1 to 20"},
    {34, status::radial::kBadDimension, "the number of parameters is outside 1 to 20"},
    {35, status::radial::kBadDimension, "the number of parameters is outside 1 to 20"},
    {20, status::mixed::kStoreFull,
     "the interval store is full, or the one sampled tail a small budget allows missed the "
     "request; the estimates are usable"},
    {20, status::mixed::kCannotStart,
     "the budget is below the smallest the method can use, 3 (N + 1) evaluations, or its work "
     "store has no room"},
    {30, status::hermite::kNoRoom,
     "one point and its values do not fit the block store"},
    {31, status::hermite::kNoRoom,
     "one point and its values do not fit the block store, or there are too many parameters"},
    {32, status::stochastic::kBudgetBelowReplications,
     "the budget is below the method's fewest replications"},
};

}  // namespace

const char* status_text(int method, int inform) {
  for (const StatusWords& s : kStatusWords)
    if ((s.method == method || s.method == -1) && s.inform == inform) return s.words;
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
