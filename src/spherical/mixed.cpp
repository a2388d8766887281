// The mixed spherical-radial method: rule parameters, the work-store layout, the adaptive
// loop and the single-tail fallback.
#include "spherical/mixed.hpp"

#include <cmath>

#include "common/estimators.hpp"
#include "common/ratio.hpp"
#include "common/status.hpp"
#include "common/types.hpp"
#include "spherical/shell.hpp"
#include "spherical/sphere.hpp"
#include "spherical/state.hpp"
#include "spherical/tail.hpp"

namespace velquad::spherical {
namespace {

MixedState& retained() { return spherical_state().mixed; }

// The partition a restart continues; the tail's covariances stay as its last tail left them.
void keep_shape(int numint, int n, int numfun, int limit) {
  retained().numint = numint;
  retained().n = n;
  retained().numfun = numfun;
  retained().limit = limit;
}

// Evaluations of one rule application of degree d with nsampl repetitions.
long long rule_count(int n, int d, int radord, int nsampl) {
  const long long q = static_cast<long long>(2 * radord + 1) * nsampl;
  if (n == 1) return d == 0 ? q : 2LL * (2 * radord + 1);
  return q * direction_count(n, d);
}

ShellWork shell_work(int n, int numfun, double* work) {
  const int nn = n * (n + 1);
  return {work, work + nn, work + (n + 1) * (n + 1) - 1, work + (n + 1) * (n + 1) - 1 + numfun,
          work + (n + 1) * (n + 1) - 1 + 2 * numfun};
}

// The interval the loop refines next (1 is the tail), with the comparison value of the
// repetition count: the last of largest 10 raderr + spherr, scanning the finite intervals in
// order after the tail.
//
// 10 raderr + spherr weighs an interval's two errors on one scale, the same on which
// radial_refinement() picks the larger part: the radial error (a Kronrod-Gauss difference)
// counts ten times the spherical one (a standard error of the repetitions), so the loop
// refines radially until that error is a tenth of the spherical. The test is >=, so of equal
// weights the later interval, the one made later, wins. cmp is the level the chosen
// interval's spherical error is to fall to: the larger of ten times its own radial error
// (below it a radial refinement comes next) and the spherical error of the interval it
// displaced in the scan.
struct Choice {
  int interval;
  double cmp;
};

Choice choose_interval(const Partition& p, int numint) {
  int chosen = 1;
  double em1 = p.raderr[0], em2 = p.spherr[0], cmp = 0;
  for (int k = 2; k <= numint; ++k) {
    const double rk = p.raderr[k - 1], sk = p.spherr[k - 1];
    if (10 * rk + sk >= 10 * em1 + em2) {
      cmp = em2 > 10 * rk ? em2 : 10 * rk;
      chosen = k;
      em1 = rk;
      em2 = sk;
    } else {
      cmp = cmp > 10 * em1 ? cmp : 10 * em1;
    }
  }
  return {chosen, cmp};
}

// Whether the chosen interval is refined in the radius (the tail pushed out, a shell
// bisected) rather than in the spherical degree.
bool radial_refinement(const Partition& p, int i) {
  return i == 1 || 10 * p.raderr[i - 1] >= p.spherr[i - 1];
}

struct Loop {
  const AdaptiveControls& c;
  const BlockIntegrand& f;
  const Partition& p;
  ShellWork w;
  double* work;
  int n, numfun;

  double* val(int k) const { return p.intval + (k - 1) * numfun; }
  double* err(int k) const { return p.interr + (k - 1) * numfun; }
  long long count(int d) const { return rule_count(n, d, c.radord, c.nsampl); }

