/* velquad's C interface: every routine of the library, declared once.
 *
 * Conventions. Each routine is exported with C linkage under its lower-case name and one
 * underscore (the driver raduzo as raduzo_) and takes every argument by reference, scalars
 * included; a character argument carries no length. Integers are 32-bit, reals doubles.
 * Positions are counted from 1 in the descriptions below; the arrays are plain C arrays. A
 * symmetric matrix or a lower-triangular factor travels packed: the lower triangle row by
 * row, entry (i, j), j <= i, at position i(i-1)/2 + j (n(n+1)/2 doubles in all).
 *
 * The moment vector of a point holds NUMFUN = n(n+1)/2 + 1 + MN values: the density D,
 * D y_i (i = 1..n), D y_i y_j in packed order, then D times each additional mean function.
 * The methods integrate all its components at once.
 *
 * Results and status come back through the arguments (INFORM: 0 accuracy reached, 1 budget
 * spent first, 2 and more a failure that makes the estimates unusable). Only the driver and
 * the dispatcher print, through R; only the bridge raises R errors (a log posterior that is
 * not finite, an error in the user's R function). The library keeps state between calls,
 * which lets a direct caller continue an integration (RESTAR != 0), and is not reentrant:
 * one computation at a time per process, and a user function must not call back into it.
 *
 * Fixed limits: n <= VELQUAD_MAX_DIM, NUMFUN <= VELQUAD_MAX_FUN and the work store of
 * VELQUAD_WORK_LENGTH doubles size the library's retained tables; the by-reference routines
 * do not check them (VADIVOR and the R front end do).
 *
 * The bridge and the random numbers need a running R: VADIVOR saves the handles the
 * bridge evaluates in. Include <Rinternals.h> before this header to get the handles and the
 * .Call entries too; without it this header needs nothing but C.
 */
#ifndef VELQUAD_H
#define VELQUAD_H

