// Registration of the .Call entries with R when the package loads.
#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

#include "velquad.h"

namespace {

// R's table holds every routine as a DL_FUNC; the way there is through void (*)(), the one
// function type that converts to and from any other without a warning.
template <typename Routine>
DL_FUNC routine(Routine* f) {
  return reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)()>(f));
}

const R_CallMethodDef kCallMethods[] = {
    {"VADIVOR", routine(VADIVOR), 3},
    {"VQEXAMPLE", routine(VQEXAMPLE), 2},
    {"hermite_rule", routine(hermite_rule), 1},
    {"method_available", routine(velquad_method_available), 1},
    {"VADIVOR_CONTINUE", routine(VADIVOR_CONTINUE), 4},
    {"computation", routine(velquad_computation), 0},
    {"setup_findings", routine(velquad_setup_findings), 1},
    {"covariance_errors", routine(velquad_covariance_errors), 1},
    {"accuracy_met", routine(velquad_accuracy_met), 3},
    {"limits", routine(velquad_limits), 0},
    {"hessian_points", routine(velquad_hessian_points), 2},
    {"hessian_from_values", routine(velquad_hessian_from_values), 3},
    {"log_rows", routine(velquad_log_rows), 3},
    {"marginals", routine(velquad_marginals), 0},
    {"first_stage", routine(velquad_first_stage), 1},
    {"budget_need", routine(velquad_budget_need), 4},
    {"status_text", routine(velquad_status_text), 2},
    {"last_ending", routine(velquad_last_ending), 0},
    {"ending_text", routine(velquad_ending_text), 1},
    {"last_run", routine(velquad_last_run), 0},
    {"diagnostics", routine(velquad_diagnostics), 1},
    {nullptr, nullptr, 0},
};

}  // namespace

void R_init_velquad(DllInfo* dll) {
  R_registerRoutines(dll, nullptr, kCallMethods, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
}
