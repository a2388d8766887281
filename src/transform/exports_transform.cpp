// C-linkage, by-reference entry points of the normal, Student t and transformation routines.
#include "common/types.hpp"
#include "transform/normal.hpp"
#include "transform/select.hpp"
#include "transform/student.hpp"
#include "transform/transform.hpp"
#include "velquad.h"

namespace vt = velquad::transform;

extern "C" {

// Adapts the distribution functions and variable transformations to callers that pass scalars by
// pointer. Each scalar input is dereferenced before the call and so must not be null, while arrays
// and callbacks are handed on unchanged.
double phi_(const double* z) { return vt::phi(*z); }
// Gives the same result as phi_, since both names call vt::phi.
double phid_(const double* z) { return vt::phi(*z); }
double phinv_(const double* p) { return vt::phinv(*p); }

double studnt_(const int* k, const double* t) { return vt::studnt(*k, *t); }
double stdinv_(const int* k, const double* p) { return vt::stdinv(*k, *p); }
double stdjac_(const int* k, const double* t) { return vt::stdjac(*k, *t); }

// jac is an output bound by reference, so it must point to a valid double.
double tran_(const double* z, const int* codes, const double* deltas, double* jac) {
  return vt::tran(*z, codes, deltas, *jac);
}

void covtrn_(const int* n, const double* l, const double* mu, const int* numtrn,
             const double* delta, const int* types, double* logjac, const double* z,
             double* y) {
  vt::covtrn(*n, l, mu, *numtrn, delta, types, *logjac, z, y);
}

// The text is written into a local label and returned by value, leaving the caller no buffer to
// supply or free.
velquad::Label4 dnstyp_(const int* code, const double* delta, const int* limit) {
  velquad::Label4 label;
  vt::dnstyp(*code, *delta, *limit, label.text);
  return label;
}

void transf_(const int* n, double* l, const double* mu, double* delta, int* types,
             velquad::LogDensity logpst, const int* method, const int* numtrn) {
  vt::transf(*n, l, mu, delta, types, logpst, *method, *numtrn);
}

}  // extern "C"
