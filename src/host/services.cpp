// Random numbers from R's generator, R's labelled print service and R errors.
#include <R.h>
#include <Rinternals.h>
#include <Rmath.h>

#include "common/host_services.hpp"

// libR's Fortran-callable print routines, which R's C headers do not declare.
extern "C" {
void intpr_(const char* label, int* nchar, int* data, int* ndata);
void dblepr_(const char* label, int* nchar, double* data, int* ndata);
}

extern "C" {
void rndstart_() { GetRNGstate(); }
void rndend_() { PutRNGstate(); }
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
