// The built-in example log posteriors: each takes the parameter point x (its own fixed
// dimension) and returns the log of its unnormalised posterior density there.
#pragma once

namespace velquad::examples {

using ExampleLogPost = double (*)(const double* x);

// 2e-17 below -40, 1 above 40, else the logistic function.
double flogit(double x);

// Simple densities (simple.cpp).
double nrlpst(const double* x);
double lglpst(const double* x);
double exlpst(const double* x);
double pslpst(const double* x);
// Regressions with small built-in data (regression.cpp).
double bxlpst(const double* x);
double nllpst(const double* x);
double fllpst(const double* x);
double mtlpst(const double* x);
double rdlpst(const double* x);
double ctlpst(const double* x);
// Survival and count models (survival.cpp).
double hrlpst(const double* x);
double phlpst(const double* x);
double prlpst(const double* x);
// Nonlinear and location models (nonlinear.cpp).
double lblpst(const double* x);
double lmlpst(const double* x);
// Logistic and ordered logistic regressions (logistic.cpp).
double tnlpst(const double* x);
double bwlpst(const double* x);
// The lagged-regression family (lagged.cpp).
double k3lpst(const double* x);
double k5lpst(const double* x);
double k8lpst(const double* x);
// Normal mixture of grouped counts (mixture.cpp).
double pglpst(const double* x);

struct ExampleEntry {
  const char* name;
  int dimension;
  ExampleLogPost logpost;
};

constexpr int kExampleCount = 21;

// The examples in their listed order (registry.cpp).
extern const ExampleEntry kExamples[kExampleCount];

// Index into kExamples of the example called name, or -1.
int find_example(const char* name);

}  // namespace velquad::examples
