// Points gathered into the shared block store and evaluated together.
#pragma once

#include "common/block.hpp"

namespace velquad::cube {

// Hands out point slots in the block store; when it is full the gathered points are
// evaluated and their values passed, in order, to consume(values, count). Holds only a
// reference and pointers, so an R error may unwind through it.
template <class Consume>
class PointBlock {
 public:
  PointBlock(const BlockIntegrand& f, Consume& consume)
      : f_(f), view_(block_view(f.n, f.numfun)), consume_(consume) {}

  double* slot() {
    if (count_ == view_.capacity) flush();
    return view_.points + static_cast<long>(count_++) * f_.n;
  }

  // Position in the block of the slot handed out last.
  int last_index() const { return count_ - 1; }

  void flush() {
    if (count_ == 0) return;
    f_(count_, view_.points, view_.values);
    const int done = count_;
    count_ = 0;
    consume_(view_.values, done);
  }

 private:
  const BlockIntegrand& f_;
  BlockView view_;
  Consume& consume_;
  int count_ = 0;
};

}  // namespace velquad::cube
