// Registration slots and evaluation of the user's closures in the saved environment.
#include "host/bridge.hpp"

#include <R.h>
#include <Rinternals.h>

#include <cstdio>

#include "host/handles.hpp"
#include "host/point_text.hpp"
#include "host/progress.hpp"
#include "transform/lanes.hpp"

// The handles saved by the host entry, exported as data for direct callers.
extern "C" {
SEXP env = nullptr;
SEXP logPost = nullptr;
SEXP mnFns = nullptr;
}

namespace velquad::host {
namespace {

struct Registration {
  LogDensity log_posterior = nullptr;
  MeanFunctions mean_functions = nullptr;
  // The room of the additional means in the moment vector, for the environment room_env
  // (nullptr when unknown).
  SEXP room_env = nullptr;
  int room = 0;
};
Registration slots;

// Symbols live for the whole session, so installing them once is safe.
SEXP symbol(SEXP& cache, const char* name) {
  if (cache == nullptr) cache = Rf_install(name);
  return cache;
}
SEXP sym_m = nullptr, sym_mn = nullptr, sym_par = nullptr;

SEXP lookup(SEXP& cache, const char* name) {
  if (env == nullptr) Rf_error("velquad: no environment saved; call VADIVOR first");
  return Rf_findVarInFrame(env, symbol(cache, name));
}

// The computation's .m, .mn and .par as found, each in a protection slot (see
// bind_evaluations); env nullptr outside a computation, where every call looks them up.
enum Bound { kBoundM, kBoundMn, kBoundPar, kBoundCount };
// What a look-up found out about a vector, true for as long as it is the one found: type
// and length change only with a new vector, while values change in place. typed means an
// integer .m or .mn, a double .par.
struct Facts {
  bool typed = false;
  R_xlen_t length = 0;
  void* data = nullptr;
};
struct Bindings {
  SEXP env = nullptr;
  SEXP value[kBoundCount] = {};
  PROTECT_INDEX slot[kBoundCount] = {};
  Facts facts[kBoundCount];
};
Bindings bindings;

void note_facts(int v) {
  SEXP value = bindings.value[v];
  Facts& f = bindings.facts[v];
  f.typed = TYPEOF(value) == (v == kBoundPar ? REALSXP : INTSXP);
  f.length = f.typed ? XLENGTH(value) : 0;
  f.data = !f.typed ? nullptr : v == kBoundPar ? static_cast<void*>(REAL(value))
                                                : static_cast<void*>(INTEGER(value));
}

// The facts of s when it is the vector found for variable v of this computation.
const Facts* facts_of(SEXP s, int v) {
  if (env == nullptr || env != bindings.env || s != bindings.value[v]) return nullptr;
  return &bindings.facts[v];
}

SEXP look_up_bound(int v) {
  static SEXP* const caches[kBoundCount] = {&sym_m, &sym_mn, &sym_par};
  static const char* const names[kBoundCount] = {".m", ".mn", ".par"};
  return lookup(*caches[v], names[v]);
}

// N is read afresh at every evaluation, and the points it is copied from hold kMaxDim
// coordinates: a closure that rebinds .m must not make the copy read past them.
int dimension(SEXP m) {
  // The integer .m the entry checked is read directly; anything else a closure put there
  // goes through R's conversion.
  const Facts* f = facts_of(m, kBoundM);
  int n;
  if (f != nullptr)
    n = f->typed && f->length == 1 ? *static_cast<const int*>(f->data) : Rf_asInteger(m);
  else
    n = TYPEOF(m) == INTSXP && XLENGTH(m) == 1 ? INTEGER(m)[0] : Rf_asInteger(m);
  if (n == NA_INTEGER || n > kMaxDim)
    Rf_error("'.m' must be a number of parameters of at most %d in the environment", kMaxDim);
  return n;
}

// Variable v of this evaluation: the vector found before while something still refers to it
// (the binding does unless a closure rebound or removed it), else the one bound now. Outside
// a computation it is looked up, and the caller protects it.
SEXP bound(int v) {
  if (env == nullptr || env != bindings.env) return look_up_bound(v);
  SEXP value = bindings.value[v];
  if (NO_REFERENCES(value)) {
    value = look_up_bound(v);
    REPROTECT(value, bindings.slot[v]);
    bindings.value[v] = value;
    note_facts(v);
  }
  return value;
}

// After write_point, which gives .par a vector of its own when the old one was kept.
void remember_par(SEXP par) {
  if (env != nullptr && env == bindings.env && par != bindings.value[kBoundPar]) {
    REPROTECT(par, bindings.slot[kBoundPar]);
    bindings.value[kBoundPar] = par;
    note_facts(kBoundPar);
  }
}

PointMap point_map;
bool exact_means = false;
int derived_quantities = 0;

// Writes x into .par, through the host's affine map when one is set, and returns the vector
// written. .par is checked on every use because a closure could rebind it, and writing past
// its end would corrupt R's heap. It is written in place only while nobody else holds it: a
// function that kept an earlier point keeps that point, and .par gets a vector of its own.
SEXP write_point(SEXP par, const double* x, int n) {
  const Facts* f = facts_of(par, kBoundPar);
  if (f != nullptr ? !f->typed || f->length < n : TYPEOF(par) != REALSXP || XLENGTH(par) < n)
    Rf_error("'.par' must be a double vector of length %d in the environment", n);
  if (MAYBE_SHARED(par)) {
    par = PROTECT(Rf_shallow_duplicate(par));
    Rf_defineVar(symbol(sym_par, ".par"), par, env);
    UNPROTECT(1);
    f = nullptr;
  }
  map_point(x, n, f != nullptr ? static_cast<double*>(f->data) : REAL(par));
  return par;
}

// The user's point of the library's point x, for a message: named after .par's names.
struct NamedPoint {
  const double* x;
  int n;
  SEXP par;
};

const PointText& text_of(const NamedPoint& at) {
  static PointText text;
  double y[kMaxDim];
  map_point(at.x, at.n, y);
  format_point(text, y, at.n, 1, Rf_getAttrib(at.par, R_NamesSymbol));
  return text;
}

// The log posterior's value: the first element of a numeric result. Anything else (NULL, a
// string, a list, an empty vector) is refused by name rather than read as NA or parsed.
double log_posterior_value(SEXP value, const NamedPoint& at) {
  const int type = TYPEOF(value);
  if (type == NILSXP)
    Rf_error("the log posterior must return a number, not NULL, at the point %s",
             text_of(at).text);
  if (type != REALSXP && type != INTSXP && type != LGLSXP)
    Rf_error("the log posterior must return a number, not a %s, at the point %s",
             Rf_type2char(type), text_of(at).text);
  if (XLENGTH(value) < 1)
    Rf_error("the log posterior must return a number, not an empty %s vector, at the point %s",
             Rf_type2char(type), text_of(at).text);
  return type == REALSXP ? REAL(value)[0] : Rf_asReal(value);
}

// Copies the wanted additional means of a mean-function result into f. Each must be a
// finite number: a NaN would otherwise pass into the integrals and through their accuracy
// tests.
void copy_means(SEXP result, int wanted, double* f, const NamedPoint& at) {
  const int type = TYPEOF(result);
  if (type != REALSXP && type != INTSXP && type != LGLSXP)
    Rf_error("the mean functions must return a numeric vector of length %d, not a %s vector, "
             "at the point %s",
             wanted, Rf_type2char(type), text_of(at).text);
  const R_xlen_t length = XLENGTH(result);
  if (length < wanted || (exact_means && length != wanted))
    Rf_error("the mean functions must return %d values, but returned %d at the point %s",
             wanted, (int)length, text_of(at).text);
  for (int k = 0; k < wanted; ++k) {
    double v;
    if (type == REALSXP) {
      v = REAL(result)[k];
    } else {
      const int i = type == INTSXP ? INTEGER(result)[k] : LOGICAL(result)[k];
      v = i == NA_INTEGER ? NA_REAL : double(i);
    }
    if (!R_finite(v)) {
      const ValueSource source = value_source(k, wanted);
      Rf_error("the %s returned %s as %s %d of %d at the point %s: they must return finite "
               "numbers",
               source.function, non_finite_name(v), source.noun, source.index, source.count,
               text_of(at).text);
    }
    f[k] = v;
  }
}

bool minus_infinity_is_zero = false;

}  // namespace

const char* non_finite_name(double v) {
  if (ISNA(v)) return "NA";
  if (ISNAN(v)) return "NaN";
  return v > 0 ? "Inf" : "-Inf";
}

void format_point(PointText& out, const double* x, int n, R_xlen_t stride, SEXP names) {
  const bool named = TYPEOF(names) == STRSXP && XLENGTH(names) >= n;
  const int size = sizeof out.text;
  int used = std::snprintf(out.text, size, "(");
  for (int i = 0; i < n && used < size; ++i) {
    const char* sep = i ? ", " : "";
    const double v = x[i * stride];
    used += named ? std::snprintf(out.text + used, size - used, "%s%s = %.15g", sep,
                                  CHAR(STRING_ELT(names, i)), v)
                  : std::snprintf(out.text + used, size - used, "%sx%d = %.15g", sep, i + 1, v);
  }
  if (used < size) std::snprintf(out.text + used, size - used, ")");
}

void set_point_map(const PointMap& map) { point_map = map; }

void set_minus_infinity_is_zero(bool on) { minus_infinity_is_zero = on; }

bool minus_infinity_allowed() { return minus_infinity_is_zero; }

void set_exact_means(bool on) { exact_means = on; }

void set_derived_quantities(int count) { derived_quantities = count; }

ValueSource value_source(int k, int wanted) {
  const int first = wanted - derived_quantities;
  if (derived_quantities <= 0 || first < 0) return {"mean functions", "value", k + 1, wanted};
  if (k >= first) return {"derived quantities", "quantity", k - first + 1, derived_quantities};
  return {"mean functions", "value", k + 1, first};
}

double checked_log_density(double v) {
  if (R_finite(v)) return v;
  if (minus_infinity_is_zero && v == R_NegInf) return kZeroDensityLog;
  Rf_error("non-finite function value from user function");
  return v;
}

void map_point(const double* x, int n, double* out) {
  if (point_map.centre == nullptr) {
    for (int i = 0; i < n; ++i) out[i] = x[i];
    return;
  }
  if (n > point_map.n) Rf_error("'.m' is larger than the length of '.centre' and '.scale'");
  const double* centre = point_map.centre;
  const double* scale = point_map.scale;
  // Pairs read whole before either is written, so that the compiler may map them side by
  // side although out could overlap the inputs.
  int i = 0;
  for (; i + 2 <= n; i += 2) {
    const double c0 = centre[i], c1 = centre[i + 1], s0 = scale[i], s1 = scale[i + 1];
    const double x0 = x[i], x1 = x[i + 1];
    out[i] = c0 + s0 * x0;
    out[i + 1] = c1 + s1 * x1;
  }
  if (i < n) out[i] = centre[i] + scale[i] * x[i];
}

void map_lanes_to_columns(const double* lanes, int n, int count, double* matrix) {
  using transform::kLanes;
  const bool mapped = point_map.centre != nullptr;
  if (mapped && n > point_map.n)
    Rf_error("'.m' is larger than the length of '.centre' and '.scale'");
  for (int first = 0; first < count; first += kLanes) {
    const int m = count - first < kLanes ? count - first : kLanes;
    const double* group = lanes + first * n;
    for (int i = 0; i < n; ++i) {
      const double c = mapped ? point_map.centre[i] : 0, s = mapped ? point_map.scale[i] : 1;
      const double* from = group + i * kLanes;
      double* to = matrix + static_cast<R_xlen_t>(i) * count + first;
      if (!mapped) {
        for (int k = 0; k < m; ++k) to[k] = from[k];
      } else if (m == kLanes) {
        double v[kLanes];
        for_lanes<kLanes>([&](int k) { v[k] = c + s * from[k]; });
        for_lanes<kLanes>([&](int k) { to[k] = v[k]; });
      } else {
        for (int k = 0; k < m; ++k) to[k] = c + s * from[k];
      }
    }
  }
}

int bind_evaluations() {
  bindings.env = nullptr;
  for (int v = 0; v < kBoundCount; ++v) {
    bindings.value[v] = look_up_bound(v);
    R_ProtectWithIndex(bindings.value[v], &bindings.slot[v]);
    note_facts(v);
  }
  bindings.env = env;
  return kBoundCount;
}

void unbind_evaluations() { bindings = Bindings{}; }

SEXP evaluation_par() { return bound(kBoundPar); }
SEXP evaluation_mn() { return bound(kBoundMn); }

void set_mean_room(int room) {
  slots.room_env = env;
  slots.room = room;
}

// The moment vector was sized when the computation was set up; a closure that rebinds .mn
// or .m since must not make the bridge write past that room.
void check_mean_room(int wanted) {
  if (env != nullptr && env == slots.room_env && wanted > slots.room)
    Rf_error("'.mn' and '.m' must not change during the computation: there is room for %d "
             "additional means, not %d",
             slots.room, wanted);
}

}  // namespace velquad::host

