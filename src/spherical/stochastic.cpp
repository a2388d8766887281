// Replications of the randomised radial-spherical rules, streamed through the block store so
// that a replication may span blocks, and the merge with a previous result.
#include "spherical/stochastic.hpp"

#include <cmath>

#include "common/estimators.hpp"
#include "common/host_services.hpp"
#include "common/kernels.hpp"
#include "common/status.hpp"
#include "common/types.hpp"
#include "common/weight_tail.hpp"
#include "spherical/batch.hpp"
#include "spherical/sphere.hpp"

namespace velquad::spherical {
namespace {

// Averages independent replications, each a random radial rule times a spherical rule on a freshly
// turned simplex, or a plus-minus pair of normal points for non-radial keys. ranrth carves up the
// caller's work array, ranbas fixes the replication count and drives a ReplicationStream, and
// ranrth merges the result with earlier estimates. Points are tagged as they are queued, and each
// flush folds their values back in the same order. The partial sums live in the work areas, so a
// replication may straddle blocks. The tags array is shared by the whole file, so two streams must
// not be active at once.
bool radial_key(int key) { return key >= 2 && key <= 4; }

// Non-radial keys also map to 6; ranbas builds that rule for them but does not walk it.
int rule_degree(int key) { return key == 2 ? 3 : key == 3 ? 5 : 6; }

double rnrnor() { return rnrnor_(); }

// What a point of the block does to the running sums once its values are known.
enum PointRole : unsigned {
  kBeginReplication = 1,  // repval = w0 * cenval first (radial keys)
  kBeginRule = 2,         // sphval = 0 first
  kEndRule = 4,           // then repval += part weight * sphval (or = sphval without centre)
  kEndReplication = 8,    // then the running mean and variance take repval
};
struct PointTag {
  double weight;       // of the point in its spherical rule
  double centre;       // w0, at the first point of a replication
  double part;         // radial weight of the rule, at its last point
  unsigned role;
};
PointTag tags[kMaxBlock];

// Feeds the points of the replications to the block store and folds the values back in the
// order of one-point evaluation.
struct ReplicationStream {
  PointBatch batch;
  const StochasticWork& w;
  int n;
  int numfun;
  bool with_centre;
  int pending = 0;
  RunningMean replications;  // of repval, into rndest and varest

  ReplicationStream(const BlockIntegrand& f, const StochasticWork& work, bool centre)
      : batch(f), w(work), n(f.n), numfun(f.numfun), with_centre(centre),
        replications(work.rndest, work.varest, f.numfun) {}

  // The caller must fill the returned slot before the next add, which may flush and evaluate the
  // batch.
  double* add(const PointTag& tag) {
    if (!batch.fits(1)) flush();
    tags[pending++] = tag;
    return batch.add();
  }