#ifdef __cplusplus
extern "C" {
#endif

enum {
  VELQUAD_MAX_DIM = 20,             /* parameters */
  VELQUAD_MAX_FUN = 231,            /* components of the moment vector */
  VELQUAD_WORK_LENGTH = 2000000     /* doubles in the work store the dispatcher lends */
};

/* Routine arguments. */

/* The integrand: fills values[1..numfun] at the point x[1..n] of the method's domain. */
typedef void (*velquad_integrand)(const int* n, const double* x, const int* numfun,
                                  double* values);
/* A log posterior density at the point x. */
typedef double (*velquad_log_density)(const double* x);
/* Additional mean functions at the point x, written from f[1] on. */
typedef void (*velquad_mean_functions)(const double* x, double* f);
/* A function of one variable, for the one-dimensional integrators. */
typedef double (*velquad_scalar_function)(const double* x);
/* A four-character label of the report, no terminator. */
typedef struct {
  char text[4];
} velquad_label4;

/* ---- Driver, dispatcher and posterior integrand --------------------------------------- */

/* The whole computation at the caller's mode MU: set-up, report (when PRU != 0),
   integration by METHOD and the posterior summaries. RESTAR != 0 continues the previous
   integration of the same method; with NUMTRN = -1 as well it keeps the previous set-up. */
void raduzo_(const int* n, double* relreq, int* maxvls, int* restar, const int* mn,
             const char* name, double* mu, double* covmod, const int* pru, const int* numtrn,
             const int* method, double* nrmcon, double* means, double* errors, double* covrnc,
             int* inform);

/* Prints the method's name and runs the method METHOD on FUNCTN with the shared work
   store over the unit cube (codes below 20) or the whole space (20 and above). */
void intgrt_(const int* pru, const int* method, const int* n, const int* numfun,
             const int* maxvls, velquad_integrand functn, const double* relreq,
             const int* restar, double* finest, double* abserr, int* neval, int* inform);

/* Set-up of the integrand at the mode MU: modal covariance factor, transformations and
   log posterior maximum, retained for postsb_; registers LOGPST and MEANFN with the
   bridge. A negative N asks for the restart set-up, which takes COVMOD and FMIN from the
   caller and keeps the previous transformations. */
void postnt_(const int* n, const int* method, const int* numtrn, double* covmod, double* mu,
             double* delta, int* types, double* fmin, int* status, velquad_log_density logpst,
             velquad_mean_functions meanfn);

/* The posterior integrand: the moment vector at the point Z of the method's domain. */
void postsb_(const int* n, const double* z, const int* numfun, double* values);

/* The set-up worker of postnt_, writing into the six retained items given last. */
void commun_(const int* n, const int* method, const int* numtrn, double* covmod, double* mu,
             double* delta, int* types, double* fmin, velquad_log_density logpst, int* status,
             int* numtrn_r, double* factor, double* mode, double* deltas, int* types_r,
             double* fminr);

/* The moment vector of the parameter point Y with log density LOGF (zeros when
   LOGF <= -100). */
void momnts_(const int* n, const double* y, const double* logf, const int* numfun,
             double* values);

/* ---- The bridge to the user's R functions ---------------------------------------------- */

/* Registers the log posterior and the mean functions that bzlpst_ and meansb_ call. */
void bzlpnt_(velquad_log_density logpst, velquad_mean_functions meanfn);
/* The registered log posterior at X. */
double bzlpst_(const double* x);
/* The same as bzlpst_ under the second name that callers of the radially transformed cube
   methods use; both stay exported for direct callers of either. */
double usrfnc_(const double* x);
/* The registered mean functions at X into F. */
void meansb_(const double* x, double* f);

/* The user's R log posterior at X (written into .par and evaluated in VADIVOR's
   environment); a value that is not finite is an R error. usrlgp_ is the routine the
   driver registers, and it forwards to usrlgpc_, which does the evaluation; both stay
   exported for direct callers of either. */
double usrlgp_(const double* x);
double usrlgpc_(const double* x);
/* The user's R mean functions at X into F; usrmns_ forwards to usrmnsc_ as above. */
void usrmns_(const double* x, double* f);
void usrmnsc_(const double* x, double* f);

/* ---- R's random-number generator -------------------------------------------------------- */

/* Load and save R's generator state around a run of draws (the driver brackets every
   integration with them, so set.seed() reproduces a run). */
void rndstart_(void);
void rndend_(void);
/* A uniform deviate on (0, 1) and a standard normal deviate. Each comes under two names,
   both drawing from R's one stream (interleaving them is one sequence): the stochastic
   radial-spherical routines draw through rnrnor_ (rnsimp_, ranbas_), with rnruni_ its
   uniform partner, and every other routine through uniran_ and norran_. Both pairs stay
   exported for direct callers of either. */
double uniran_(void);
double rnruni_(void);
double norran_(void);
double rnrnor_(void);
/* A gamma deviate of shape A and scale 1; a beta deviate of parameters A and B. */
double gamran_(const double* a);
double betran_(const double* a, const double* b);

/* ---- Packed matrices, modal covariance, transformations, normal functions --------------- */

/* In place on a packed matrix of order N: the Cholesky factor L of a symmetric matrix
   (a bad pivot gives a zero column); the inverse of L; L L^T from L; M^T M from a lower
   triangle M; the inverse of a symmetric positive definite matrix. */
void cholsk_(const int* n, double* a);
void cholnv_(const int* n, double* a);
void cholpd_(const int* n, double* a);
void cholpi_(const int* n, double* a);
void syminv_(const int* n, double* a);

/* FMIN = -(log posterior at X) and COV the modal covariance from a finite-difference
   Hessian there; covclc_ is its estimate and inversion into H. */
void modcov_(const int* n, double* cov, double* x, double* fmin, velquad_log_density functn,
             int* status);
void covclc_(const int* n, double* x, velquad_log_density functn, double* h);

/* Chooses the transformation code of each tail and its delta scale factor (probing the
   posterior when NUMTRN = 20), and may rescale rows of the factor L. */
void transf_(const int* n, double* l, const double* mu, double* delta, int* types,
             velquad_log_density logpst, const int* method, const int* numtrn);
/* The parameter point Y of the method's point Z, with the log of the map's Jacobian. */
void covtrn_(const int* n, const double* l, const double* mu, const int* numtrn,
             const double* delta, const int* types, double* logjac, const double* z,
             double* y);
/* One coordinate's transformation under its two tail codes; JAC its derivative dv/dz. */
double tran_(const double* z, const int* codes, const double* deltas, double* jac);
/* Student t with K degrees of freedom: distribution function, its inverse, and the
   reciprocal of the density. */
double studnt_(const int* k, const double* t);
double stdinv_(const int* k, const double* p);
double stdjac_(const int* k, const double* t);
/* The report's label of a transformation: "None", "Scld", "Nrml" or " T-k". */
velquad_label4 dnstyp_(const int* code, const double* delta, const int* limit);
/* The standard normal distribution function (phid_ is the same under the examples' name)
   and its inverse. */
double phi_(const double* z);
double phid_(const double* z);
double phinv_(const double* p);

/* ---- Methods over the unit cube ------------------------------------------------------------ */

/* Crude (antithetic) Monte Carlo: the method and its sampler. */
void vcrude_(const int* n, const int* numfun, const double* lower, const double* upper,
             const int* maxvls, velquad_integrand functn, const double* absreq,
             const double* relreq, const int* restar, double* finest, double* abserr,
             int* neval, int* inform, double* work);
void vcrudr_(const int* n, const int* numfun, const double* lower, const double* upper,
             const int* maxvls, velquad_integrand functn, double* finest, double* varest,
             int* neval, double* funvls, double* funvl2, double* x);

/* Randomised Korobov lattice rules: the method and one randomly shifted rule. */
void vkrobv_(const int* n, const int* numfun, const double* lower, const double* upper,
             const int* minvls, const int* maxvls, velquad_integrand functn,
             const double* absreq, const double* relreq, const int* restar, double* finest,
             double* abserr, int* neval, int* inform, double* work);
void vkrosm_(const int* n, const double* lower, const double* upper, const int* p,
             const double* vk, const int* numfun, velquad_integrand functn, double* rulval,
             double* funval, double* shift, double* x);

/* Subregion-adaptive integration: the method, the check of one pass's arguments, one
   pass over the subregion store, the heap of subregions, and the axis to halve. */
void adbays_(const int* n, const int* numfun, const double* lower, const double* upper,
             const int* minvls, const int* maxvls, velquad_integrand functn,
             const double* absreq, const double* relreq, const int* key, const int* lenwrk,
             const int* restar, double* finest, double* abserr, int* neval, int* inform,
             double* work);
void baschc_(const int* maxdim, const int* n, const int* numfun, const double* lower,
             const double* upper, const int* minpts, const int* maxpts, const double* absreq,
             const double* relreq, const int* key, const int* lenwrk, const int* restar,
             int* num, const int* sbrgns, int* maxsub, int* minsub, int* ifail);
void adbase_(const int* n, const int* numfun, const double* lower, const double* upper,
             const int* minsub, const int* maxsub, velquad_integrand functn,
             const double* absreq, const double* relreq, const int* key, const int* restar,
             const int* num, double* finest, double* abserr, int* neval, int* sbrgns,
             int* ifail, double* rgnvls, double* rgners, double* centrs, double* hwidts,
             double* greate, double* pontrs, double* x, double* rulwrk);
void trestr_(const int* pointr, const int* nsub, double* pontrs, const double* greate);
void sdffer_(const int* n, const double* center, const double* hwidth, const int* numfun,
             velquad_integrand functn, double* x, double* funvls, int* divaxn);

/* The fully symmetric basic rules of degree 5, 7 and 9 with their null rules: the rule
   chosen by KEY, each rule's builder (W before G), the null rules' normalisation, a
   two-norm, the sum over one generator's orbit, and a rule applied to one box. */
void bsinit_(const int* n, const int* key, int* wtleng, double* g, double* w);
void bsrl05_(const int* n, int* wtleng, double* w, double* g);
void bsrl07_(const int* n, int* wtleng, double* w, double* g);
void bsrl09_(const int* n, int* wtleng, double* w, double* g);
void rulnrm_(const int* lenrul, const int* numnul, const double* rulpts, double* w);
double twonrm_(const double* a, const double* b);
void fulsum_(const int* n, const double* center, const double* hwidth, double* x,
             double* gen, const int* numfun, velquad_integrand functn, double* fulsms,
             double* funvls);
void basrul_(const int* n, const double* center, const double* hwidth, const int* wtleng,
             const double* g, const double* w, const int* numfun, velquad_integrand functn,
             double* x, double* rulwrk, double* basval, double* rgnerr, double* greate);

/* One-dimensional Gauss-Kronrod: the 15-point rule on one interval for a vector
   integrand, one pass of the adaptive loop, and the rule and the adaptive integrator for a
   function of one variable. */
void krnrdv_(const double* center, const double* hwidth, const int* numfun,
             velquad_integrand functn, double* basval, double* rgnerr, double* greate,
             double* funvls);
void adonev_(const int* numfun, const double* lower, const double* upper, const int* minsub,
             const int* maxsub, velquad_integrand functn, const double* absreq,
             const double* relreq, const int* restar, double* finest, double* abserr,
             int* neval, int* sbrgns, int* inform, double* rgnvls, double* rgners,
             double* centrs, double* hwidts, double* greate, double* funvls);
double kronrd_(const double* left, const double* hwidth, velquad_scalar_function func,
               double* err);
double adone_(const double* lower, const double* upper, velquad_scalar_function func,
              const double* reltol, int* neval);

/* ---- Gauss-Hermite methods ------------------------------------------------------------------ */

/* Product rules of rising order, and one product rule. */
void hermit_(const int* n, const int* numfun, const int* minvls, const int* maxvls,
             velquad_integrand functn, const double* absreq, const double* relreq,
             const int* restar, double* finest, double* abserr, int* neval, int* inform,
             double* work);
void mltrul_(const int* n, const int* numfun, velquad_integrand functn, const int* order,
             const double* nodes, const double* wghts, double* finest, double* funval,
             double* x, double* ind);
/* The modified (nested, fully symmetric) rules: the method, the levels up to LEVEL, the
   weight a level gives a generator set, the sum over a generator set, and the next
   partition of the enumeration. */
void hrmsym_(const int* n, const int* numfun, const int* minvls, const int* maxvls,
             velquad_integrand functn, const double* absreq, const double* relreq,
             const int* restar, double* finest, double* abserr, int* neval, int* inform,
             double* work);
void hrmtrl_(const int* n, const int* numfun, velquad_integrand functn, int* lastlv,
             const int* level, double* finest, int* newpts, double* funval,
             double* partition_store, int* nparts);
double weight_(const int* n, double* acc, const int* part, int* kvec, const int* partsm,
               const int* m);
void fulsmh_(const int* n, int* part, const int* numfun, velquad_integrand functn,
             double* symsum, double* x, double* funval);
void nxpart_(int* partno, const int* n, int* part, int* partsm);

/* ---- Spherical-radial methods over the whole space ---------------------------------------- */

/* Mixed spherical-radial integration: the method and its adaptive loop over the radius. */
void rnrtmx_(const int* n, const int* numfun, const int* maxvls, velquad_integrand functn,
             const double* absreq, const double* relreq, const int* restar, double* finest,
             double* abserr, int* neval, int* inform, const int* lenwrk, double* work);
void adonrs_(const int* n, const int* numfun, velquad_integrand functn, const int* maxvls,
             const double* absreq, const double* relreq, const int* key, const int* radord,
             const int* nsampl, const int* restar, double* finest, double* abserr, int* neval,
             int* inform, double* work, int* numint, const int* limit, double* intval,
             double* interr, double* rlower, double* rupper, double* degidx, double* raderr,
             double* spherr);
/* The rules of one shell: the r^(n-1) factor, a randomly turned simplex, the radial
   Kronrod rule along one direction, one randomised spherical rule, and the repeated rules
   of a shell with their radial and spherical errors. */
void rscale_(const int* n, const double* radius, const int* numfun, double* values);
void ransmp_(const int* n, double* dirmat, double* zwork);
void krnrdr_(const double* rlo, const double* rhi, const int* radord, const int* n,
             const double* direct, const int* numfun, velquad_integrand functn,
             double* radval, double* direrr, double* radwrk);
void rnsprl_(const double* rlo, const double* rhi, const int* radord, const int* ideg,
             const int* n, const int* numfun, velquad_integrand functn, double* direrr,
             double* dirmat, double* direct, double* radval, double* sphsum, double* radwrk);
void rnspmx_(const double* rlo, const double* rhi, const int* radord, const int* ideg,
             const int* nsampl, const int* n, const int* numfun, velquad_integrand functn,
             const int* accum, double* shlval, double* shlerr, double* raderr,
             double* spherr, double* dirmat, double* direct, double* radval, double* sphsum,
             double* radwrk);
/* The outer radial tail beyond RADIUS by importance sampling, with its tail probabilities
   (multivariate and univariate Student t, log chi) and radius samplers. */
void tailnt_(const double* radius, const int* n, const int* numfun, velquad_integrand functn,
             const int* nsampl, const int* accum, double* tlval, double* tlerr,
             double* tailer, int* neval, double* dirmat, double* twork);
double fdtail_(const int* n, const int* nu, const double* radius);
double sttail_(const int* nu, const double* t);
double lctail_(const int* n, const double* radius);
double ctfdrn_(const int* n, const int* nu, const double* radius);
double ctchrn_(const int* n, const double* radius);
/* Stochastic radial-spherical integration: the method, one batch of replicated rules,
   the turned simplex, and one randomised rule. */
void ranrth_(const int* n, const int* numfun, const int* maxvls, velquad_integrand functn,
             const double* absreq, const double* relreq, const int* restar, const int* key,
             double* finest, double* abserr, int* neval, int* inform, double* work);
void ranbas_(const int* n, const int* numfun, velquad_integrand functn, const int* maxvls,
             const int* key, double* rndest, double* varest, int* neval, double* point,
             double* sphval, double* cenval, double* repval, double* funval, double* dirmat);
void rnsimp_(const int* n, double* dirmat, double* zwork);
void rnsrul_(const int* key, const int* n, const int* numfun, velquad_integrand functn,
             const double* radius, const double* dirmat, double* point, double* funval,
             double* sphval);

/* ---- The unit cube mapped radially onto the whole space ------------------------------------ */

/* FUNCTN at the normal point of the cube point Z; the chi quantile of an upper-tail
   probability and one Halley step of it. */
void funtrn_(velquad_integrand functn, const int* n, const double* z, const int* numfun,
             double* funval);
double tchinv_(const int* n, const double* p);
double tchnvc_(const double* chicon, const int* n, const double* p, const double* r);
/* Adaptive integration through the map: the method (adbysr_ forwards to adptrs_, whose
   arguments come in another order), and the counterparts of adbase_, sdffer_, basrul_
   and fulsum_ with the same arguments. */
void adbysr_(const int* n, const int* numfun, const int* minvls, const int* maxvls,
             velquad_integrand functn, const double* absreq, const double* relreq,
             const int* restar, const int* key, double* finest, double* abserr, int* neval,
             int* inform, const int* lenwrk, double* work);
void adptrs_(const int* n, const int* numfun, const int* minvls, const int* maxvls,
             velquad_integrand functn, const double* absreq, const double* relreq,
             const int* key, const int* lenwrk, const int* restar, double* finest,
             double* abserr, int* neval, int* inform, double* work);
void adbasr_(const int* n, const int* numfun, const double* lower, const double* upper,
             const int* minsub, const int* maxsub, velquad_integrand functn,
             const double* absreq, const double* relreq, const int* key, const int* restar,
             const int* num, double* finest, double* abserr, int* neval, int* sbrgns,
             int* ifail, double* rgnvls, double* rgners, double* centrs, double* hwidts,
             double* greate, double* pontrs, double* x, double* rulwrk);
void sdffrs_(const int* n, const double* center, const double* hwidth, const int* numfun,
             velquad_integrand functn, double* x, double* funvls, int* divaxn);
void bsrlsr_(const int* n, const double* center, const double* hwidth, const int* wtleng,
             const double* g, const double* w, const int* numfun, velquad_integrand functn,
             double* x, double* rulwrk, double* basval, double* rgnerr, double* greate);
void flsmsr_(const int* n, const double* center, const double* hwidth, double* x,
             double* gen, const int* numfun, velquad_integrand functn, double* fulsms,
             double* funvls);
/* Monte Carlo and lattice rules through the map: the methods, the sampler and one rule. */
void vcrdsr_(const int* n, const int* numfun, const int* maxvls, velquad_integrand functn,
             const double* absreq, const double* relreq, const int* restar, double* finest,
             double* abserr, int* neval, int* inform, double* work);
void vcrdrs_(const int* n, const int* numfun, const int* maxvls, velquad_integrand functn,
             double* finest, double* varest, int* neval, double* funvls, double* funvl2,
             double* z);
void vkrbvr_(const int* n, const int* numfun, const int* minvls, const int* maxvls,
             velquad_integrand functn, const double* absreq, const double* relreq,
             const int* restar, double* finest, double* abserr, int* neval, int* inform,
             double* work);
void vkrsmr_(const int* n, const int* p, const double* vk, const int* numfun,
             velquad_integrand functn, double* rulval, double* funval, double* shift,
             double* z);

/* ---- Example log posteriors ------------------------------------------------------------------ */

/* Ready-made log posteriors with built-in data, for test drivers: each sets F to the log
   posterior at X (nothing in the library calls them). flogit_ is the clipped logistic
   function of the ordered logistic example. */
double flogit_(const double* x);
void nrlpst_(const double* x, double* f);
void lglpst_(const double* x, double* f);
void exlpst_(const double* x, double* f);
void pslpst_(const double* x, double* f);
void bxlpst_(const double* x, double* f);
void nllpst_(const double* x, double* f);
void fllpst_(const double* x, double* f);
void mtlpst_(const double* x, double* f);
void rdlpst_(const double* x, double* f);
void ctlpst_(const double* x, double* f);
void hrlpst_(const double* x, double* f);
void lblpst_(const double* x, double* f);
void lmlpst_(const double* x, double* f);
void phlpst_(const double* x, double* f);
void prlpst_(const double* x, double* f);
void tnlpst_(const double* x, double* f);
void bwlpst_(const double* x, double* f);
void k3lpst_(const double* x, double* f);
void k5lpst_(const double* x, double* f);
void k8lpst_(const double* x, double* f);
void pglpst_(const double* x, double* f);

/* One integer each, written by their example at every call and read by nothing in the
   library: exported for direct callers, which can read them to see that the example ran
   (lglpst_ and exlpst_ write 5, bwlpst_ writes 1; each is written by its example only). */
extern int lglblk;
extern int exblck;
extern int stpblk;

#ifdef __cplusplus
}
#endif

