// A block of points being collected in the shared block store for one evaluation.
#pragma once

#include "common/block.hpp"

namespace velquad::spherical {

// Points are added in the order of one-point evaluation; evaluate() then runs the whole
// block, and the owner reads the values back in that order before clearing the block.
// Trivially destructible, as frames that an R error unwinds must be.
class PointBatch {
 public:
  explicit PointBatch(const BlockIntegrand& f) : f_(f), view_(block_view(f.n, f.numfun)) {}

  int size() const { return count_; }
  bool fits(int more) const { return count_ + more <= view_.capacity; }
  double* add() { return view_.points + (count_++) * f_.n; }
  double* evaluate() {
    if (count_ > 0) f_(count_, view_.points, view_.values);
    return view_.values;
  }
  void clear() { count_ = 0; }

 private:
  const BlockIntegrand& f_;
  BlockView view_;
  int count_ = 0;
};

}  // namespace velquad::spherical
