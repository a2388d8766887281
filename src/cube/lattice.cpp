// Randomised Korobov lattice rules: the rule, the stages and the error test.
#include "cube/lattice.hpp"

#include <cmath>
#include <cstdint>

#include "common/estimators.hpp"
#include "common/host_services.hpp"
#include "common/kernels.hpp"
#include "common/ratio.hpp"
#include "common/status.hpp"
#include "common/student_widening.hpp"
#include "common/weight_tail.hpp"
#include "cube/state.hpp"

namespace velquad::cube {

namespace {

constexpr int kMinSamples = 8;
constexpr int kLast = kLatticeSizes;  // index of the largest lattice

int prime(int np) { return kLatticePrimes[np - 1]; }

// The spread of a few shifted rules is itself so uncertain that a stage can meet the request
// by the chance of rules that happen to agree, and then it ends the integration: the stage
// that is returned is the one whose spread understated its error. A stage's error is no
// less than the last stage's, as the lattice rules' error can fall from one lattice to the
// next at most like 1 / p^rate, and with more shifts like 1 / sqrt(rules). Over the unit
// cube the rate is 2, the rules' rate on smooth integrands; over the box, through the tent
// transformation, 1: a jump in the density leaves the periodised integrand discontinuous,
// its rules converge about that slowly, and at the faster rate their errors beside a jump
// fell short in 7 runs of 40. The covariances with the constant grow with the errors,
// so that a ratio keeps its correlation. Then records this stage's errors for the next.
double fastest_rate(const LatticeMap& map) { return map.kind == LatticeMap::kTentBox ? 1 : 2; }

void bound_by_last_stage(int numfun, int p, int rules, double rate, LatticeState& state,
                         double* abserr, double* with_constant) {
  const int kept = numfun < kMaxComponents ? numfun : kMaxComponents;
  if (state.last_rules > 0 && state.last_numfun == numfun) {
    const double shrink = static_cast<double>(state.last_p) / p;
    const double least = (rate == 1 ? shrink : shrink * shrink) *
                         std::sqrt(static_cast<double>(state.last_rules) / rules);
    // The factor of each error (1 for an error of 0, whose covariance is 0 too).
    double grown[kMaxComponents];
    for (int k = 0; k < kept; ++k) {
      const double bound = least * state.last_error[k];
      grown[k] = 1;
      if (abserr[k] < bound) {  // false for a NaN
        if (abserr[k] > 0) grown[k] = bound / abserr[k];
        abserr[k] = bound;
      }
    }
    if (with_constant != nullptr)
      for (int k = 0; k < kept; ++k) with_constant[k] *= grown[k] * grown[0];
  }
  for (int k = 0; k < kept; ++k) state.last_error[k] = abserr[k];
  state.last_p = p;
  state.last_rules = rules;
  state.last_numfun = numfun;
}

// The integer part is exact for the non-negative sums here, so this is the remainder of
// division by 1, in [0, 1).
double fraction(double x) { return x - std::floor(x); }

// The evaluation point of the shifted lattice point k, mapped as the rule wants.
void lattice_point(int n, const LatticeMap& map, double k, const double* vk, const double* shift,
                   double* x) {
  if (map.kind == LatticeMap::kTentBox) {
    for (int i = 0; i < n; ++i) {
      const double r = fraction(k * vk[i] + shift[i]);
      x[i] = map.lower[i] + (map.upper[i] - map.lower[i]) * std::fabs(2 * r - 1);
    }
  } else {
    for (int i = 0; i < n; ++i) x[i] = fraction(k * vk[i] + shift[i]);
  }
}

// The partner of x; partner may be x itself.
void reflect(int n, const LatticeMap& map, const double* x, double* partner) {
  if (map.kind == LatticeMap::kTentBox) {
    for (int i = 0; i < n; ++i) partner[i] = map.upper[i] + map.lower[i] - x[i];
  } else {
    for (int i = 0; i < n; ++i) partner[i] = 1 - x[i];
  }
}

}  // namespace

void first_lattice(int minvls, LatticeState& state) {
  state.chosen = true;
  state.sampls = kMinSamples;
  for (int np = 1; np <= kLast; ++np) {
    if (std::int64_t{kMinSamples} * prime(np) > minvls) {
      state.np = np;
      return;
    }
  }
  state.np = kLast;
  const int sampls = minvls / prime(kLast);
  if (sampls > kMinSamples) state.sampls = sampls;
}

int grown_samples(int sampls, int neval, int maxvls) {
  // Half as many shifts again, as far as the rest of the budget allows.
  const std::int64_t grown = 3 * std::int64_t{sampls} / 2;
  const std::int64_t affordable = (std::int64_t{maxvls} - neval) / prime(kLast);
  const std::int64_t next = grown < affordable ? grown : affordable;
  return next > kMinSamples ? static_cast<int>(next) : kMinSamples;
}

bool stage_fits(int neval, int sampls, int p, int maxvls) {
  return neval + std::int64_t{sampls} * p <= maxvls;
}

long long first_stage_points(const LatticeState& state, int minvls, bool continuing) {
  LatticeState next = state;
  if (!continuing || !state.chosen) first_lattice(minvls, next);
  // sampls / 2 rules of p points and their partners.
  return 2 * static_cast<long long>(next.sampls / 2) * prime(next.np);
}

void lattice_vector(int np, int n, double* vk) {
  const int p = prime(np);
  const double step = 1.0 / p;
  // 64-bit products; the table keeps z (p - 1) below 2^31 wherever a product is formed.
  std::int64_t kp = 1;
  vk[0] = step * kp;
  if (n < 2) return;
  const std::int64_t z = lattice_generator(np, n);
  for (int i = 1; i < n; ++i) {
    kp = z * kp % p;
    vk[i] = step * kp;
  }
}

void lattice_rule(int n, const LatticeMap& map, int p, const double* vk, int numfun,
                  const BlockIntegrand& f, double* rulval, double* shift) {
  // Every shift is drawn before any point is evaluated.
  double volume = 1;
  for (int i = 0; i < n; ++i) {
    shift[i] = uniran_();
    if (map.kind == LatticeMap::kTentBox) volume *= map.upper[i] - map.lower[i];
  }
  for (int k = 0; k < numfun; ++k) rulval[k] = 0;

  // Points in the order k = 1..p, each followed by its partner. A block that starts
  // between the two forms the lattice point again in the partner's place.
  const BlockView block = block_view(n, numfun);
  const std::int64_t total = 2 * std::int64_t{p};
  for (std::int64_t first = 0; first < total; first += block.capacity) {
    const int count =
        static_cast<int>(total - first < block.capacity ? total - first : block.capacity);
    for (int j = 0; j < count; ++j) {
      const std::int64_t index = first + j;
      double* point = block.points + j * n;
      const double k = static_cast<double>(index / 2 + 1);
      if (index % 2 == 0) {
        lattice_point(n, map, k, vk, shift, point);
      } else if (j > 0) {
        reflect(n, map, point - n, point);
      } else {
        lattice_point(n, map, k, vk, shift, point);
        reflect(n, map, point, point);
      }
    }
    f(count, block.points, block.values);
    add_samples(n, numfun, count, block.values);
    add_rows(count, numfun, block.values, [](int) { return 0.5; }, rulval);
  }
  for (int k = 0; k < numfun; ++k) rulval[k] = volume * rulval[k] / p;
}

void lattice_stages(const LatticeControls& c, const LatticeMap& map, LatticeState& state,
                    const BlockIntegrand& f, double* finest, double* abserr, int& neval,
                    int& inform, double* rulval) {
  neval = 0;
  if (c.n < 1 || c.n > kLatticeMaxDim) {
    // The generator table and the local vectors end at kLatticeMaxDim.
    inform = status::lattice::kBadDimension;
    return;
  }
  // A continuation before any lattice was chosen has nothing to continue.
  if (c.restar == 0 || !state.chosen) first_lattice(c.minvls, state);
  // A call's stages bound each other; a continuation may be handed another integrand.
  state.last_rules = 0;

  double vk[kLatticeMaxDim];
  double shift[kLatticeMaxDim];
  ConstantCovariance& cov = constant_covariance();
  const bool tracked = c.numfun <= kMaxComponents;
  for (;;) {
    const int p = prime(state.np);
    lattice_vector(state.np, c.n, vk);
    // The mean of the randomised rules, the variance of that mean and the covariance of
    // each mean with the constant's.
    RunningMean rules_mean(finest, abserr, c.numfun);
    rules_mean.track_constant(tracked ? cov.with_constant : nullptr);
    rules_mean.clear();
    const int rules = state.sampls / 2;
    for (int i = 1; i <= rules; ++i) {
      lattice_rule(c.n, map, p, vk, c.numfun, f, rulval, shift);
      rules_mean.add(rulval);
    }
    // Fits: a stage spends at most sampls p, which minvls or an earlier budget bounded, and
    // every later stage passed the budget test.
    neval += static_cast<int>(2 * std::int64_t{rules} * p);

    // The spread of so few rules understates the error: widened to a normal one's coverage.
    const double widening = student_widening(rules - 1);
    for (int k = 0; k < c.numfun; ++k) abserr[k] = widening * std::sqrt(abserr[k]);
    if (tracked) {
      for (int k = 0; k < c.numfun; ++k) cov.with_constant[k] *= widening * widening;
      cov.known = true;
      cov.numfun = c.numfun;
    }
    bound_by_last_stage(c.numfun, p, rules, fastest_rate(map), state, abserr,
                        tracked ? cov.with_constant : nullptr);
    inform = 0;
    for (int k = 0; k < c.numfun; ++k) {
      const double judged = judged_estimate(f, finest, k);
      if (inform == 0 && misses_tolerance(abserr[k], c.absreq, c.relreq, judged)) {
        inform = 1;
        if (state.np < kLast) {
          ++state.np;
        } else {
          state.sampls = grown_samples(state.sampls, neval, c.maxvls);
        }
      }
    }
    if (inform == 0) return;
    if (!stage_fits(neval, state.sampls, prime(state.np), c.maxvls)) return;
  }
}

void vkrosm(int n, const double* lower, const double* upper, int p, const double* vk, int numfun,
            const BlockIntegrand& f, double* rulval, double* shift) {
  lattice_rule(n, tent_box(lower, upper), p, vk, numfun, f, rulval, shift);
}

const LatticeState& box_lattice_state() { return cube_state().lattice; }

void vkrobv(int n, int numfun, const double* lower, const double* upper, int minvls, int maxvls,
            const BlockIntegrand& f, double absreq, double relreq, int restar, double* finest,
            double* abserr, int& neval, int& inform, double* work) {
  const LatticeControls controls{n, numfun, minvls, maxvls, absreq, relreq, restar};
  lattice_stages(controls, tent_box(lower, upper), cube_state().lattice, f, finest, abserr, neval,
                 inform, work);
}

}  // namespace velquad::cube
