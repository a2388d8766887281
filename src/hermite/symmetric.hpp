// Modified Gauss-Hermite integration: one nested sequence of fully symmetric rules against
// the standard normal density, every integrand value reused by the later levels.
#pragma once

#include "common/block.hpp"
#include "hermite/generators.hpp"
#include "hermite/product.hpp"

namespace velquad::hermite {

// Longest partition, degree-index and point vector; larger dimensions get inform 2.
constexpr int kMaxSymmetricDim = 1000;

// Length of the dispatcher's work store, which direct callers of hrmsym_ provide as well.
constexpr long long kWorkLength = VELQUAD_WORK_LENGTH;

// Partitions of modulus at most `level` into at most n parts.
constexpr long long partition_count(int n, int level) {
  long long ways[kMaxLevel + 1] = {1};
  const int largest = n < level ? n : level;
  for (int size = 1; size <= largest; ++size)
    for (int m = size; m <= level; ++m) ways[m] += ways[m - size];
  long long total = 0;
  for (int m = 0; m <= level; ++m) total += ways[m];
  return total;
}
constexpr long long kMaxPartitions = partition_count(kMaxLevel, kMaxLevel);

struct WorkStore {
  double* data;
  long long length;  // doubles
};

// The method. finest is in/out: on a restart it holds the previous call's estimates. Stops
// before a level whose partitions would not fit the store, keeping the last complete
// level's results. inform 2 (nothing evaluated) when n > kMaxSymmetricDim or one point does
// not fit the block store. n <= 4 goes whole to hermit.
void hrmsym(int n, int numfun, const Controls& controls, const BlockIntegrand& f, double* finest,
            double* abserr, Outcome& outcome, WorkStore work);

struct LevelRun {
  long long newpts;  // evaluations made
  int nparts;        // partitions of modulus <= the last level added
};

// What the next level of the retained integration needs (the store as a continuation finds
// it): its new points, unless it lies beyond the last level or its partitions beyond the
// store. A new integration's first level is the single point at the origin.
struct NextLevel {
  long long points;
  bool beyond_last_level;
  bool beyond_store;
};
NextLevel next_level(int n, int numfun, WorkStore work);

// The points level lastlv + 1 adds to a store that holds the levels up to lastlv: those of
// the generator sets it weighs that no earlier level evaluated.
long long level_points(int n, int numfun, int lastlv, const double* store);

// Adds the levels lastlv + 1 .. min(level, 25) to finest; store holds numfun + 1 doubles
// per partition. Sets lastlv = level.
void hrmtrl(int n, int numfun, const BlockIntegrand& f, int& lastlv, int level, double* finest,
            double* store, LevelRun& run);

// The weight level m adds to the generator set of part (modulus partsm).
double weight(int n, double* acc, const int* part, int* kvec, int partsm, int m);

// symsum[0..numfun-1]: the sign-averaged sum over the generator set of part;
// symsum[numfun]: its number of points. part is permuted and restored.
void fulsmh(int n, int* part, int numfun, const BlockIntegrand& f, double* symsum, double* x);

// Next partition in the enumeration order (partno 0 starts it).
void nxpart(int& partno, int n, int* part, int& partsm);

}  // namespace velquad::hermite
