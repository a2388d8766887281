// The bridge from the numerical code to the user's R closures: registration slots and the
// routines that evaluate the closures at a point through the variable .par.
#pragma once

#include "common/types.hpp"
#include "velquad.h"  // the registration slots and the closures' routines

namespace velquad::host {

// The host's affine map of the library's points onto the user's parameters: the closures
// see centre + scale * x. The front end standardises this way; null centre means identity.
struct PointMap {
  const double* centre = nullptr;
  const double* scale = nullptr;
  int n = 0;
};
void set_point_map(const PointMap& map);

// Whether a log posterior of -Inf is taken as a density of zero (a value far below any
// maximum) instead of an error; the front end asks for it, the raw entry does not.
void set_minus_infinity_is_zero(bool on);
// The value the library uses for a log posterior value v: v itself when finite, the zero
// density for -Inf when asked for; anything else is an R error.
double checked_log_density(double v);

// Whether the front end asked for a log posterior of -Inf to count as zero density.
bool minus_infinity_allowed();

// The user's parameters of the library's point x (n coordinates) into out.
void map_point(const double* x, int n, double* out);
// The same for count points given as the block map's lanes, into the columns of a matrix of
// count rows (point k in row k): the bits map_point gives each point.
void map_lanes_to_columns(const double* lanes, int n, int count, double* matrix);

// Whether the mean functions must return exactly the number of values the moment vector has
// room for (the front end's functions, whose count was fixed at the mode) rather than at
// least that many; the raw entry takes the first ones of a longer result.
void set_exact_means(bool on);

// How many of the last additional means are the user's derived quantities, so that an error
// in one of them names the function the user wrote rather than the mean functions.
void set_derived_quantities(int count);

// Value k (from 0) of wanted additional means, as the user knows it: which function returned
// it and its place among that function's values.
struct ValueSource {
  const char* function;
  const char* noun;
  int index;
  int count;
};
ValueSource value_source(int k, int wanted);

// The room the moment vector of the running computation has for additional means, fixed by
// the driver from its own arguments before the integration: closures that rebind .mn or .m
// since cannot make the bridge write past it.
void set_mean_room(int room);

// Raises an R error when more additional means are wanted than the computation's moment
// vector has room for.
void check_mean_room(int wanted);

// R's generator during the integration. Between watch_random_state (at the start of the
// integration's draws) and unwatch_random_state the bridge checks that nothing replaced R's
// generator state (a draw, set.seed() or RNGkind() all do): after each block call, and for
// one-point calls with the progress check (every few dozen evaluations) and at the end of
// the draws, so that a draw is found within a few evaluations at no cost per evaluation.
void watch_random_state();
void unwatch_random_state();
void check_random_state();
bool random_state_replaced();

// Around R code that may reload R's generator from .Random.seed (the future package does):
// park writes the generator's state there, so that a reload finds the library's own state,
// and takes it as the state loaded; kept tells whether .Random.seed is still that state,
// which a draw would change.
void park_random_state();
bool random_state_kept();
}  // namespace velquad::host
