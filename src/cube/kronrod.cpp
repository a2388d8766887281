// Globally adaptive Gauss-Kronrod integration in one variable.
#include "cube/kronrod.hpp"

#include <cmath>

#include "common/estimators.hpp"
#include "common/types.hpp"
#include "cube/kronrod_table.hpp"
#include "cube/point_block.hpp"

namespace velquad::cube {

namespace {

// Points in the rule's order: the centre, then each node pair outermost first, the right
// node of a pair before the left. K and G build up in basval and rgnerr.
struct KronrodSums {
  int numfun;
  double* k;
  double* g;
  double* right;  // values at the right node of the pair in progress
  int index = 0;

  void operator()(const double* values, int count) {
    for (int p = 0; p < count; ++p, ++index) {
      const double* v = values + static_cast<long>(p) * numfun;
      if (index == 0) {
        for (int j = 0; j < numfun; ++j) {
          k[j] = kKronrodCentre * v[j];
          g[j] = kGaussCentre * v[j];
        }
      } else if (index % 2 == 1) {
        for (int j = 0; j < numfun; ++j) right[j] = v[j];
      } else {
        const int node = index / 2 - 1;
        for (int j = 0; j < numfun; ++j) {
          const double pair = right[j] + v[j];
          k[j] += kKronrodWeights[node] * pair;
          g[j] += kGaussWeights[node] * pair;
        }
      }
    }
  }
};

// Whether an interval may be halved. Only at an end of [0, 1] does halving reach intervals
// this narrow, and an integrand singular there (a tail heavier than the normal one seen
// through the normal quantile) grows like 1/z: the nodes of a half-width of 1e-300 lie
// beyond 1e-303, where the normal weight removed, exp(x^2 / 2) at |x| = 37.2, is about
// 1e300, and below about 1e-310 it overflows, long before the interval's weighted value
// becomes small. An interval narrower than that keeps the error it has.
bool halvable(double hwidth) {
  constexpr double kNarrowestHalf = 1e-300;
  return std::fabs(hwidth) * 0.5 >= kNarrowestHalf;
}

}  // namespace

void kronrod_interval(double center, double hwidth, const BlockIntegrand& f, double* basval,
                      double* rgnerr, double& greate, double* scratch) {
  KronrodSums sums{f.numfun, basval, rgnerr, scratch};
  PointBlock<KronrodSums> block(f, sums);
  *block.slot() = center;
  for (double node : kKronrodNodes) {
    *block.slot() = center + node * hwidth;
    *block.slot() = center - node * hwidth;
  }
  block.flush();
  greate = 0;
  for (int j = 0; j < f.numfun; ++j) {
    rgnerr[j] = std::fabs(hwidth * (basval[j] - rgnerr[j]));
    basval[j] = hwidth * basval[j];
    // A NaN error does not count, nor do the components carried along.
    if (j < tested_count(f) && rgnerr[j] > greate) greate = rgnerr[j];
  }
}

double kronrod_scalar(double left, double hwidth, ScalarFunction func, double& err) {
  double x = left + hwidth;
  const double centre = func(&x);
  double k = kKronrodCentre * centre;
  double g = kGaussCentre * centre;
  for (int j = 0; j < 7; ++j) {
    x = left + hwidth * (1 + kKronrodNodes[j]);
    const double right = func(&x);
    x = left + hwidth * (1 - kKronrodNodes[j]);
    const double pair = right + func(&x);
    k += kKronrodWeights[j] * pair;
    g += kGaussWeights[j] * pair;
  }
  err = std::fabs(hwidth * (k - g));
  return hwidth * k;
}

void kronrod_pass(double lower, double upper, const PassLimits& limits, const Request& req,
                  int restart, const BlockIntegrand& f, const Partition& part, int& sbrgns,
                  double* finest, double* abserr, int& neval, int& inform,
                  EvaluationCount& count) {
  constexpr int kIntervalPoints = 15;
  const int numfun = part.numfun;
  neval = 0;
  if (restart == 0) {
    part.centres[0] = (lower + upper) * 0.5;
    part.hwidths[0] = (upper - lower) * 0.5;
    kronrod_interval(part.centres[0], part.hwidths[0], f, part.values_of(0), part.errors_of(0),
                     part.greate[0], part.scratch);
    for (int j = 0; j < numfun; ++j) {
      finest[j] = part.values[j];
      abserr[j] = part.errors[j];
    }
    neval = kIntervalPoints;
    count.made += kIntervalPoints;
  }
  int last = 0;  // the interval bisected last in this pass
  for (;;) {
    inform = 0;
    for (int j = 0; j < numfun; ++j)
      if (misses_tolerance(abserr[j], req.absreq, req.relreq, judged_estimate(f, finest, j)))
        inform = 1;
    if (!(sbrgns < limits.minsub || (inform == 1 && sbrgns < limits.maxsub))) return;
    if (count.made + 2 * kIntervalPoints > count.limit) return;
    // The interval of largest error among those that can still be halved; with none left
    // the pass ends with the request missed.
    int imax = halvable(part.hwidths[last]) ? last : -1;
    for (int r = 0; r < sbrgns; ++r)
      if (halvable(part.hwidths[r]) &&
          (imax < 0 || part.greate[r] > part.greate[imax]))
        imax = r;
    if (imax < 0) return;
    const int fresh = sbrgns++;
    const double h = part.hwidths[imax] * 0.5;
    part.hwidths[imax] = h;
    part.hwidths[fresh] = h;
    part.centres[fresh] = part.centres[imax] + h;
    part.centres[imax] -= h;
    kronrod_interval(part.centres[imax], h, f, part.values_of(imax), part.errors_of(imax),
                     part.greate[imax], part.scratch);
    kronrod_interval(part.centres[fresh], h, f, part.values_of(fresh), part.errors_of(fresh),
                     part.greate[fresh], part.scratch);
    neval += 2 * kIntervalPoints;
    count.made += 2 * kIntervalPoints;
    last = imax;
    for (int j = 0; j < numfun; ++j) {
      double value = 0, error = 0;
      for (int r = 0; r < sbrgns; ++r) {
        value += part.values_of(r)[j];
        error += part.errors_of(r)[j];
      }
      finest[j] = value;
      abserr[j] = error;
    }
  }
}

double adaptive_scalar(double lower, double upper, ScalarFunction func, double reltol,
                       int& neval) {
  constexpr int kMaxIntervals = 500;
  double left[kMaxIntervals], hwidth[kMaxIntervals], result[kMaxIntervals],
      error[kMaxIntervals];
  left[0] = lower;
  hwidth[0] = (upper - lower) * 0.5;
  neval = 0;
  int nsub = 1;
  int cur = 0;
  for (;;) {
    result[cur] = kronrod_scalar(left[cur], hwidth[cur], func, error[cur]);
    neval += 15;
    double sum = 0, toterr = 0;
    int imax = cur;
    for (int r = 0; r < nsub; ++r) {
      sum += result[r];
      toterr += error[r];
      if (error[r] > error[imax]) imax = r;
    }
    if (!(toterr > reltol * std::fabs(sum)) || nsub == kMaxIntervals) return sum;
    const int fresh = nsub;
    left[fresh] = left[imax] + hwidth[imax];
    hwidth[fresh] = hwidth[imax] * 0.5;
    hwidth[imax] = hwidth[fresh];
    result[fresh] = kronrod_scalar(left[fresh], hwidth[fresh], func, error[fresh]);
    neval += 15;
    ++nsub;
    cur = imax;
  }
}

}  // namespace velquad::cube
