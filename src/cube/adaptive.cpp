// The passes, the argument check, the adaptive loop and the choice of the subdivision axis.
#include "cube/adaptive.hpp"

#include <climits>
#include <cmath>

#include "common/estimators.hpp"
#include "common/status.hpp"
#include "common/types.hpp"
#include "cube/basic_rules.hpp"
#include "cube/heap.hpp"
#include "cube/kronrod.hpp"
#include "cube/point_block.hpp"
#include "cube/state.hpp"

namespace velquad::cube {

int rule_charge(int n, int key) {
  if (n == 1) return 15;
  const long long dn = n, t = 1LL << n;
  long long num;
  if (key == 2)
    num = t + 4 * dn * (dn - 1) * (dn - 2) / 3 + 6 * dn * dn + 4 * dn + 1;
  else if (key == 1 || (key == 0 && n <= 11))
    num = t + 2 * dn * (dn + 3) + 1;
  else
    num = 2 * dn * (dn + 4) + 1;
  return static_cast<int>(num);
}

namespace {

long long points_of(const BasicRule& rule) {
  long long points = 0;
  for (int k = 0; k < rule.wtleng; ++k) points += static_cast<long long>(rule.rulpts[k]);
  return points;
}

int axis_points(AxisTest test, int n) {
  return 1 + (test == AxisTest::kFourthDifference ? 4 : 8) * n;
}

}  // namespace

long long rule_points(int n, int key) {
  if (n == 1) return 15;
  BasicRule rule;
  build_rule(n, key, rule);
  return points_of(rule);
}

long long division_points(const AdaptiveVariant& variant, int n, int key) {
  if (n == 1) return 2 * rule_points(1, key);  // two Kronrod intervals, no axis test
  return axis_points(variant.axis, n) + 2 * rule_points(n, key);
}

bool resumable(const AdaptiveState& state, int n, int numfun, int lenwrk) {
  return state.formed && state.n == n && state.numfun == numfun && state.lenwrk == lenwrk;
}

long long smallest_budget(const AdaptiveVariant& variant, int n, int key, bool continuing) {
  const long long num = rule_charge(n, key);
  if (continuing) {
    // The pass divides only while its budget pays for 2 NUM, and then makes the division.
    const long long division = division_points(variant, n, key);
    return 2 * num > division ? 2 * num : division;
  }
  // The passes get MAXVLS/7, 2 MAXVLS/7 and 4 MAXVLS/7: the last must reach NUM.
  return 7 * ((num + 3) / 4);
}

long long store_capacity(int n, int numfun, int lenwrk) {
  const long long nf = numfun;
  return (lenwrk - n - 6 * nf) / (2 * (nf + n + 1));
}

long long store_budget(const AdaptiveState& state, int n, int numfun, int lenwrk, int key,
                       bool continuing) {
  const long long twice = 2LL * rule_charge(n, key);
  const long long capacity = store_capacity(n, numfun, lenwrk);
  // A pass may reach MAXPTS / (2 NUM) subregions beyond those it starts with. A new
  // integration's three passes get 7 MAXVLS / 7 between them and start from one subregion.
  if (continuing) return twice * (capacity - state.sbrgns + 1) - 1;
  return twice * (capacity - 1);
}

int check_pass(const CheckArgs& a, int sbrgns, PassLimits& limits) {
  namespace code = status::adaptive;
  int ifail = (a.key >= 0 && a.key <= 3) ? int{status::kAccuracyReached} : int{code::kBadKey};
  // A dimension out of range must not reach the limits (arrays of maxdim entries) nor the
  // rule sizes, which grow like 2^n: the tests that need it are skipped and 3 stands.
  const bool dimension_ok = a.n >= 1 && a.n <= a.maxdim && a.n <= kMaxDim;
  if (!dimension_ok) ifail = code::kBadDimension;
  const int num = dimension_ok ? rule_charge(a.n, a.key) : 0;
  if (a.numfun < 1) ifail = code::kNoComponents;
  if (dimension_ok) {
    for (int i = 0; i < a.n; ++i)
      if (a.lower[i] == a.upper[i]) ifail = code::kEmptyBox;
    if (a.maxpts < num) ifail = code::kBudgetBelowRule;
  }
  if (a.maxpts < a.minpts) ifail = code::kMinimumAboveMaximum;
  const long long twice = 2LL * (num > 0 ? num : 1);
  const long long maxsub = a.maxpts / twice + sbrgns;
  long long minsub = a.minpts / twice + 1;
  if (minsub < 1) minsub = 1;
  limits.num = num;
  limits.maxsub = static_cast<int>(maxsub);
  limits.minsub = static_cast<int>(minsub);
  if (a.absreq < 0 && a.relreq < 0) ifail = code::kNoRequest;
  if (dimension_ok) {
    const long long need = a.n + 6LL * a.numfun + 2LL * (a.n + a.numfun + 1) * maxsub;
    // A point and its values must also fit the block store the rules are evaluated in.
    if (a.lenwrk < need || a.n + static_cast<long long>(a.numfun) > kBlockStore)
      ifail = code::kStoreTooSmall;
  }
  if (a.restar != 0 && a.restar != 1) ifail = code::kBadRestart;
  return ifail;
}

Partition carve_partition(int n, int numfun, int lenwrk, double* work) {
  const long long nf = numfun;
  const long long mw = (lenwrk - n - 6 * nf) / (2 * (nf + n + 1));
  Partition p;
  p.n = n;
  p.numfun = numfun;
  p.capacity = static_cast<int>(mw);
  p.values = work;
  p.errors = p.values + nf * mw;
  p.centres = p.errors + nf * mw;
  p.hwidths = p.centres + n * mw;
  p.greate = p.hwidths + n * mw;
  p.heap = p.greate + mw;
  p.x = p.heap + mw;
  p.scratch = p.x + n;
  p.oldest = work + (lenwrk - nf);
  return p;
}

namespace {

// Fourth or eighth differences along each axis, accumulated point by point in the order
// of the points: the centre, then each axis's points from the lowest up.
struct AxisDifferences {
  AxisTest test;
  int n;
  int numfun;
  int tested;
  const double* hwidth;
  double* f0;
  double* d;
  int per_axis;
  int index;
  double difmax;
  int divaxn;