  int tail(int k) {
    int used = 0;
    tailnt({p.rlower[k - 1], c.nsampl, 0, retained().tail_cov}, f, val(k), err(k),
           p.spherr[k - 1], used, work, work + n * (n + 1));
    p.raderr[k - 1] = p.spherr[k - 1];
    p.degidx[k - 1] = c.key;
    return used;
  }
  void shell(int k, int d, int reps, int accum) {
    rnspmx({{p.rlower[k - 1], p.rupper[k - 1], c.radord}, d, reps, accum}, f, val(k), err(k),
           p.raderr[k - 1], p.spherr[k - 1], w);
  }
};

}  // namespace

void adonrs(const AdaptiveControls& c, const BlockIntegrand& f, double* finest, double* abserr,
            int& neval, int& inform, double* work, int& numint, const Partition& p) {
  const int n = f.n, numfun = f.numfun;
  Loop loop{c, f, p, shell_work(n, numfun, work), work, n, numfun};
  long long used = 0;
  const double h = n > 1 ? std::sqrt(static_cast<double>(n - 1)) : 1.0;
  if (c.restar == 0 || numint == 0) {
    p.rlower[0] = 3 * h;
    used = loop.tail(1);
    p.rlower[1] = 0;
    p.rupper[1] = p.rlower[0];
    loop.shell(2, c.key, c.nsampl, 0);
    p.degidx[1] = c.key;
    used += loop.count(c.key);
    numint = 2;
  }
  for (;;) {
    neval = static_cast<int>(used);
    inform = 0;
    for (int j = 0; j < numfun; ++j) {
      finest[j] = loop.val(1)[j];
      abserr[j] = loop.err(1)[j];
    }
    for (int k = 2; k <= numint; ++k) {
      const double rk = p.raderr[k - 1];
      for (int j = 0; j < numfun; ++j) {
        finest[j] += loop.val(k)[j];
        abserr[j] += loop.err(k)[j] + rk;
      }
    }
    const auto [chosen, cmp] = choose_interval(p, numint);
    bool met = true;
    for (int j = 0; j < numfun; ++j)
      if (misses_tolerance(abserr[j], c.absreq, c.relreq, judged_estimate(f, finest, j)))
        met = false;
    if (met) return;
    inform = 1;
    const int i = chosen;
    const int d = static_cast<int>(p.degidx[i - 1]);
    const double sph = p.spherr[i - 1];
    if (radial_refinement(p, i)) {
      if (numint >= p.limit) {
        inform = status::mixed::kStoreFull;
        return;
      }
      const int m = numint + 1;
      if (i == 1) {
        // A push costs a tail sample and one shell, priced here as two shells; >= refuses
        // one that would end exactly at the budget, where a bisection (> below, exactly two
        // shells) may use the budget to its last evaluation.
        if (used + 2 * loop.count(c.key) >= c.maxvls) return;
        // Push the tail out by h; the ring it leaves becomes a shell.
        p.rlower[m - 1] = p.rlower[0];
        p.rlower[0] += h;
        used += loop.tail(1);
        p.rupper[m - 1] = p.rlower[0];
        loop.shell(m, c.key, c.nsampl, 0);
        p.degidx[m - 1] = c.key;
        used += loop.count(c.key);
      } else {
        if (used + 2 * loop.count(d) > c.maxvls) return;
        p.rupper[m - 1] = p.rupper[i - 1];
        p.rupper[i - 1] = p.rlower[m - 1] = (p.rlower[i - 1] + p.rupper[i - 1]) / 2;
        loop.shell(i, d, c.nsampl, 0);
        loop.shell(m, d, c.nsampl, 0);
        p.degidx[m - 1] = d;
        used += 2 * loop.count(d);
      }
      numint = m;
      continue;
    }
    // One degree up, to 6, the largest spherical rule; a budget too short for it takes the
    // highest degree down to the starting one that fits.
    int dn = d + 1 < 6 ? d + 1 : 6;
    while (used + loop.count(dn) > c.maxvls) {
      if (dn == c.key) return;
      --dn;
    }
    int nrep = 1;
    if (dn == d) {
      // At the largest degree only repetitions help. Merged by inverse variance, nrep more
      // batches bring the standard error sph down to sph / sqrt(1 + nrep): (ratio^2 - 1)
      // batches reach cmp, so that another interval comes next, and 1.5 times that lands
      // below it. Fewer than 2 are not worth more than one batch (a NaN ratio gives one),
      // and 10 bound one step when cmp is 0 or tiny.
      const double ratio = sph / cmp;
      const double x = std::trunc(1.5 * (ratio * ratio - 1));
      nrep = !(x >= 2) ? 1 : x > 9 ? 10 : static_cast<int>(x);
      const long long fit = (c.maxvls - used) / loop.count(dn);
      if (nrep > fit) nrep = static_cast<int>(fit);
    }
    loop.shell(i, dn, nrep * c.nsampl, 1);
    used += nrep * loop.count(dn);
    p.degidx[i - 1] = dn;
  }
}

namespace {

// The rule parameters for n >= 1 and the layout of the store: the rules' scratch, then the
// intervals.
struct Layout {
  int key, radord, nsampl;
  long long minbud;  // the smallest budget for shells; below it the single sampled tail
  long long head;    // doubles of scratch before the intervals
  int limit;         // intervals the store holds

  Layout(int n, int numfun, int lenwrk) {
    const int k = 20 / n;
    key = k + 1 < 3 ? k + 1 : 3;
    radord = k + 3 < 7 ? k + 3 : 7;
    nsampl = k + 5 < 10 ? k + 5 : 10;
    minbud = n <= 20 ? static_cast<long long>(nsampl) * (n + 1) * (4 * radord + 3)
                     : static_cast<long long>(nsampl) * (4 * radord + n + 3);
    head = static_cast<long long>(n) * (n + 3) + 6LL * numfun;
    const long long limit_ll = (lenwrk - head) / (2LL * numfun + 5);
    limit = limit_ll > 0 ? static_cast<int>(limit_ll) : 0;
  }

