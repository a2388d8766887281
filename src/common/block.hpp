// Evaluation of the integrand a block of points at a time.
//
// Methods generate their points in blocks into fixed storage and then evaluate the whole
// block, keeping the order of points and of accumulation of one-point evaluation, so results
// are the same bit for bit. The exported by-reference routines keep their one-point FUNCTN,
// wrapped here as a block integrand; the dispatcher may hand a method an integrand that
// evaluates a block in one go (a vectorised log posterior) without the method noticing.
#pragma once

#include "common/types.hpp"

namespace velquad {

// Most points evaluated together; with the MomentVector limit this bounds a block's values.
constexpr int kMaxBlock = 1024;

// An integrand over blocks: block(self, count, points, values) evaluates count points, stored
// n coordinates each, point after point, and writes numfun values per point in the same
// order. A plain aggregate, so it may live on frames that an R error unwinds.
struct BlockIntegrand {
  using BlockFn = void (*)(const BlockIntegrand& self, int count, const double* points,
                           double* values);
  BlockFn block;
  int n;
  int numfun;
  Integrand point = nullptr;             // the one-point routine a wrapper calls
  const BlockIntegrand* inner = nullptr;  // the integrand a transformation feeds
  // Trailing components carried along: integrated and given errors like the others, but left
  // out of every choice that the errors drive (which region to divide, which shell or axis
  // to refine); the accuracy tests judge them against the constant instead of themselves.
  int passengers = 0;

  void operator()(int count, const double* points, double* values) const {
    block(*this, count, points, values);
  }
};

namespace detail {
inline void each_point(const BlockIntegrand& f, int count, const double* points,
                       double* values) {
  for (int k = 0; k < count; ++k) f.point(&f.n, points + k * f.n, &f.numfun, values + k * f.numfun);
}
}  // namespace detail

// The components the error-driven choices see: the leading ones.
inline int tested_count(const BlockIntegrand& f) { return f.numfun - f.passengers; }

// The estimate that component k's error is judged against in the accuracy tests: its own,
// or, for a passenger (a fraction of the constant, such as a CDF value), the constant's.
inline double judged_estimate(const BlockIntegrand& f, const double* finest, int k) {
  return k < tested_count(f) ? finest[k] : finest[0];
}

// The one-point integrand of the by-reference interface as a block integrand.
inline BlockIntegrand one_point(Integrand functn, int n, int numfun) {
  return BlockIntegrand{detail::each_point, n, numfun, functn, nullptr};
}

// A log density that may take a block of points in one call (the set-up's differences and
// probes, whose points are known before any value is): block(n, count, points, values)
// fills values[k] for point k of n coordinates. Without a block routine, or for a single
// point, the one-point routine is called point after point, in order.
struct BlockDensity {
  using BlockFn = void (*)(int n, int count, const double* points, double* values);
  LogDensity point = nullptr;
  BlockFn block = nullptr;

  BlockDensity() = default;
  BlockDensity(LogDensity f, BlockFn b = nullptr) : point(f), block(b) {}  // NOLINT: implicit

  bool batched() const { return block != nullptr; }
  double operator()(const double* x) const { return point(x); }
  // Blocks longer than kMaxBlock go in pieces of at most kMaxBlock points.
  void operator()(int n, int count, const double* points, double* values) const {
    if (block == nullptr) {
      for (int k = 0; k < count; ++k) values[k] = point(points + k * n);
      return;
    }
    for (int first = 0; first < count; first += kMaxBlock) {
      const int m = count - first < kMaxBlock ? count - first : kMaxBlock;
      block(n, m, points + first * n, values + first);
    }
  }
};

// Library-wide storage for the points and values of one block. A method fills the points,
// evaluates, and is done with the block before it calls anything else that uses the store;
// methods that hand over to another method (or call a helper that evaluates) do not keep a
// block open across that call.
constexpr int kBlockStore = 1 << 19;  // doubles: a full block at n = 20, numfun = 231 fits

struct BlockView {
  double* points;  // capacity points of n coordinates
  double* values;  // capacity points of numfun values
  int capacity;    // at least 1 while n + numfun <= kBlockStore
};

// Carves the store for points of n coordinates and numfun values.
BlockView block_view(int n, int numfun);

}  // namespace velquad