  void finish_axis(int axis) {
    double sum = 0;
    for (int j = 0; j < tested; ++j) {
      const double f = std::fabs(f0[j]);
      const double dj = std::fabs(d[j]);
      const double threshold = test == AxisTest::kFourthDifference ? dj / 8 : dj / 256;
      if (f + threshold > f) sum += dj;  // not negligible against the centre value
    }
    if (test == AxisTest::kEighthDifference) sum = std::sqrt(hwidth[axis]) * sum;
    if (sum > difmax) {
      difmax = sum;
      divaxn = axis;
    }
  }

  void operator()(const double* values, int count) {
    for (int p = 0; p < count; ++p, ++index) {
      const double* v = values + static_cast<long>(p) * numfun;
      if (index == 0) {
        for (int j = 0; j < numfun; ++j) f0[j] = v[j];
        continue;
      }
      const int axis = (index - 1) / per_axis, step = (index - 1) % per_axis;
      if (test == AxisTest::kFourthDifference) {
        // F1 - 4 F2 + 6 F0 - 4 F3 + F4, left to right.
        for (int j = 0; j < numfun; ++j) {
          switch (step) {
            case 0: d[j] = v[j]; break;
            case 1: d[j] = d[j] - 4 * v[j] + 6 * f0[j]; break;
            case 2: d[j] = d[j] - 4 * v[j]; break;
            default: d[j] = d[j] + v[j]; break;
          }
        }
      } else {
        // Binomial weights of the eighth difference for k = -4..-1, 1..4.
        constexpr double kWeights[8] = {1, -8, 28, -56, -56, 28, -8, 1};
        for (int j = 0; j < numfun; ++j) {
          if (step == 0) d[j] = 70 * f0[j];
          d[j] = d[j] + kWeights[step] * v[j];
        }
      }
      if (step == per_axis - 1) finish_axis(axis);
    }
  }
};

}  // namespace

int division_axis(AxisTest test, const double* center, const double* hwidth,
                  const BlockIntegrand& f, double* scratch) {
  const int n = f.n;
  int widest = 0;
  for (int i = 1; i < n; ++i)
    if (hwidth[i] > hwidth[widest]) widest = i;
  const int per_axis = test == AxisTest::kFourthDifference ? 4 : 8;
  AxisDifferences diffs{test,    n,        f.numfun, tested_count(f), hwidth, scratch,
                        scratch + f.numfun, per_axis, 0, 0, widest};
  PointBlock<AxisDifferences> block(f, diffs);
  double* x = block.slot();
  for (int k = 0; k < n; ++k) x[k] = center[k];
  for (int i = 0; i < n; ++i) {
    for (int step = 0; step < per_axis; ++step) {
      x = block.slot();
      for (int k = 0; k < n; ++k) x[k] = center[k];
      if (test == AxisTest::kFourthDifference) {
        constexpr double kMultiple[4] = {4, 2, 2, 4};  // fifths of the half-width
        const double offset = kMultiple[step] * hwidth[i] / 5;
        x[i] = step < 2 ? center[i] - offset : center[i] + offset;
      } else {
        const int k = step < 4 ? step - 4 : step - 3;
        x[i] = center[i] + k * hwidth[i] / 5;
      }
    }
  }
  block.flush();
  return diffs.divaxn;
}

namespace {

// Estimates and errors of every component from the partition; inform 1 if one misses.
void combine(ErrorSum errors, double sign, const Request& req, const Partition& part,
             int sbrgns, int tested, double* finest, double* abserr, int& inform) {
  inform = 0;
  for (int j = 0; j < part.numfun; ++j) {
    double value = 0, error = 0;
    for (int r = 0; r < sbrgns; ++r) {
      value += part.values_of(r)[j];
      const double e = part.errors_of(r)[j];
      error += errors == ErrorSum::kRootSumOfSquares ? e * e : e;
    }
    finest[j] = sign * value;
    abserr[j] = errors == ErrorSum::kRootSumOfSquares ? 3 * std::sqrt(error) : error;
    const double judged = j < tested ? finest[j] : finest[0];
    if (misses_tolerance(abserr[j], req.absreq, req.relreq, judged)) inform = 1;
  }
}

}  // namespace

void adaptive_pass(const AdaptiveVariant& variant, const double* lower, const double* upper,
                   const PassLimits& limits, const Request& req, int key, int restart,
                   const BlockIntegrand& f, const Partition& part, int& sbrgns, double* finest,
                   double* abserr, int& neval, int& inform, EvaluationCount& count) {
  const int n = part.n;
  BasicRule rule;
  build_rule(n, key, rule);
  const RuleView view = rule.view();
  const long long points = points_of(rule);
  const long long division = axis_points(variant.axis, n) + 2 * points;
  double sign = 1;
  if (variant.oriented)
    for (int i = 0; i < n; ++i)
      if (lower[i] > upper[i]) sign = -sign;
  neval = 0;
  if (restart == 0) {
    double* c = part.centre_of(0);
    double* h = part.hwidth_of(0);
    for (int i = 0; i < n; ++i) {
      c[i] = (lower[i] + upper[i]) * 0.5;
      h[i] = variant.oriented ? std::fabs(upper[i] - lower[i]) * 0.5 : (upper[i] - lower[i]) * 0.5;
    }
    apply_rule(view, c, h, f, part.scratch, part.values_of(0), part.errors_of(0),
               part.greate[0]);
    neval = limits.num;
    count.made += points;
    heap_place(1, sbrgns, part.heap, part.greate);
  }
  for (;;) {
    combine(variant.errors, sign, req, part, sbrgns, tested_count(f), finest, abserr, inform);
    if ((inform == 0 || sbrgns >= limits.maxsub) && sbrgns >= limits.minsub) return;
    if (count.made + division > count.limit) return;
    const int top = static_cast<int>(part.heap[0]);
    const int t = top - 1;
    const int axis = division_axis(variant.axis, part.centre_of(t), part.hwidth_of(t), f,
                                   part.scratch);
    double* ct = part.centre_of(t);
    double* ht = part.hwidth_of(t);
    const double h = ht[axis] * 0.5;
    ht[axis] = h;
    const int fresh = sbrgns++;
    double* cf = part.centre_of(fresh);
    double* hf = part.hwidth_of(fresh);
    for (int i = 0; i < n; ++i) {
      cf[i] = ct[i];
      hf[i] = ht[i];
    }
    ct[axis] -= h;
    apply_rule(view, ct, ht, f, part.scratch, part.values_of(t), part.errors_of(t),
               part.greate[t]);
    heap_place(top, sbrgns - 1, part.heap, part.greate);
    cf[axis] += h;
    apply_rule(view, cf, hf, f, part.scratch, part.values_of(fresh), part.errors_of(fresh),
               part.greate[fresh]);
    heap_place(sbrgns, sbrgns, part.heap, part.greate);
    neval += 2 * limits.num;
    count.made += division;
  }
}

void caller_pass(const AdaptiveVariant& variant, const double* lower, const double* upper,
                 const PassLimits& limits, const Request& req, int key, int restart,
                 const BlockIntegrand& f, const PassArrays& arrays, int& sbrgns,
                 double* finest, double* abserr, int& neval, int& ifail) {
  neval = 0;
  if (f.n < 2 || f.n > kMaxDim) {
    ifail = status::adaptive::kBadDimension;
    return;
  }
  const Partition part{f.n,           f.numfun,      limits.maxsub, arrays.rgnvls,
                       arrays.rgners, arrays.centrs, arrays.hwidts, arrays.greate,
                       arrays.pontrs, arrays.x,      arrays.rulwrk, nullptr};
  EvaluationCount count{kNoEvaluationLimit};
  adaptive_pass(variant, lower, upper, limits, req, key, restart, f, part, sbrgns, finest,
                abserr, neval, ifail, count);
}

namespace {

// The rate a of an error falling like T^-a that the passes' changes show, never assumed
// faster than 1/sqrt(T) (kSlowRate) nor slower than kSlowestRate. After passes ending at
// evaluations t1 < t2 < t3, the changes over (t1, t2) and (t2, t3) are in the ratio
// g(a) = (t2^-a - t3^-a) / (t1^-a - t2^-a), which falls with a: a change that shrinks less
// than g(1/2) says the estimates converge more slowly (on the 7-parameter logistic
// regression the changes grew, with the estimate 1 % short at every budget).
constexpr double kSlowRate = 0.5;
constexpr double kSlowestRate = 0.1;

double change_ratio(double a, double t1, double t2, double t3) {
  return (std::pow(t2, -a) - std::pow(t3, -a)) / (std::pow(t1, -a) - std::pow(t2, -a));
}

double measured_rate(double earlier, double later, double t1, double t2, double t3) {
  if (!(earlier > 0) || !(later >= 0)) return kSlowRate;  // no earlier change to compare
  const double r = later / earlier;
  if (r <= change_ratio(kSlowRate, t1, t2, t3)) return kSlowRate;
  if (r >= change_ratio(kSlowestRate, t1, t2, t3)) return kSlowestRate;
  double fast = kSlowRate, slow = kSlowestRate;  // g(fast) < r < g(slow)
  for (int i = 0; i < 40; ++i) {
    const double mid = (fast + slow) / 2;
    if (change_ratio(mid, t1, t2, t3) < r) fast = mid; else slow = mid;
  }
  return (fast + slow) / 2;
}

}  // namespace

void adaptive_integrate(const AdaptiveVariant& variant, AdaptiveState& state,
                        const AdaptiveControls& c, const BlockIntegrand& f, double* finest,
                        double* abserr, int& neval, int& inform, double* work) {
  // Only a partition formed for this shape of store can be continued; otherwise start anew.
  long long maxpts;
  int passes;
  if (c.restar == 0 || !resumable(state, c.n, c.numfun, c.lenwrk)) {
    state.sbrgns = 1;
    state.total = 0;
    state.formed = false;
    state.change_to = 0;
    maxpts = c.maxvls / 7;  // the passes spend 1/7, 2/7 and 4/7 of the budget
    state.firstb = static_cast<double>(maxpts);
    passes = 3;
  } else {
    maxpts = c.maxvls;
    passes = 1;
  }
  long long charged = 0;
  EvaluationCount count{c.hard_budget ? c.maxvls : kNoEvaluationLimit};
  const Request req{c.absreq, c.relreq};
  for (int pass = 0; pass < passes; ++pass, maxpts *= 2) {
    // A pass that finds no partition (the earlier passes failed the check) starts one.
    const int restart = state.formed ? 1 : 0;
    const CheckArgs args{kCheckMaxDim, c.n,  c.numfun, c.lower,   c.upper,  c.minvls,
                         static_cast<int>(maxpts < INT_MAX ? maxpts : INT_MAX),
                         c.absreq,     c.relreq, c.key, c.lenwrk, restart};
    PassLimits limits;
    inform = check_pass(args, state.sbrgns, limits);
    if (inform != 0) continue;
    const Partition part = carve_partition(c.n, c.numfun, c.lenwrk, work);
    if (restart == 0)
      for (int j = 0; j < c.numfun; ++j) part.oldest[j] = 0;
    // An R error inside the integrand may leave the pass half done: until it returns there
    // is no partition to continue.
    state.formed = false;
    int evaluated = 0;
    if (c.n == 1)
      kronrod_pass(c.lower[0], c.upper[0], limits, req, restart, f, part, state.sbrgns, finest,
                   abserr, evaluated, inform, count);
    else
      adaptive_pass(variant, c.lower, c.upper, limits, req, c.key, restart, f, part,
                    state.sbrgns, finest, abserr, evaluated, inform, count);
    state.formed = true;
    state.n = c.n;
    state.numfun = c.numfun;
    state.lenwrk = c.lenwrk;
    charged += evaluated;
    state.total += evaluated;
    // Widen only after a pass that evaluated something: an idle pass (already converged)
    // would otherwise multiply the error by sqrt(firstb / total) > 1 each time.
    // The change since the last pass stands for the error the rules' own estimates miss,
    // scaled to what is left of it if the error falls like 1/sqrt(evaluations), or more
    // slowly where the changes of the last two passes show it (measured_rate):
    // e(T) = change / ((T / T_before)^a - 1), twice the change after a pass that doubles the
    // evaluations at a = 1/2, less after a long continuation.
    // Where the rules' own error at the end of the pass before fell short of the change
    // that followed, their estimates are seen to miss, and the change of the pass before
    // answers too (scaled from its own span), the larger of the two standing: a pass that
    // finds little new mass, while the one before it found much, does not show the
    // estimates to have settled (on a curved posterior the passes moved 0.4, then 0.02,
    // with 0.24 still missing, while the rules' own error was 0.006).
    if (evaluated > 0 && evaluated < state.total) {
      const double total = static_cast<double>(state.total);
      const double factor = std::sqrt(state.firstb / total);
      const double before = total - evaluated;
      const double sqrt_remaining = 1 / (std::sqrt(total / before) - 1);
      const bool earlier = state.change_to > 0;
      const double earlier_remaining =
          earlier ? 1 / (std::sqrt(total / static_cast<double>(state.change_from)) -
                         std::sqrt(total / static_cast<double>(state.change_to)))
                  : 0;
      const int kept = c.numfun < kMaxComponents ? c.numfun : kMaxComponents;
      for (int j = 0; j < c.numfun; ++j) {
        const double change = std::fabs(finest[j] - part.oldest[j]);
        const double rate =
            earlier && j < kept
                ? measured_rate(state.change[j], change,
                                static_cast<double>(state.change_from),
                                static_cast<double>(state.change_to), total)
                : kSlowRate;
        double missed = rate == kSlowRate ? sqrt_remaining * change
                                          : change / (std::pow(total / before, rate) - 1);
        if (earlier && j < kept && change > state.rule_error[j]) {
          const double answered = earlier_remaining * state.change[j];
          if (answered > missed) missed = answered;
        }
        if (j < kept) {
          state.change[j] = change;
          state.rule_error[j] = abserr[j];
        }
        abserr[j] = missed + factor * abserr[j];
      }
      state.change_from = static_cast<long long>(before);
      state.change_to = state.total;
    } else if (evaluated > 0) {
      // The first pass: its rules' error is what the next change is held to.
      const int kept = c.numfun < kMaxComponents ? c.numfun : kMaxComponents;
      for (int j = 0; j < kept; ++j) state.rule_error[j] = abserr[j];
    }
    for (int j = 0; j < c.numfun; ++j) part.oldest[j] = finest[j];
  }
  // Charged, each pass may go one rule application beyond its budget; made, the call keeps
  // to MAXVLS when the budget is hard.
  const long long reported = c.hard_budget ? count.made : charged;
  neval = static_cast<int>(reported < INT_MAX ? reported : INT_MAX);
}

AdaptiveState& box_adaptive_state() { return cube_state().adaptive; }

void adbays(const AdaptiveControls& c, const BlockIntegrand& f, double* finest, double* abserr,
            int& neval, int& inform, double* work) {
  adaptive_integrate(kBoxVariant, box_adaptive_state(), c, f, finest, abserr, neval, inform,
                     work);
}

}  // namespace velquad::cube
