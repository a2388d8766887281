// The host entry VADIVOR: checks the environment's variables, saves the handles and runs the
// driver with the addresses of the variables' data, so that results land in place.
#include <R.h>
#include <Rinternals.h>

#include "common/types.hpp"
#include "driver/driver.hpp"
#include "host/handles.hpp"

namespace velquad::host {
namespace {

enum class Length { one, n, mn, packed };

struct Variable {
  const char* name;
  SEXPTYPE type;
  Length length;
};

// The fourteen variables in the order the driver's arguments are bound, then .par.
constexpr int kBound = 14;
constexpr Variable kVariables[] = {
    {".m", INTSXP, Length::one},        {".mn", INTSXP, Length::one},
    {".mu", REALSXP, Length::n},        {".means", REALSXP, Length::mn},
    {".errors", REALSXP, Length::mn},   {".covrnc", REALSXP, Length::packed},
    {".covmod", REALSXP, Length::packed}, {".relreq", REALSXP, Length::one},
    {".maxvls", INTSXP, Length::one},   {".numtrn", INTSXP, Length::one},
    {".method", INTSXP, Length::one},   {".nrmcon", REALSXP, Length::one},
    {".pru", INTSXP, Length::one},      {".inform", INTSXP, Length::one},
    {".par", REALSXP, Length::n},
};

const char* type_name(SEXPTYPE type) { return type == INTSXP ? "an integer" : "a double"; }

SEXP find(SEXP where, const char* name) {
  SEXP value = Rf_findVarInFrame(where, Rf_install(name));
  if (value == R_UnboundValue)
    Rf_error("VADIVOR: variable '%s' is not in the environment", name);
  return value;
}

int scalar_int(SEXP where, const char* name) {
  SEXP value = find(where, name);
  if (TYPEOF(value) != INTSXP || XLENGTH(value) != 1)
    Rf_error("VADIVOR: '%s' must be an integer vector of length 1", name);
  return INTEGER(value)[0];
}

const char* non_finite_name(double x) {
  if (ISNA(x)) return "NA";
  if (ISNAN(x)) return "NaN";
  return x > 0 ? "Inf" : "-Inf";
}

// The mode and the accuracy request enter the arithmetic as they stand: NA there would run
// a whole computation on NaN, and a NaN request would pass every accuracy test.
void check_numbers(SEXP where, int n) {
  const double* mu = REAL(find(where, ".mu"));
  for (int i = 0; i < n; ++i)
    if (!R_finite(mu[i]))
      Rf_error("VADIVOR: '.mu' (the mode) must be finite, not %s at position %d",
               non_finite_name(mu[i]), i + 1);
  if (ISNAN(REAL(find(where, ".relreq"))[0])) Rf_error("VADIVOR: '.relreq' is NA");
}

// Everything the fixed tables depend on is checked before the computation starts, since
// they would overflow otherwise.
void check_environment(SEXP where) {
  if (TYPEOF(where) != ENVSXP) Rf_error("VADIVOR: 'env' must be an environment");
  const int n = scalar_int(where, ".m");
  const int mn = scalar_int(where, ".mn");
  if (n == NA_INTEGER) Rf_error("VADIVOR: '.m' (the number of parameters) is NA");
  if (n < 1 || n > kMaxDim)
    Rf_error("VADIVOR: '.m' (the number of parameters) must be between 1 and %d, not %d",
             kMaxDim, n);
  if (mn == NA_INTEGER) Rf_error("VADIVOR: '.mn' (the number of means) is NA");
  if (mn < n) Rf_error("VADIVOR: '.mn' must be at least '.m' (%d), not %d", n, mn);
  if (moment_count(n, mn) > kMaxFun)
    Rf_error("VADIVOR: too many moments: N(N+1)/2 + 1 + MN = %d exceeds %d (N = %d, MN = %d)",
             moment_count(n, mn), kMaxFun, n, mn);
  for (const Variable& v : kVariables) {
    SEXP value = find(where, v.name);
    R_xlen_t want = 1;
    const char* what = "1";
    switch (v.length) {
      case Length::one: break;
      case Length::n: want = n; what = "N"; break;
      case Length::mn: want = mn; what = "MN"; break;
      case Length::packed: want = packed_size(n); what = "N(N+1)/2"; break;
    }
    if (static_cast<SEXPTYPE>(TYPEOF(value)) != v.type)
      Rf_error("VADIVOR: '%s' must be %s vector, not of type '%s'", v.name, type_name(v.type),
               Rf_type2char(TYPEOF(value)));
    if (XLENGTH(value) != want)
      Rf_error("VADIVOR: '%s' must have length %s = %d, not %d", v.name, what, (int)want,
               (int)XLENGTH(value));
  }
  check_numbers(where, n);
}

// Results are written in place, so a vector bound here that is also bound elsewhere (say
// .means and .errors made from one zero vector) would carry the results into the other
// object. Such a binding gets a copy of its own first.
void unshare_variables(SEXP where) {
  for (const Variable& v : kVariables) {
    SEXP sym = Rf_install(v.name);
    SEXP value = Rf_findVarInFrame(where, sym);
    if (MAYBE_SHARED(value)) {
      SEXP copy = PROTECT(Rf_duplicate(value));
      Rf_defineVar(sym, copy, where);
      UNPROTECT(1);
    }
  }
}

}  // namespace
}  // namespace velquad::host

extern "C" SEXP VADIVOR(SEXP log_post, SEXP mn_fns, SEXP environment) {
  using velquad::host::kBound;
  using velquad::host::kVariables;
  velquad::host::check_environment(environment);
  velquad::host::unshare_variables(environment);
  logPost = log_post;
  mnFns = mn_fns;
  env = environment;

  SEXP var[kBound];
  for (int i = 0; i < kBound; ++i)
    var[i] = PROTECT(Rf_findVarInFrame(env, Rf_install(kVariables[i].name)));
  int restar = 0;
  static const char kName[7] = {'g', 'e', 'n', 'e', 'r', 'i', 'c'};
  raduzo_(INTEGER(var[0]), REAL(var[7]), INTEGER(var[8]), &restar, INTEGER(var[1]), kName,
          REAL(var[2]), REAL(var[6]), INTEGER(var[12]), INTEGER(var[9]), INTEGER(var[10]),
          REAL(var[11]), REAL(var[3]), REAL(var[4]), REAL(var[5]), INTEGER(var[13]));
  UNPROTECT(kBound);
  return R_NilValue;
}
