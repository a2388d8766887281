// The library-wide block store.
#include "common/block.hpp"

namespace velquad {
namespace {
double store[kBlockStore];
}

BlockView block_view(int n, int numfun) {
  const int per_point = n + numfun;
  // Rounds down to whole points: n = 20, numfun = 231 gives 2088, then capped at 1024.
  int capacity = per_point > 0 ? kBlockStore / per_point : kMaxBlock;
  if (capacity > kMaxBlock) capacity = kMaxBlock;
  // Every view starts at store, so views overlap.
  return BlockView{store, store + capacity * (n > 0 ? n : 0), capacity};
}

}  // namespace velquad
