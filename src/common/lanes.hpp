// Loops of a fixed, small trip count written out as straight-line code.
#pragma once

#include <utility>

namespace velquad {

namespace detail {
template <class F, int... K>
inline void each_lane(F& f, std::integer_sequence<int, K...>) {
  (f(K), ...);
}
}  // namespace detail

// Calls f(0), f(1), ..., f(W - 1) in that order. The calls are inlined one after another
// with constant indices, so arrays indexed by them stay in registers and the compiler pairs
// neighbouring lanes into vector instructions; a loop of W iterations at the package's
// optimisation level would keep them in memory and run its iterations one by one.
template <int W, class F>
inline void for_lanes(F&& f) {
  detail::each_lane(f, std::make_integer_sequence<int, W>());
}

}  // namespace velquad
