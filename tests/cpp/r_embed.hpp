// Test helpers around the embedded R session that main.cpp starts.
#pragma once

#include <Rinternals.h>

#include <string>

namespace velquad::test {

// Evaluates R code in the global environment; returns the value (protected by the caller).
SEXP r_eval(const std::string& code);

// Runs fn(data) so that an R error inside it returns here instead of ending the process.
// Returns true when fn finished normally; *message then stays empty, otherwise it gets
// R's error message.
bool run_catching(void (*fn)(void*), void* data, std::string* message = nullptr);

}  // namespace velquad::test
