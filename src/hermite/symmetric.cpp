// The levels of the nested fully symmetric rules, their weights and their generator sets.
#include "hermite/symmetric.hpp"

#include <climits>
#include <cmath>

#include "common/convergence.hpp"
#include "common/estimators.hpp"
#include "common/kernels.hpp"
#include "common/status.hpp"
#include "common/types.hpp"
#include "hermite/state.hpp"

namespace velquad::hermite {
namespace {

// GeneratorWeights, filled on the first call of weight().
double generator_weight[kMaxLevel + 1][kMaxLevel + 1];

void build_generator_weights() {
  for (auto& row : generator_weight)
    for (double& w : row) w = 0;
  generator_weight[0][0] = 1;
  for (int i = 0; i < kGenerators; ++i) {
    const double li = kLambda[i] * kLambda[i];
    const int first = i > 1 ? i : 1;
    double product = 1;
    for (int k = 0; k < kGenerators; ++k) {
      if (k != i) product *= li - kLambda[k] * kLambda[k];
      if (k >= first) generator_weight[i][k] = kLevelFactor[k] / product;
    }
  }
}

// Scratch of the method, sized for the longest vectors it accepts.
int part_scratch[kMaxSymmetricDim];
int kvec_scratch[kMaxSymmetricDim];
double acc_scratch[kMaxSymmetricDim];
double x_scratch[kMaxSymmetricDim];
double level_weight[kMaxPartitions];

// The weights of the generator sets of level m on n variables by partition number, as far
// as a pass over the partitions has computed them: the look-ahead at a level's points and
// the level itself need the same ones, in the same order.
struct LevelWeights {
  int n = 0;
  int m = -1;
  int count = 0;
  double w[kMaxPartitions];
};
LevelWeights level_cache;

// weight() of the current partition (number partno, in the order of nxpart) of level m.
double level_set_weight(int n, int m, int partno, int partsm) {
  LevelWeights& c = level_cache;
  if (c.n != n || c.m != m) {
    c.n = n;
    c.m = m;
    c.count = 0;
  }
  if (partno <= c.count) return c.w[partno - 1];
  const double w = weight(n, acc_scratch, part_scratch, kvec_scratch, partsm, m);
  if (partno == c.count + 1 && partno <= kMaxPartitions) c.w[c.count++] = w;
  return w;
}

// Points of one or more generator sets waiting in the block store, each with the sums it
// adds to and its sign weight, added in the order the points were made.
struct SetBatch {
  BlockView block;
  int n;
  int numfun;
  int count;
};
double* batch_sums[kMaxBlock];
double batch_sign[kMaxBlock];

void flush(const BlockIntegrand& f, SetBatch& batch) {
  if (batch.count == 0) return;
  f(batch.count, batch.block.points, batch.block.values);
  // Runs of points of one generator set go into its sums together.
  for (int p = 0; p < batch.count;) {
    int end = p + 1;
    while (end < batch.count && batch_sums[end] == batch_sums[p]) ++end;
    add_rows(end - p, batch.numfun, batch.block.values + p * batch.numfun,
             [p](int k) { return batch_sign[p + k]; }, batch_sums[p]);
    p = end;
  }
  batch.count = 0;
}

void reverse(int* a, int count) {
  for (int i = 0, j = count - 1; i < j; ++i, --j) {
    const int t = a[i];
    a[i] = a[j];
    a[j] = t;
  }
}

// Queues the points of the generator set of part into the batch, in the order of sign
// patterns (first coordinate fastest) within distinct permutations; entry gets the sums.
// Returns the number of points.
long long queue_set(int n, int* part, double* x, double* entry, const BlockIntegrand& f,
                    SetBatch& batch) {
  double sgnwt = 1;
  for (int i = 0; i < n; ++i)
    if (part[i] != 0) sgnwt *= 0.5;
  for (int k = 0; k < batch.numfun; ++k) entry[k] = 0;
  long long count = 0;
  for (;;) {
    for (int i = 0; i < n; ++i) x[i] = -kLambda[part[i]];
    for (;;) {
      double* point = batch.block.points + batch.count * n;
      for (int i = 0; i < n; ++i) point[i] = x[i];
      batch_sums[batch.count] = entry;
      batch_sign[batch.count] = sgnwt;
      ++count;
      if (++batch.count == batch.block.capacity) flush(f, batch);
      // Next sign pattern; a zero coordinate never turns positive, so it carries.
      int i = 0;
      while (i < n) {
        x[i] = -x[i];
        if (x[i] > 0) break;
        ++i;
      }
      if (i == n) break;
    }
    // Next distinct permutation; the last one reverses back to nonincreasing order.
    if (n == 1) break;
    int first = 1;
    while (first < n && !(part[first] < part[first - 1])) ++first;
    if (first == n) {
      reverse(part, n);
      break;
    }
    reverse(part, first);
    int j = first - 1;
    while (!(part[j] > part[first])) --j;
    const int t = part[j];
    part[j] = part[first];
    part[first] = t;
  }
  entry[batch.numfun] = static_cast<double>(count);
  return count;
}

bool fits_block(int n, int numfun) { return block_view(n, numfun).capacity >= 1; }

// Point counts far beyond any budget stop growing here, so that no product overflows.
constexpr long long kCountCap = 1LL << 50;

long long capped_product(long long a, long long b) {
  if (a == 0 || b == 0) return 0;
  return a > kCountCap / b ? kCountCap : a * b;
}

// Points of the generator set of part: its distinct permutations times the sign patterns
// of its nonzero coordinates.
long long set_points(int n, const int* part) {
  int multiplicity[kMaxLevel + 1] = {};
  for (int i = 0; i < n; ++i) ++multiplicity[part[i]];
  long long count = 1;
  int remaining = n;
  for (int k : multiplicity) {
    // The binomial coefficient (remaining choose k), exact until it passes the cap.
    long long binomial = 1;
    for (int i = 0; i < k && binomial < kCountCap; ++i)
      binomial = binomial > kCountCap / (remaining - i)
                     ? kCountCap
                     : binomial * (remaining - i) / (i + 1);
    count = capped_product(count, binomial);
    remaining -= k;
  }
  for (int i = multiplicity[0]; i < n; ++i) count = capped_product(count, 2);
  return count;
}

// The store's entries: numfun sums and the point count per partition, in partition order.
const double* entry_of(const double* store, int numfun, int partno) {
  return store + static_cast<long long>(partno - 1) * (numfun + 1);
}

}  // namespace

long long level_points(int n, int numfun, int lastlv, const double* store) {
  const int m = lastlv + 1;
  if (m > kMaxLevel || n < 1 || n > kMaxSymmetricDim) return 0;
  long long total = 0;
  int partno = 0, partsm = 0;
  nxpart(partno, n, part_scratch, partsm);
  // The choice of hrmtrl: a set of this level's modulus is new; an older one is evaluated
  // now if it had no weight before.
  while (partsm <= m) {
    const double w = level_set_weight(n, m, partno, partsm);
    const bool evaluate = w != 0 && (partsm == m || entry_of(store, numfun, partno)[numfun] == 0);
    if (evaluate) total = total + set_points(n, part_scratch);
    if (total > kCountCap) total = kCountCap;
    nxpart(partno, n, part_scratch, partsm);
  }
  return total;
}

void nxpart(int& partno, int n, int* part, int& partsm) {
  if (partno == 0) {
    for (int i = 0; i < n; ++i) part[i] = 0;
    partsm = 0;
    partno = 1;
    return;
  }
  if (n == 1) {
    part[0] = partsm + 1;
  } else {
    int j = 1;
    while (j < n && !(part[j] + 1 < part[0])) ++j;
    if (j < n) {
      int sum = 0;
      for (int i = 0; i <= j; ++i) sum += part[i];
      const int raised = part[j] + 1;
      for (int i = 1; i <= j; ++i) part[i] = raised;
      part[0] = sum - j * raised;
      ++partno;
      return;
    }
    part[0] = partsm + 1;
    for (int i = 1; i < n; ++i) part[i] = 0;
  }
  partsm += 1;
  ++partno;
}

double weight(int n, double* acc, const int* part, int* kvec, int partsm, int m) {
  if (generator_weight[0][0] == 0) build_generator_weights();
  const auto gw = [](int i, int k) { return generator_weight[i][k]; };
  if (n == 1) return gw(part[0], part[0] + m - partsm);
  for (int i = 1; i < n; ++i) {
    acc[i] = 0;
    kvec[i] = part[i];
  }
  kvec[0] = part[0] + m - partsm;
  acc[0] = gw(part[0], kvec[0]);
  int i = 1;
  for (;;) {
    acc[i] += gw(part[i], kvec[i]) * acc[i - 1];
    acc[i - 1] = 0;
    kvec[0] -= 1;
    kvec[i] += 1;
    if (kvec[0] >= part[0]) {
      acc[0] = gw(part[0], kvec[0]);
      i = 1;
      continue;
    }
    kvec[0] += kvec[i] - part[i];
    kvec[i] = part[i];
    if (i == n - 1) return acc[n - 1];
    ++i;
  }
}

void fulsmh(int n, int* part, int numfun, const BlockIntegrand& f, double* symsum, double* x) {
  SetBatch batch{block_view(n, numfun), n, numfun, 0};
  if (batch.block.capacity < 1) return;
  for (int i = 0; i < n; ++i)
    if (part[i] < 0 || part[i] >= kGenerators) {  // no such generator: the set has no weight
      for (int k = 0; k <= numfun; ++k) symsum[k] = 0;
      return;
    }
  queue_set(n, part, x, symsum, f, batch);
  flush(f, batch);
}

void hrmtrl(int n, int numfun, const BlockIntegrand& f, int& lastlv, int level, double* finest,
            double* store, LevelRun& run) {
  run.newpts = 0;
  run.nparts = 0;
  if (n < 1 || n > kMaxSymmetricDim || !fits_block(n, numfun)) return;
  if (lastlv + 1 == 0)
    for (int k = 0; k < numfun; ++k) finest[k] = 0;
  const int top = level < kMaxLevel ? level : kMaxLevel;
  const long long stride = numfun + 1;
  SetBatch batch{block_view(n, numfun), n, numfun, 0};
  for (int m = lastlv + 1; m <= top; ++m) {
    int partno = 0, partsm = 0;
    nxpart(partno, n, part_scratch, partsm);
    while (partsm <= m) {
      const double w = level_set_weight(n, m, partno, partsm);
      double* entry = store + (partno - 1) * stride;
      bool evaluate = false;
      if (partsm == m) {
        for (int k = 0; k <= numfun; ++k) entry[k] = 0;
        evaluate = w != 0;
      } else {
        evaluate = entry[numfun] == 0 && w != 0;
      }
      if (evaluate) run.newpts += queue_set(n, part_scratch, x_scratch, entry, f, batch);
      level_weight[partno - 1] = w;
      nxpart(partno, n, part_scratch, partsm);
    }
    // The sums are complete only once the last block is in; then the level's weights are
    // added in partition order, as a point-by-point run adds them.
    flush(f, batch);
    run.nparts = partno - 1;
    for (int p = 0; p < run.nparts; ++p) {
      const double* entry = store + p * stride;
      for (int k = 0; k < numfun; ++k) finest[k] += level_weight[p] * entry[k];
    }
  }
  lastlv = level;
}

void hrmsym(int n, int numfun, const Controls& controls, const BlockIntegrand& f, double* finest,
            double* abserr, Outcome& outcome, WorkStore work) {
  outcome.inform = 1;
  if (n <= 4) {
    hermit(n, numfun, controls, f, finest, abserr, outcome, work.data);
    return;
  }
  outcome.neval = 0;
  if (n > kMaxSymmetricDim || !fits_block(n, numfun)) {
    outcome.inform = status::hermite::kNoRoom;
    return;
  }
  double* levmean = work.data;
  double* levvar = work.data + numfun;
  double* store = work.data + 3 * static_cast<long long>(numfun);
  SymmetricState& state = hermite_state().symmetric;
  if (controls.restar == 0) {
    state = SymmetricState{};
    for (int k = 0; k < numfun; ++k) levmean[k] = levvar[k] = 0;
  }
  if (controls.maxvls < 0 || state.level > kMaxLevel) return;
  long long neval = 0;
  for (;;) {
    // A level whose partitions would not fit is not begun: the results of the last
    // complete level stand, with their status. Under a hard budget, neither is a level
    // whose points would take the call past it.
    const long long needed = 3LL * numfun + partition_count(n, state.level) * (numfun + 1LL);
    if (needed > work.length) break;
    if (controls.hard_budget &&
        neval + level_points(n, numfun, state.lastlv, store) > controls.maxvls)
      break;
    LevelRun run{};
    hrmtrl(n, numfun, f, state.lastlv, state.level, finest, store, run);
    const double newpts = static_cast<double>(run.newpts);
    const double d = newpts * std::sqrt(newpts);
    state.sumwt += d;
    for (int k = 0; k < numfun; ++k) {
      const double spread = (finest[k] - levmean[k]) / state.sumwt;
      levmean[k] += d * spread;
      levvar[k] = (levvar[k] / state.sumwt + d * spread * spread) * (state.sumwt - d);
    }
    outcome.inform = 0;
    const int kept = state.level - 1 < kTailHistory ? state.level - 1 : kTailHistory;
    for (int k = 0; k < numfun; ++k) {
      // The spread of the level results, or the extrapolated change between levels where
      // that is larger (the levels of a slowly converging sequence agree too well).
      const double spread = std::sqrt(levvar[k]);
      if (state.level == 0) {
        abserr[k] = std::fabs(finest[k]);
      } else if (k < kMaxComponents) {
        const int count = push_difference(state.differences[k], kept,
                                          std::fabs(finest[k] - state.previous[k]));
        const double tail = tail_error(state.differences[k], count);
        abserr[k] = tail > spread ? tail : spread;
      } else {
        abserr[k] = spread;
      }
      if (k < kMaxComponents) state.previous[k] = finest[k];
      if (misses_tolerance(abserr[k], controls.absreq, controls.relreq,
                           judged_estimate(f, finest, k)))
        outcome.inform = 1;
    }
    neval += run.newpts;
    outcome.neval = neval < INT_MAX ? static_cast<int>(neval) : INT_MAX;
    state.level += 1;
    if (!(neval <= controls.maxvls && state.level <= kMaxLevel &&
          (outcome.inform == 1 || neval < controls.minvls)))
      break;
  }
}

NextLevel next_level(int n, int numfun, WorkStore work) {
  const SymmetricState& state = hermite_state().symmetric;
  NextLevel next{0, false, false};
  if (state.level > kMaxLevel) {
    next.beyond_last_level = true;
    return next;
  }
  const long long needed = 3LL * numfun + partition_count(n, state.level) * (numfun + 1LL);
  if (needed > work.length) {
    next.beyond_store = true;
    return next;
  }
  next.points = level_points(n, numfun, state.lastlv, work.data + 3LL * numfun);
  return next;
}

}  // namespace velquad::hermite
