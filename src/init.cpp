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
extern "C" SEXP velquad_accuracy_met(SEXP errors, SEXP estimates, SEXP relreq);
extern "C" SEXP velquad_budget_need(SEXP method, SEXP n, SEXP numfun, SEXP continuing);
extern "C" SEXP velquad_status_text(SEXP method, SEXP inform);
extern "C" SEXP velquad_last_ending();
extern "C" SEXP velquad_ending_text(SEXP code);
extern "C" SEXP velquad_last_run();

namespace {
const R_CallMethodDef kCallMethods[] = {
    {"VADIVOR", (DL_FUNC)&VADIVOR, 3},
    {"VQEXAMPLE", (DL_FUNC)&VQEXAMPLE, 2},
    {"hermite_rule", (DL_FUNC)&hermite_rule, 1},
    {"method_available", (DL_FUNC)&velquad_method_available, 1},
    {"VADIVOR_CONTINUE", (DL_FUNC)&VADIVOR_CONTINUE, 4},
    {"computation", (DL_FUNC)&velquad_computation, 0},
    {"accuracy_met", (DL_FUNC)&velquad_accuracy_met, 3},
    {"budget_need", (DL_FUNC)&velquad_budget_need, 4},
    {"status_text", (DL_FUNC)&velquad_status_text, 2},
    {"last_ending", (DL_FUNC)&velquad_last_ending, 0},
    {"ending_text", (DL_FUNC)&velquad_ending_text, 1},
    {"last_run", (DL_FUNC)&velquad_last_run, 0},
    {nullptr, nullptr, 0},
};
}

extern "C" void R_init_velquad(DllInfo* dll) {
  R_registerRoutines(dll, nullptr, kCallMethods, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
}
