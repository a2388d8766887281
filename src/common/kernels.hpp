// Loops over the components of moment vectors (numfun of them, known only at run time), in
// groups of four written out so that the compiler turns each group into vector instructions
// at the package's optimisation level, which leaves a plain loop of run-time length scalar.
// Each component gets the same operations, in the same order, as the plain loop would give
// it, so results are the same bit for bit. Inputs and outputs either are the same array or
// do not overlap: each group reads all its inputs before it writes. (Each group addresses its
// elements from a pointer to its first, which lets the compiler see them as consecutive.)
#pragma once

#include "common/lanes.hpp"

namespace velquad {

constexpr int kGroup = 4;

// out[j] = op(x[j]) for j < count.
template <class Op>
inline void map_into(int count, const double* x, double* out, Op op) {
  int j = 0;
  for (; j + kGroup <= count; j += kGroup) {
    const double* xj = x + j;
    double* oj = out + j;
    double t[kGroup];
    for_lanes<kGroup>([&](int k) { t[k] = op(xj[k]); });
    for_lanes<kGroup>([&](int k) { oj[k] = t[k]; });
  }
  for (; j < count; ++j) out[j] = op(x[j]);
}

// out[j] = op(x[j], y[j]) for j < count.
template <class Op>
inline void combine_into(int count, const double* x, const double* y, double* out, Op op) {
  int j = 0;
  for (; j + kGroup <= count; j += kGroup) {
    const double* xj = x + j;
    const double* yj = y + j;
    double* oj = out + j;
    double t[kGroup];
    for_lanes<kGroup>([&](int k) { t[k] = op(xj[k], yj[k]); });
    for_lanes<kGroup>([&](int k) { oj[k] = t[k]; });
  }
  for (; j < count; ++j) out[j] = op(x[j], y[j]);
}

// acc[j] = op(acc[j], x[j]) for j < count.
template <class Op>
inline void update(int count, const double* x, double* acc, Op op) {
  combine_into(count, acc, x, acc, op);
}

// acc[j] = acc[j] + a x[j]
inline void add_scaled(int count, double a, const double* x, double* acc) {
  update(count, x, acc, [a](double s, double v) { return s + a * v; });
}

// acc[j] = acc[j] + x[j]
inline void add_to(int count, const double* x, double* acc) {
  update(count, x, acc, [](double s, double v) { return s + v; });
}

// out[j] = a x[j]
inline void scaled_copy(int count, double a, const double* x, double* out) {
  map_into(count, x, out, [a](double v) { return a * v; });
}

// x[j] = x[j] a
inline void scale(int count, double a, double* x) { scaled_copy(count, a, x, x); }

// acc[j] = acc[j] + weight(p) values[p numfun + j] for the rows p = 0, 1, ..., count - 1 in
// turn: add_scaled of each row of values, with the sums of a tile of components kept in
// registers across the rows instead of loaded and stored for every row.
template <class Weight>
inline void add_rows(int count, int numfun, const double* values, Weight weight, double* acc) {
  constexpr int kTile = 2 * kGroup;
  int j = 0;
  for (; j + kTile <= numfun; j += kTile) {
    double* aj = acc + j;
    double t[kTile];
    for_lanes<kTile>([&](int k) { t[k] = aj[k]; });
    const double* v = values + j;
    for (int p = 0; p < count; ++p, v += numfun) {
      const double w = weight(p);
      for_lanes<kTile>([&](int k) { t[k] = t[k] + w * v[k]; });
    }
    for_lanes<kTile>([&](int k) { aj[k] = t[k]; });
  }
  for (; j < numfun; ++j) {
    double t = acc[j];
    for (int p = 0; p < count; ++p) t = t + weight(p) * values[static_cast<long>(p) * numfun + j];
    acc[j] = t;
  }
}

}  // namespace velquad
