// What the Gauss-Hermite methods retain between calls, in one struct: the order of the next
// product rule (MethodCode 30, and 31 in up to four dimensions, which runs the product rules)
// and the level of the modified rules (31). The modified rules' generator sums and running
// level mean live in the dispatcher's work store, which a continuation must find as this
// method left it. src/README.md lists every family's state.
#pragma once

#include "common/convergence.hpp"
#include "common/types.hpp"

namespace velquad::hermite {

// The order of the next rule, shared by every caller, and the latest differences of
// successive rules, which give the error. A new integration (restar 0) starts at order 1.
struct ProductState {
  int order = 1;
  double differences[kMaxComponents][kTailHistory] = {};
};

// The next level, the last one accumulated, the weight sum of the running mean and variance
// of the level results, the previous level's estimates and the latest differences of
// successive levels. A new integration resets it whole.
struct SymmetricState {
  int level = 0;
  int lastlv = -1;
  double sumwt = 0;
  double previous[kMaxComponents] = {};
  double differences[kMaxComponents][kTailHistory] = {};
};

struct HermiteState {
  ProductState product;
  SymmetricState symmetric;
};

// The library's one copy.
HermiteState& hermite_state();

}  // namespace velquad::hermite
