// Random numbers from R's generator, R's labelled print service and R errors.
#include <R.h>
#include <Rinternals.h>
#include <Rmath.h>

#include "common/host_services.hpp"
#include "host/bridge.hpp"
#include "velquad.h"

// libR's Fortran-callable print routines, which R's C headers do not declare.
extern "C" {
void intpr_(const char* label, int* nchar, int* data, int* ndata);
void dblepr_(const char* label, int* nchar, double* data, int* ndata);
}

namespace velquad::host {
namespace {

// R keeps its generator's state in .Random.seed, which R's own draws reload and save. A user
// function that draws during the integration reloads the state saved before it began, so the
// integration's draws repeat; its save leaves .Random.seed different from the one loaded at
// the start, which is how such a draw is found out.
struct SeedSnapshot {
  static constexpr int kCapacity = 1024;  // Mersenne Twister needs 626; longer ones: a prefix
  bool present = false;
  R_xlen_t length = 0;
  int values[kCapacity] = {};
};
SeedSnapshot loaded;

SEXP random_seed() {
  static SEXP symbol = nullptr;
  if (symbol == nullptr) symbol = Rf_install(".Random.seed");
  return Rf_findVarInFrame(R_GlobalEnv, symbol);
}

void take(SeedSnapshot& snapshot) {
  SEXP seed = random_seed();
  snapshot.present = seed != R_UnboundValue && TYPEOF(seed) == INTSXP;
  snapshot.length = snapshot.present ? XLENGTH(seed) : 0;
  const R_xlen_t count =
      snapshot.length < SeedSnapshot::kCapacity ? snapshot.length : SeedSnapshot::kCapacity;
  for (R_xlen_t i = 0; i < count; ++i) snapshot.values[i] = INTEGER(seed)[i];
}

bool same(const SeedSnapshot& a, const SeedSnapshot& b) {
  if (a.present != b.present || a.length != b.length) return false;
  const R_xlen_t count = a.length < SeedSnapshot::kCapacity ? a.length : SeedSnapshot::kCapacity;
  for (R_xlen_t i = 0; i < count; ++i)
    if (a.values[i] != b.values[i]) return false;
  return true;
}

// The object bound to .Random.seed while the integration draws. R's own draws, set.seed()
// and RNGkind() all bind a new one (a reseed inside a user's function can leave a state
// equal to the one loaded, but never the same object), so comparing the binding after each
// user call finds them at once. The object is held so that its address cannot be reused,
// and held with a count that makes R copy it before any change in place.
struct SeedWatch {
  bool on = false;
  SEXP seen = nullptr;
  SEXP holder = nullptr;  // preserved list of one: keeps seen alive
};
SeedWatch watch;

void hold_seed(SEXP seed) {
  if (watch.holder == nullptr) {
    watch.holder = Rf_allocVector(VECSXP, 1);
    R_PreserveObject(watch.holder);
  }
  SET_VECTOR_ELT(watch.holder, 0, seed == R_UnboundValue ? R_NilValue : seed);
  watch.seen = seed;
}

[[noreturn]] void random_draw_error() {
  Rf_error("the log posterior and mean functions must not draw random numbers: a draw "
           "during the integration disturbs the integration's own random stream");
}

}  // namespace

void watch_random_state() {
  hold_seed(random_seed());
  watch.on = true;
}

void unwatch_random_state() {
  watch.on = false;
  if (watch.holder != nullptr) SET_VECTOR_ELT(watch.holder, 0, R_NilValue);
  watch.seen = nullptr;
}

bool random_state_replaced() { return watch.on && random_seed() != watch.seen; }

void check_random_state() {
  if (random_state_replaced()) random_draw_error();
}

void park_random_state() {
  // A one-point call since the last check must not have its draw hidden by the new watch.
  check_random_state();
  PutRNGstate();
  take(loaded);
  if (watch.on) hold_seed(random_seed());
}

// The parallel machinery may bind a copy of the parked state, so here the state itself is
// compared; the object found is watched from then on.
bool random_state_kept() {
  SeedSnapshot now;
  take(now);
  if (!same(now, loaded)) return false;
  if (watch.on) hold_seed(random_seed());
  return true;
}

}  // namespace velquad::host

extern "C" {
void rndstart_() {
  GetRNGstate();
  velquad::host::take(velquad::host::loaded);
  velquad::host::watch_random_state();
}
void rndend_() {
  using namespace velquad::host;
  // The one-point calls since the last progress check have not been checked yet; a reseed
  // among them may even have left the state that was loaded.
  const bool replaced = random_state_replaced();
  unwatch_random_state();
  SeedSnapshot now;
  take(now);
  PutRNGstate();
  if (replaced || !same(now, loaded)) random_draw_error();
}
double uniran_() { return unif_rand(); }
double rnruni_() { return unif_rand(); }
double norran_() { return norm_rand(); }
double rnrnor_() { return norm_rand(); }
double gamran_(const double* a) { return Rf_rgamma(*a, 1.0); }
double betran_(const double* a, const double* b) { return Rf_rbeta(*a, *b); }
}

namespace velquad::host {

void print_label(const char* label, int nchar) {
  int count = 0;
  int none = 0;
  intpr_(label, &nchar, &none, &count);
}

void print_ints(const char* label, int nchar, const int* data, int count) {
  // R only reads the data; its prototype is simply not const-qualified.
  intpr_(label, &nchar, const_cast<int*>(data), &count);
}

void print_doubles(const char* label, int nchar, const double* data, int count) {
  dblepr_(label, &nchar, const_cast<double*>(data), &count);
}

void fail(const char* message) { Rf_error("%s", message); }

}  // namespace velquad::host