  Partition partition(int numfun, double* work) const {
    double* intval = work + head;
    return Partition{limit,
                     intval,
                     intval + static_cast<long long>(numfun) * limit,
                     intval + 2LL * numfun * limit,
                     intval + 2LL * numfun * limit + limit,
                     intval + 2LL * numfun * limit + 2LL * limit,
                     intval + 2LL * numfun * limit + 3LL * limit,
                     intval + 2LL * numfun * limit + 4LL * limit};
  }
};

bool same_store(int n, int numfun, const Layout& layout) {
  return retained().n == n && retained().numfun == numfun && retained().limit == layout.limit;
}

}  // namespace

long long mixed_smallest_budget(int n) { return 3LL * (n + 1); }

MixedNextStep mixed_next_step(int n, int numfun, int lenwrk, double* work) {
  if (n < 1) return {-1, false};
  const Layout layout(n, numfun, lenwrk);
  if (layout.limit < 1) return {-1, false};
  const int numint = same_store(n, numfun, layout) ? retained().numint : 0;
  // Without shells a continuation samples the tail again, or starts shells from scratch.
  if (numint == 0 || layout.limit < 2) return {mixed_smallest_budget(n), false};
  const Partition p = layout.partition(numfun, work);
  const int i = choose_interval(p, numint).interval;
  const int d = static_cast<int>(p.degidx[i - 1]);
  const auto count = [&](int degree) {
    return rule_count(n, degree, layout.radord, layout.nsampl);
  };
  long long step;
  if (radial_refinement(p, i)) {
    if (numint >= p.limit) return {-1, true};
    // The tail is pushed out only while the budget exceeds two rule applications.
    step = i == 1 ? 2 * count(layout.key) + 1 : 2 * count(d);
  } else {
    step = count(layout.key);  // the degree falls back as far as the key to fit the budget
  }
  // Below the smallest budget for shells the method would drop them for the single tail.
  return {step > layout.minbud ? step : layout.minbud, false};
}

void rnrtmx(int maxvls, const BlockIntegrand& f, double absreq, double relreq, int restar,
            double* finest, double* abserr, int& neval, int& inform, int lenwrk, double* work) {
  const int n = f.n, numfun = f.numfun;
  auto fail = [&] {
    for (int j = 0; j < numfun; ++j) finest[j] = abserr[j] = 1;
    neval = 0;
    inform = status::mixed::kCannotStart;
  };
  if (n < 1) return fail();
  const Layout layout(n, numfun, lenwrk);
  const int limit = layout.limit;
  if (limit < 1 || maxvls < mixed_smallest_budget(n)) return fail();
  const Partition p = layout.partition(numfun, work);
  ConstantCovariance& record = constant_covariance();
  const bool tracked = numfun <= kMaxComponents;
  if (limit >= 2 && maxvls >= layout.minbud) {
    int numint = same_store(n, numfun, layout) ? retained().numint : 0;
    adonrs({maxvls, absreq, relreq, layout.key, layout.radord, layout.nsampl, restar}, f,
           finest, abserr, neval, inform, work, numint, p);
    keep_shape(numint, n, numfun, limit);
    // The shells' errors are bounds; the tail's part of every error is a standard error
    // whose covariance with the constant's is known.
    record.known = tracked && numint > 0;
    record.whole = false;
    record.numfun = numfun;
    for (int j = 0; tracked && j < numfun; ++j) {
      record.sampled[j] = p.interr[j];
      record.with_constant[j] = retained().tail_cov[j];
    }
    return;
  }
  // Too small a budget or store for shells: the whole space as one sampled tail.
  const int samples = maxvls / (n + 1);
  double tailer = 0;
  const bool old_known = restar == 0 || (record.previous_known && record.numfun == numfun);
  tailnt({0.0, samples, restar, tracked ? record.with_constant : nullptr}, f, finest, abserr,
         tailer, neval, work, work + n * (n + 1));
  record.known = tracked && old_known;
  record.numfun = numfun;
  inform = 0;
  for (int j = 0; j < numfun; ++j)
    if (misses_tolerance(abserr[j], absreq, relreq, judged_estimate(f, finest, j)))
      inform = status::mixed::kStoreFull;
  for (int j = 0; j < numfun; ++j) {
    p.intval[j] = finest[j];
    p.interr[j] = abserr[j];
  }
  p.rlower[0] = 0;
  p.raderr[0] = p.spherr[0] = tailer;
  keep_shape(0, n, numfun, limit);
}

}  // namespace velquad::spherical
