// Randomised Korobov lattice rules: stages over a table of prime lattices, each stage the
// mean of randomly shifted, symmetrised rules, whose spread gives the standard error.
//
// One algorithm serves two methods: over a box through the tent transformation (vkrobv),
// and over the plain unit cube (the radially transformed twin, which evaluates its points
// through its own block integrand). Each method owns a LatticeState.
#pragma once

#include "common/block.hpp"
#include "common/types.hpp"
#include "cube/lattice_table.hpp"

namespace velquad::cube {

// What a method retains between calls so that a continuation picks up where it stopped.
struct LatticeState {
  int np = 1;           // 1-based index of the lattice to use next
  int sampls = 8;       // a stage applies sampls / 2 randomised rules
  bool chosen = false;  // a call has chosen a lattice; until then a continuation starts afresh
  // The last stage's lattice size, rule count (0: no stage yet in this call), component
  // count and errors, which bound the next stage's errors from below (see lattice_stages).
  int last_p = 0;
  int last_rules = 0;
  int last_numfun = 0;
  double last_error[kMaxComponents] = {};
};

// How a shifted lattice point r in [0,1)^n becomes an evaluation point, and its partner.
struct LatticeMap {
  enum Kind {
    kTentBox,   // lower + (upper - lower) |2r - 1|, reflected through the centre of the box
    kUnitCube,  // r itself, reflected as 1 - r; the cube has volume 1
  };
  Kind kind;
  const double* lower;  // the box of kTentBox; unused by kUnitCube
  const double* upper;
};

inline LatticeMap tent_box(const double* lower, const double* upper) {
  return LatticeMap{LatticeMap::kTentBox, lower, upper};
}
inline LatticeMap unit_cube() { return LatticeMap{LatticeMap::kUnitCube, nullptr, nullptr}; }

struct LatticeControls {
  int n;  // 1..kLatticeMaxDim
  int numfun;
  int minvls;  // chooses the first lattice of a new integration
  int maxvls;  // budget; the first stage of a call runs whatever it is
  double absreq;
  double relreq;
  int restar;  // nonzero: continue from the retained lattice and shift count
};

// The stages. finest/abserr receive the last stage's means and its errors: the standard
// errors of the spread of its rules widened for their few degrees of freedom, and no less
// than the stage before it in the same call allows; rulval is numfun doubles of scratch for
// one rule's values. inform = 0 when every component met its tolerance, 1 when the budget
// ended first, 2 when n is outside 1..kLatticeMaxDim (nothing evaluated, the state untouched).
void lattice_stages(const LatticeControls& c, const LatticeMap& map, LatticeState& state,
                    const BlockIntegrand& f, double* finest, double* abserr, int& neval,
                    int& inform, double* rulval);

// One randomised rule of p points with generating vector vk: draws the n shifts (into
// shift) before any evaluation, then evaluates each lattice point and its partner, a block
// at a time. rulval receives the rule's numfun values; 2 p evaluations.
void lattice_rule(int n, const LatticeMap& map, int p, const double* vk, int numfun,
                  const BlockIntegrand& f, double* rulval, double* shift);

// The generating vector of lattice np in dimension n: vk[i] = kp[i] / p with kp[0] = 1 and
// kp[i] = z kp[i-1] mod p.
void lattice_vector(int np, int n, double* vk);

// The budget rules, formed in 64 bits so that budgets near the integer limits cannot
// overflow. first_lattice chooses the lattice and shift count of a new integration from
// minvls; grown_samples is the shift count after a failed stage at the largest lattice;
// stage_fits says whether a stage of sampls p evaluations stays within maxvls.
void first_lattice(int minvls, LatticeState& state);
int grown_samples(int sampls, int neval, int maxvls);
bool stage_fits(int neval, int sampls, int p, int maxvls);

// The evaluations of the stage a call runs first (whatever its budget): a new integration's,
// chosen from minvls, or a continuation's from the retained state.
long long first_stage_points(const LatticeState& state, int minvls, bool continuing);

// The retained state of the method over a box.
const LatticeState& box_lattice_state();

// The method over a box (MethodCode 1), with the library's own retained state. work holds
// one rule's values (numfun doubles).
void vkrobv(int n, int numfun, const double* lower, const double* upper, int minvls, int maxvls,
            const BlockIntegrand& f, double absreq, double relreq, int restar, double* finest,
            double* abserr, int& neval, int& inform, double* work);

// One randomised rule over a box through the tent transformation.
void vkrosm(int n, const double* lower, const double* upper, int p, const double* vk, int numfun,
            const BlockIntegrand& f, double* rulval, double* shift);

}  // namespace velquad::cube