using velquad::host::slots;

extern "C" {

// Direct callers of the set-up get the room of the environment as it stands; the driver
// fixes it from its own arguments before integrating.
void bzlpnt_(velquad::LogDensity logpst, velquad::MeanFunctions meanfn) {
  slots.log_posterior = logpst;
  slots.mean_functions = meanfn;
  slots.room_env = nullptr;
  if (env == nullptr) return;
  SEXP m = Rf_findVarInFrame(env, Rf_install(".m"));
  SEXP mn = Rf_findVarInFrame(env, Rf_install(".mn"));
  if (TYPEOF(m) != INTSXP || TYPEOF(mn) != INTSXP || XLENGTH(m) < 1 || XLENGTH(mn) < 1) return;
  slots.room_env = env;
  slots.room = INTEGER(mn)[0] - INTEGER(m)[0];
}

double bzlpst_(const double* x) {
  if (slots.log_posterior == nullptr) Rf_error("velquad: no log posterior registered");
  return slots.log_posterior(x);
}

double usrfnc_(const double* x) { return bzlpst_(x); }

void meansb_(const double* x, double* f) {
  if (slots.mean_functions == nullptr) Rf_error("velquad: no mean functions registered");
  slots.mean_functions(x, f);
}

double usrlgpc_(const double* x) {
  using namespace velquad::host;
  // Within a computation the vectors found sit in the bindings' protection slots, and a
  // .par of its own that write_point made is put there too; nothing allocates between the
  // evaluation and the reading of its value. Outside one everything is held here.
  const bool held = env != nullptr && env == bindings.env;
  int protected_count = 0;
  auto hold = [&](SEXP s) {
    if (!held) {
      PROTECT(s);
      ++protected_count;
    }
    return s;
  };
  const int n = dimension(hold(bound(kBoundM)));
  SEXP par = hold(write_point(hold(bound(kBoundPar)), x, n));
  remember_par(par);
  SEXP result = hold(Rf_eval(logPost, env));
  double value = log_posterior_value(result, NamedPoint{x, n, par});
  if (!R_finite(value)) value = checked_log_density(value);
  UNPROTECT(protected_count);
  // The check for draws of the user's function runs with the progress check.
  progress_tick(1);
  return value;
}

double usrlgp_(const double* x) { return usrlgpc_(x); }

void usrmnsc_(const double* x, double* f) {
  using namespace velquad::host;
  SEXP m = PROTECT(bound(kBoundM));
  const int n = dimension(m);
  if (n < 1) {
    Rf_eval(mnFns, env);
    check_random_state();
    UNPROTECT(1);
    return;
  }
  const int mn = Rf_asInteger(PROTECT(bound(kBoundMn)));
  if (mn == NA_INTEGER) Rf_error("'.mn' must be a number of means in the environment");
  const int wanted = mn - n;  // the room the moment vector has for them
  check_mean_room(wanted);
  SEXP par = PROTECT(write_point(PROTECT(bound(kBoundPar)), x, n));
  remember_par(par);
  SEXP result = PROTECT(Rf_eval(mnFns, env));
  if (wanted > 0) copy_means(result, wanted, f, NamedPoint{x, n, par});
  UNPROTECT(5);
}

void usrmns_(const double* x, double* f) { usrmnsc_(x, f); }

}  // extern "C"
