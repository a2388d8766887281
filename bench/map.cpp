// The transformation's cost per coordinate: the block map of 1024-point blocks and covtrn
// one point at a time, for the kinds of coordinate the set-up chooses, in nanoseconds per
// coordinate (the fastest of a few rounds). A single point still fills all the map's lanes
// (so that it gets the bits it would get in any block), which makes covtrn several times
// dearer per point than a block; the integration paths all map blocks. Built with the
// compiler and flags R builds the package with, so the figures are those of the library:
//   bench/map.sh          (from the repository root)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "common/types.hpp"
#include "transform/transform.hpp"

namespace {

using velquad::packed_at;
using velquad::packed_size;

struct Case {
  const char* name;
  int n;
  int code;     // of every variable; Student t codes grow by one per variable
  bool deltas;  // probed-like deltas, else all 1
  int numtrn;
  bool cube;  // points on the unit cube, else normal draws
};

double nanoseconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0)
      .count();
}

}  // namespace

int main() {
  const Case cases[] = {
      {"normal, probed deltas", 5, 30, true, 20, true},
      {"normal (transform 10)", 5, 30, false, 10, true},
      {"weight removed (GH)", 5, -30, false, 10, false},
      {"identity, deltas", 5, 0, true, 20, false},
      {"Student t, sequential", 5, 3, false, 3, true},
      {"normal, probed deltas", 20, 30, true, 20, true},
      {"weight removed (GH)", 20, -30, false, 10, false},
  };
  constexpr int count = 1024, reps = 100, rounds = 5;
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> unif(0, 1);
  std::normal_distribution<double> norm(0, 1);
  std::printf("%-24s %3s %12s %12s\n", "coordinates", "n", "block ns", "one-point ns");
  for (const Case& c : cases) {
    const int n = c.n;
    std::vector<double> l(packed_size(n)), mu(n), delta(2 * n), z(count * n), y(count * n),
        logjac(count);
    std::vector<int> types(2 * n);
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= i; ++j) l[packed_at(i, j)] = i == j ? 1 + 0.1 * i : 0.3 / (i + j);
    for (int j = 0; j < n; ++j) {
      mu[j] = 0.1 * j;
      types[2 * j] = types[2 * j + 1] = c.code > 0 && c.code < 30 ? c.code + j : c.code;
      delta[2 * j] = c.deltas ? 0.9 + 0.03 * j : 1;
      delta[2 * j + 1] = c.deltas ? 1.2 - 0.02 * j : 1;
    }
    for (double& x : z) x = c.cube ? unif(rng) : norm(rng);
    velquad::transform::MapPlan plan;
    velquad::transform::make_map_plan(n, l.data(), mu.data(), c.numtrn, delta.data(),
                                      types.data(), plan);
    double block = 1e300, single = 1e300, sink = 0;
    for (int round = 0; round < rounds; ++round) {
      auto t0 = std::chrono::steady_clock::now();
      for (int r = 0; r < reps; ++r) {
        velquad::transform::map_block(plan, count, z.data(), y.data(), logjac.data());
        sink += logjac[r % count];
      }
      block = std::min(block, nanoseconds_since(t0));
      t0 = std::chrono::steady_clock::now();
      for (int r = 0; r < reps; ++r)
        for (int k = 0; k < count; ++k) {
          velquad::transform::covtrn(n, l.data(), mu.data(), c.numtrn, delta.data(),
                                     types.data(), logjac[k], z.data() + k * n,
                                     y.data() + k * n);
          sink += logjac[k];
        }
      single = std::min(single, nanoseconds_since(t0));
    }
    const double per = static_cast<double>(reps) * count * n;
    std::printf("%-24s %3d %12.2f %12.2f\n", c.name, n, block / per, single / per);
    if (sink == 42) std::printf(" ");  // keeps the work from being optimised away
  }
}
