// GoogleTest main with an embedded R session, so that the host bridge can be exercised.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include <Rembedded.h>
#define R_INTERFACE_PTRS
#define CSTACK_DEFNS
#include <Rinterface.h>
#include <Rinternals.h>
#include <R_ext/Parse.h>

#include "r_embed.hpp"

namespace velquad::test {

SEXP r_eval(const std::string& code) {
  ParseStatus status;
  SEXP text = PROTECT(Rf_mkString(code.c_str()));
  SEXP exprs = PROTECT(R_ParseVector(text, -1, &status, R_NilValue));
  if (status != PARSE_OK) throw std::runtime_error("cannot parse: " + code);
  SEXP value = R_NilValue;
  int error = 0;
  for (R_xlen_t i = 0; i < XLENGTH(exprs); ++i) {
    value = R_tryEval(VECTOR_ELT(exprs, i), R_GlobalEnv, &error);
    if (error) throw std::runtime_error("R error in: " + code + ": " + R_curErrorBuf());
  }
  UNPROTECT(2);
  return value;
}

namespace {
struct Call {
  void (*fn)(void*);
  void* data;
};
void trampoline(void* p) {
  auto* call = static_cast<Call*>(p);
  call->fn(call->data);
}
}  // namespace

bool run_catching(void (*fn)(void*), void* data, std::string* message) {
  Call call{fn, data};
  bool ok = R_ToplevelExec(trampoline, &call) == TRUE;
  if (message) {
    message->clear();
    if (!ok) *message = R_curErrorBuf();
  }
  return ok;
}

}  // namespace velquad::test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  setenv("R_HOME", VELQUAD_R_HOME, 0);
  char arg0[] = "R", arg1[] = "--vanilla", arg2[] = "--silent", arg3[] = "--no-echo";
  char* rargv[] = {arg0, arg1, arg2, arg3};
  // A crash must end the test run, not wait at R's interactive crash prompt.
  R_SignalHandlers = 0;
  Rf_initEmbeddedR(4, rargv);
  // Under AddressSanitizer frames live partly on its own stacks, which R's C stack check
  // would take for an overflow.
#ifdef VELQUAD_SANITIZE
  R_CStackLimit = static_cast<uintptr_t>(-1);
#endif
  // Many tests provoke R errors on purpose and read them from R's error buffer; R would also
  // print each one as "Error: ...", which in the log reads as a failure.
  velquad::test::r_eval("options(show.error.messages = FALSE)");
  int result = RUN_ALL_TESTS();
  Rf_endEmbeddedR(0);
  return result;
}