  // Begin flags act before a point's value is added and end flags after it. sphval and repval are
  // not reset here, so a rule cut by a block boundary resumes in the next flush.
  void flush() {
    const double* values = batch.evaluate();
    add_samples(n, numfun, pending, values);
    for (int t = 0; t < pending; ++t) {
      const PointTag& tag = tags[t];
      const double* v = values + t * numfun;
      if ((tag.role & kBeginReplication) && with_centre)
        scaled_copy(numfun, tag.centre, w.cenval, w.repval);
      if (tag.role & kBeginRule)
        for (int j = 0; j < numfun; ++j) w.sphval[j] = 0;
      add_scaled(numfun, tag.weight, v, w.sphval);
      if (tag.role & kEndRule) {
        if (with_centre)
          add_scaled(numfun, tag.part, w.sphval, w.repval);
        else
          for (int j = 0; j < numfun; ++j) w.repval[j] = w.sphval[j];
      }
      if (tag.role & kEndReplication) replications.add(w.repval);
    }
    batch.clear();
    pending = 0;
  }
};

// Adds the points of one spherical rule at a radius, tagged as one part of a replication.
void add_rule(ReplicationStream& s, const SphericalRule& rule, int count, double radius,
              double part, bool first_part, double centre, bool last_part, const double* dirmat,
              double* direction, int n) {
  // count must equal the number of directions the rule emits, since only the point at count - 1
  // closes the rule.
  int k = 0;
  for_each_direction(rule, dirmat, direction, [&](const double* d, double weight) {
    unsigned role = 0;
    if (k == 0) role |= kBeginRule | (first_part ? kBeginReplication : 0u);
    if (k == count - 1) role |= kEndRule | (last_part ? kEndReplication : 0u);
    double* x = s.add({weight, centre, part, role});
    for (int i = 0; i < n; ++i) x[i] = radius * d[i];
    ++k;
  });
}

int stochastic_directions(int n, int key) {
  if (n == 1) return 4;  // +-1 twice: every symmetric rule on the two points of R^1
  // The stochastic order uses both signs of the (3, 1) combinations in the plane: 3 vertices and 6
  // combinations in each of two passes make 18.
  if (key == 4 && n == 2) return 18;
  return direction_count(n, rule_degree(key));
}

}  // namespace

// Keys 3 and 4 apply the spherical rule at two radii, hence the doubling: key 4 with n = 2 needs 2
// * 18 = 36 points.
int replication_points(int n, int key) {
  if (!radial_key(key)) return 2;
  const int per_rule = stochastic_directions(n, key);
  return key == 2 ? per_rule : 2 * per_rule;
}

// Must agree with the minimum counts in ranbas. Key 2 needs three replications of 2n + 2 points
// and the centre, so n = 2 gives 3 * 6 + 1 = 19; keys 3 and 4 need two and the centre; other keys
// need ten pairs.
long long stochastic_smallest_budget(int n, int key) {
  if (key == 2) return 6LL * n + 7;
  if (radial_key(key)) return 2LL * replication_points(n, key) + 1;
  return 20;
}

void ranbas(int maxvls, int key, const BlockIntegrand& f, int& neval, const StochasticWork& w) {
  const int n = f.n, numfun = f.numfun;
  int nr;
  long long need;
  if (key == 2) {
    // One evaluation is set aside for the centre: with n = 3 and maxvls = 100, 99 / 8 gives 12
    // replications and need = 97.
    nr = static_cast<int>((maxvls - 1LL) / (2 * n + 2));
    if (nr < 3) {
      nr = 3;
      need = 6LL * n + 7;
    } else {
      need = static_cast<long long>(nr) * (2 * n + 2) + 1;
    }
  } else if (radial_key(key)) {
    const int e = replication_points(n, key);
    nr = static_cast<int>((maxvls - 1LL) / e);
    if (nr <= 1) {
      nr = 2;
      need = 2LL * e + 1;
    } else {
      need = static_cast<long long>(nr) * e + 1;
    }
  } else {
    nr = maxvls / 2 > 10 ? maxvls / 2 : 10;
    need = 2LL * nr;
  }
  neval = static_cast<int>(need);  // at most max(maxvls, 6n + 7, 2E + 1, 20)
  // neval already holds the required count, which is how ranrth recognises a budget that is too
  // small; the estimates are left unset.
  if (need > maxvls) return;
  for (int j = 0; j < numfun; ++j) w.rndest[j] = w.varest[j] = 0;
  const bool centre = radial_key(key);
  if (centre) {
    for (int i = 0; i < n; ++i) w.point[i] = 0;
    // The value at the origin serves every replication, so it is computed once; w.point then
    // becomes scratch space.
    f(1, w.point, w.cenval);
  }
  ReplicationStream stream(f, w, centre);
  const SphericalRule rule = make_rule(n, rule_degree(key), RuleOrder::kStochastic);
  const int per_rule = stochastic_directions(n, key);
  for (int rep = 1; rep <= nr; ++rep) {
    if (key == 2) {
      const double shape = (n + 2) / 2.0;
      const double r = std::sqrt(2 * gamran_(&shape));
      // The weights 1 - wr and wr sum to 1, and wr * r^2 = n matches the mean of |Z|^2. For n = 3
      // and r^2 = 6, both weights are 0.5.
      const double wr = n / (r * r);
      random_simplex(n, w.dirmat, w.point, rnrnor);
      add_rule(stream, rule, per_rule, r, wr, true, 1 - wr, true, w.dirmat, w.point, n);
    } else if (centre) {
      const double a = n + 2, b = 1.5, shape = n + 3.5;
      const double theta = std::asin(betran_(&a, &b));
      const double r = std::sqrt(2 * gamran_(&shape));
      const double r1 = r * std::cos(theta / 2), r2 = r * std::sin(theta / 2);
      const double q1 = r1 * r1, q2 = r2 * r2;
      // The three weights reproduce the radial moments 1, n and n(n + 2). For n = 2, q1 = 6, q2 =
      // 2 they are w0 = 1/3, w1 = 1/6, w2 = 1/2: the sum is 1, the second moment 1 + 1 = 2, the
      // fourth 6 + 2 = 8.
      const double w0 = 1 + n * (n + 2 - q1 - q2) / (q1 * q2);
      const double w2 = n * (n + 2 - q1) / (q2 * (q2 - q1));
      const double w1 = n * (n + 2 - q2) / (q1 * (q1 - q2));
      random_simplex(n, w.dirmat, w.point, rnrnor);
      // Both radii share one simplex. The first call must carry w0, because its first point
      // initialises repval; the second closes the replication.
      add_rule(stream, rule, per_rule, r2, w2, true, w0, false, w.dirmat, w.point, n);
      add_rule(stream, rule, per_rule, r1, w1, false, 0, true, w.dirmat, w.point, n);
    } else {
      // The draw is kept in dirmat because the second add may flush the batch that holds the first
      // point.
      for (int i = 0; i < n; ++i) w.dirmat[i] = rnrnor_();
      double* plus = stream.add({0.5, 0, 1, kBeginReplication | kBeginRule});
      for (int i = 0; i < n; ++i) plus[i] = w.dirmat[i];
      double* minus = stream.add({0.5, 0, 1, kEndRule | kEndReplication});
      for (int i = 0; i < n; ++i) minus[i] = -w.dirmat[i];
    }
  }
  // Folds in the last, partly filled block.
  stream.flush();
}

void rnsrul(int key, double radius, const BlockIntegrand& f, const double* dirmat,
            double* direction, double* sphval) {
  const int n = f.n, numfun = f.numfun;
  for (int j = 0; j < numfun; ++j) sphval[j] = 0;
  PointBatch batch(f);
  double weights[kMaxBlock];
  auto flush = [&] {
    const double* values = batch.evaluate();
    for (int t = 0; t < batch.size(); ++t)
      for (int j = 0; j < numfun; ++j) sphval[j] += weights[t] * values[t * numfun + j];
    batch.clear();
  };
  auto add = [&](const double* d, double scale, double weight) {
    if (!batch.fits(1)) flush();
    weights[batch.size()] = weight;
    double* x = batch.add();
    for (int i = 0; i < n; ++i) x[i] = scale * d[i];
  };
  if (radial_key(key)) {
    const SphericalRule rule = make_rule(n, rule_degree(key), RuleOrder::kStochastic);
    for_each_direction(rule, dirmat, direction,
                       [&](const double* d, double weight) { add(d, radius, weight); });
  } else {
    // Here radius is ignored: the two points are plus and minus the first n entries of dirmat.
    add(dirmat, 1.0, 0.5);
    add(dirmat, -1.0, 0.5);
  }
  flush();
}

void ranrth(int maxvls, const BlockIntegrand& f, double absreq, double relreq, int restar,
            int key, double* finest, double* abserr, int& neval, int& inform, double* work) {
  const int n = f.n, nf = f.numfun;
  if (restar == 0)
    for (int j = 0; j < nf; ++j) {
      finest[j] = 0;
      abserr[j] = -1;  // no previous estimate
    }
  // The areas take 6 nf + n + n(n + 1) doubles in all, so n = 3 and nf = 2 need 27.
  const StochasticWork w{work,          work + nf,          work + 2 * nf,
                         work + 2 * nf + n, work + 3 * nf + n, work + 4 * nf + n,
                         work + 5 * nf + n, work + 6 * nf + n};
  ranbas(maxvls, key, f, neval, w);
  if (neval > maxvls) {
    neval = 0;
    inform = status::stochastic::kBudgetBelowReplications;
    return;
  }
  inform = 0;
  for (int j = 0; j < nf; ++j) {
    const double m = w.rndest[j], v = w.varest[j];
    // Weights by inverse variance: an earlier error of 2 and a new variance of 1 give g = 1 / (1/4
    // + 1) = 0.8, so the estimate moves 80% of the way and the error becomes sqrt(0.8). The -1
    // marker gives g = 1, which takes the new result outright.
    const double g = abserr[j] > 0 ? 1 / (v / (abserr[j] * abserr[j]) + 1) : 1.0;
    finest[j] += g * (m - finest[j]);
    abserr[j] = std::sqrt(g * v);
    if (misses_tolerance(abserr[j], absreq, relreq, judged_estimate(f, finest, j))) inform = 1;
  }
}

}  // namespace velquad::spherical