#endif /* VELQUAD_H */

/* ---- What R calls (needs R's headers first) ------------------------------------------------ */

/* Outside the guard above: a file may take the C part through another header before it
   includes R's headers, and the R part on a second inclusion after them. */
#if defined(R_INTERNALS_H_) && !defined(VELQUAD_H_R)
#define VELQUAD_H_R
#ifdef __cplusplus
extern "C" {
#endif

/* The handles VADIVOR saves for the bridge: the log posterior call, the mean-functions
   call and the environment both are evaluated in (which holds .par, where the point is
   written). */
extern SEXP env;
extern SEXP logPost;
extern SEXP mnFns;

/* The .Call entries of R's package code, registered at load by R_init_velquad. */
/* One computation: the driver on the variables .m, .mn, .mu, ... of ENVIRONMENT, with the
   results written in place; returns NULL. */
SEXP VADIVOR(SEXP log_post, SEXP mn_fns, SEXP environment);
/* Continues the previous computation (the method's restart) when COMPUTATION, the count
   velquad_computation() gave after it, shows that nothing else ran since; returns the new
   count. */
SEXP VADIVOR_CONTINUE(SEXP log_post, SEXP mn_fns, SEXP environment, SEXP computation);
/* The driver's count of computations. */
SEXP velquad_computation(void);
/* Whether the dispatcher has a method for the code. */
SEXP velquad_method_available(SEXP method);
/* What the last set-up's Hessian showed about the smoothness of the log posterior at the
   mode, for N variables: the factor by which a variable's second difference changed when
   its step was halved where that means a kink, NA where it is smooth. */
SEXP velquad_setup_findings(SEXP n);
/* The error bounds of the last computation's covariance entries, N(N+1)/2 of them. */
SEXP velquad_covariance_errors(SEXP n);
/* For each pair of ERRORS and ESTIMATES, whether the error meets the relative request
   RELREQ (the library's own test). */
SEXP velquad_accuracy_met(SEXP errors, SEXP estimates, SEXP relreq);
/* The points of the set-up's finite differences at X with steps H, one per row, with the
   attribute "moved" (the variables each row moves, 1-based, 0 for none). */
SEXP velquad_hessian_points(SEXP x, SEXP h);
/* From the values at those points and F0 at X: list(hessian, gradient, change), the negated
   Hessian, the gradient and the kink findings (as velquad_setup_findings gives them). */
SEXP velquad_hessian_from_values(SEXP h, SEXP f0, SEXP values);
/* The log posterior CALL evaluated in ENV at each row of the double matrix X (no row
   names), the row bound as .par, named by the columns: as.double of each value's first
   element, NaN for a row whose evaluation failed with an error. */
SEXP velquad_log_rows(SEXP call, SEXP env, SEXP x);
/* What the last computation says about its own errors: list(types, deltas, weights,
   second_weights), the set-up's 2N transformation codes and delta scale factors and the
   summaries c(count, effective size, Pareto k, largest share) of the sampling methods'
   weights of the constant and of the second moments (count 0 where there were none). */
SEXP velquad_diagnostics(SEXP dimension);
/* What the first of two stages of the last computation gave (library coordinates): NULL
   without one, else list(recentred, constant, error, evaluations, centre). */
SEXP velquad_first_stage(SEXP n);
/* The fixed limits: a named integer vector (max_dim, max_fun, marginal_grid,
   max_marginal_variables). */
SEXP velquad_limits(void);
/* The posterior marginals of the last computation (NULL without them): list(grid, cdf,
   cdf_error, second, second_error, form, centre, scale, width). */
SEXP velquad_marginals(void);
/* The smallest budget the next call of METHOD can use for N parameters and NUMFUN
   components, a new integration's or (CONTINUING TRUE) a continuation's of the retained
   integration, and the ending code of a limit that no budget can pass (minimum 0 then):
   a double vector (minimum, limit). */
SEXP velquad_budget_need(SEXP method, SEXP n, SEXP numfun, SEXP continuing);
/* The words for a status INFORM of METHOD, NA for a code the method does not define. */
SEXP velquad_status_text(SEXP method, SEXP inform);
/* How the last integration ended: list(code, words, budget_cut, budget_used). */
SEXP velquad_last_ending(void);
/* The words for an ending code (0 accuracy, 1 budget, 2 work store, 3 largest rule,
   4 failed). */
SEXP velquad_ending_text(SEXP code);
/* The driver's last call: list(count, unfinished, continuation, continued). */
SEXP velquad_last_run(void);
/* One built-in example (by name or position) at the point X. */
SEXP VQEXAMPLE(SEXP which, SEXP x);
/* The Gauss-Hermite rule of an order: list(nodes, weights). */
SEXP hermite_rule(SEXP order);

#ifdef __cplusplus
}
#endif
#endif

#if defined(R_EXT_DYNLOAD_H_) && !defined(VELQUAD_H_INIT)
#define VELQUAD_H_INIT
#ifdef __cplusplus
extern "C" {
#endif
void R_init_velquad(DllInfo* dll);
#ifdef __cplusplus
}
#endif
#endif
