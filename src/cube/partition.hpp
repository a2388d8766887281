// The partition of a subregion-adaptive integration as it lies in the work store.
#pragma once

namespace velquad::cube {

// Subregion r (0-based) owns numfun values and errors at r * numfun, n centre coordinates
// and half-widths at r * n, and its priority greate[r]; heap[0..count) holds subregion
// numbers (1-based, as doubles) ordered by priority.
struct Partition {
  int n;
  int numfun;
  int capacity;      // subregions the store holds
  double* values;
  double* errors;
  double* centres;
  double* hwidths;
  double* greate;
  double* heap;
  double* x;         // n doubles of scratch
  double* scratch;   // 5 numfun doubles of rule scratch
  double* oldest;    // the estimates at the end of the previous pass

  double* values_of(int r) const { return values + static_cast<long>(r) * numfun; }
  double* errors_of(int r) const { return errors + static_cast<long>(r) * numfun; }
  double* centre_of(int r) const { return centres + static_cast<long>(r) * n; }
  double* hwidth_of(int r) const { return hwidths + static_cast<long>(r) * n; }
};

// The pass limits from the argument check.
struct PassLimits {
  int num;     // evaluations charged per rule application
  int minsub;  // subregions the pass must reach
  int maxsub;  // subregions the pass may reach
};

// The accuracy request of a pass.
struct Request {
  double absreq;
  double relreq;
};

// The evaluations a pass makes, counted point by point, and the most it may make: a pass
// refines no further once its next step would take `made` past `limit`. A pass first
// applies the rule to the whole region whatever the limit (its check passed, so the pass
// budget covers one application).
struct EvaluationCount {
  long long limit;
  long long made = 0;
};

// No limit beyond the pass's own subregion limits.
constexpr long long kNoEvaluationLimit = 0x7fffffffffffffffLL;

}  // namespace velquad::cube
