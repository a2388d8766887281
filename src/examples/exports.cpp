// C-linkage, by-reference entry points of the example log posteriors and flogit, and the
// three shared one-integer data blocks.
#include "examples/examples.hpp"
#include "velquad.h"  // the data blocks lglblk, exblck, stpblk

namespace ve = velquad::examples;

extern "C" {

// Zero until the example that owns each one writes to it. These are the only definitions behind
// the extern declarations, so their C linkage has to match.
int lglblk = 0;
int exblck = 0;
int stpblk = 0;

// Returns its result by value, unlike the entries below, which store theirs through f.
double flogit_(const double* x) { return ve::flogit(*x); }

// No length is passed or checked here or below: x must hold as many doubles as the example reads.
void nrlpst_(const double* x, double* f) { *f = ve::nrlpst(x); }
void lglpst_(const double* x, double* f) { *f = ve::lglpst(x); }
void exlpst_(const double* x, double* f) { *f = ve::exlpst(x); }
void pslpst_(const double* x, double* f) { *f = ve::pslpst(x); }
void bxlpst_(const double* x, double* f) { *f = ve::bxlpst(x); }
void nllpst_(const double* x, double* f) { *f = ve::nllpst(x); }
void fllpst_(const double* x, double* f) { *f = ve::fllpst(x); }
void mtlpst_(const double* x, double* f) { *f = ve::mtlpst(x); }
void rdlpst_(const double* x, double* f) { *f = ve::rdlpst(x); }
void ctlpst_(const double* x, double* f) { *f = ve::ctlpst(x); }
void hrlpst_(const double* x, double* f) { *f = ve::hrlpst(x); }
void lblpst_(const double* x, double* f) { *f = ve::lblpst(x); }
void lmlpst_(const double* x, double* f) { *f = ve::lmlpst(x); }
void phlpst_(const double* x, double* f) { *f = ve::phlpst(x); }
void prlpst_(const double* x, double* f) { *f = ve::prlpst(x); }
void tnlpst_(const double* x, double* f) { *f = ve::tnlpst(x); }
void bwlpst_(const double* x, double* f) { *f = ve::bwlpst(x); }
void k3lpst_(const double* x, double* f) { *f = ve::k3lpst(x); }
// Reads x[0..4]. The first call fills a static table scaled by 1/1000 (14377 becomes 14.377) that
// later calls reuse; *f is -inf when the residual determinant is zero.
void k5lpst_(const double* x, double* f) { *f = ve::k5lpst(x); }
// Reads x[0..7] and keeps its own 33-value table, apart from that of k5lpst; *f is -inf when the
// residual sum overflows.
void k8lpst_(const double* x, double* f) { *f = ve::k8lpst(x); }
void pglpst_(const double* x, double* f) { *f = ve::pglpst(x); }

}  // extern "C"
