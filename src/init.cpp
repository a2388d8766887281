// Registration of the .Call entries with R when the package loads.
#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

extern "C" SEXP VADIVOR(SEXP log_post, SEXP mn_fns, SEXP environment);
extern "C" SEXP VQEXAMPLE(SEXP which, SEXP x);
extern "C" SEXP hermite_rule(SEXP order);
extern "C" SEXP velquad_method_available(SEXP method);
extern "C" SEXP VADIVOR_CONTINUE(SEXP log_post, SEXP mn_fns, SEXP environment,
                                 SEXP computation);
extern "C" SEXP velquad_computation();
extern "C" SEXP velquad_covariance_errors(SEXP n);
extern "C" SEXP velquad_accuracy_met(SEXP errors, SEXP estimates, SEXP relreq);

namespace {
const R_CallMethodDef kCallMethods[] = {
    {"VADIVOR", (DL_FUNC)&VADIVOR, 3},
    {"VQEXAMPLE", (DL_FUNC)&VQEXAMPLE, 2},
    {"hermite_rule", (DL_FUNC)&hermite_rule, 1},
    {"method_available", (DL_FUNC)&velquad_method_available, 1},
    {"VADIVOR_CONTINUE", (DL_FUNC)&VADIVOR_CONTINUE, 4},
    {"computation", (DL_FUNC)&velquad_computation, 0},
    {"covariance_errors", (DL_FUNC)&velquad_covariance_errors, 1},
    {"accuracy_met", (DL_FUNC)&velquad_accuracy_met, 3},
    {nullptr, nullptr, 0},
};
}

extern "C" void R_init_velquad(DllInfo* dll) {
  R_registerRoutines(dll, nullptr, kCallMethods, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
}
