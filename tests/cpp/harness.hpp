// What the C++ tests share: the outcome of one method call, a block integrand that
// evaluates its blocks backwards, and a posterior for the driver called directly.
#pragma once

#include <Rinternals.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/block.hpp"
#include "host/handles.hpp"
#include "r_embed.hpp"
#include "velquad.h"

namespace velquad::test {

// What a method call returns; the sentinels show an output that was never written.
struct Outcome {
  std::vector<double> finest, abserr;
  int neval = -7, inform = -7;
};

// A block integrand that evaluates each block last point first through one-point routine:
// a method's results must depend on the values only, not on how a block is evaluated.
inline Integrand reversed_point = nullptr;
inline int largest_block = 0;  // the most points seen in one block

inline void reversed_block(const BlockIntegrand& self, int count, const double* points,
                           double* values) {
  largest_block = std::max(largest_block, count);
  for (int k = count - 1; k >= 0; --k)
    reversed_point(&self.n, points + k * self.n, &self.numfun, values + k * self.numfun);
}

// The reversed block form of point; clears largest_block.
inline BlockIntegrand reversed(Integrand point, int n, int numfun) {
  reversed_point = point;
  largest_block = 0;
  return BlockIntegrand{reversed_block, n, numfun, nullptr, nullptr};
}

// One direct call of the driver: its arguments, then what it returned. Plain arrays, so that
// an R error may unwind through a frame that holds one; -7 and -5 mark outputs the driver
// never wrote.
constexpr int kRunMaxDim = 5;
constexpr int kRunMaxMeans = 6;
struct DriverRun {
  int method = 0, restar = 0, numtrn = 20, maxvls = 4000;
  double relreq = 1e-9;
  double nrmcon = -7;
  double means[kRunMaxMeans] = {-7, -7, -7, -7, -7, -7};
  double errors[kRunMaxMeans] = {-7, -7, -7, -7, -7, -7};
  double covrnc[kRunMaxDim * (kRunMaxDim + 1) / 2] = {-7, -7, -7, -7, -7, -7, -7, -7,
                                                      -7, -7, -7, -7, -7, -7, -7};
  int inform = -5;
  int evaluations = 0;  // of the log posterior during the call
};

// A posterior for the driver called directly, as VADIVOR would set it up: an R environment
// holding .m, .mn, .par, the counter calls and the log posterior lp(x) (and mean functions mf(x)
// when given), installed as the handles the bridge evaluates in. mu and covmod keep the
// mode and the factor between calls, as a caller keeps them for a continuation.
class DriverPosterior {
 public:
  // lp and mf are R expressions in x; lp may also read calls, counted before it runs. mn is
  // the number of means (n plus the values mf returns).
  void bind(const std::string& name, const std::vector<double>& mode, const std::string& lp,
            const std::string& mf = "", int mn = 0) {
    name_ = name;
    n_ = static_cast<int>(mode.size());
    mn_ = mn > 0 ? mn : n_;
    const std::string m = std::to_string(n_);
    r_eval(name + " <- new.env(); local({ .m <- " + m + "L; .mn <- " + std::to_string(mn_) +
           "L; .par <- double(" + m + "); calls <- 0L; " +
           "lp <- function(x) { calls <<- calls + 1L; " + lp + " }" +
           (mf.empty() ? "" : "; mf <- function(x) " + mf) + " }, envir = " + name + ")");
    env = keep(0, r_eval(name));
    logPost = keep(1, r_eval("quote(lp(.par))"));
    mnFns = mf.empty() ? R_NilValue : keep(2, r_eval("quote(mf(.par))"));
    for (int i = 0; i < n_; ++i) mu[i] = mode[i];
    for (double& c : covmod) c = 0;
  }

  // The driver with run's arguments; an R error inside it is not caught.
  void call(DriverRun& run) {
    reset_count();
    drive(run);
    count(run);
  }

  // The same, returning false with R's message when an R error ended the call.
  bool call_catching(DriverRun& run, std::string* message) {
    reset_count();
    struct Args {
      DriverPosterior* self;
      DriverRun* run;
    } args{this, &run};
    const bool ok = run_catching(
        [](void* p) {
          auto* a = static_cast<Args*>(p);
          a->self->drive(*a->run);
        },
        &args, message);
    count(run);
    return ok;
  }

  int dimension() const { return n_; }
  std::vector<double> means(const DriverRun& run) const {
    return std::vector<double>(run.means, run.means + mn_);
  }

  double mu[kRunMaxDim] = {};
  double covmod[kRunMaxDim * (kRunMaxDim + 1) / 2] = {};

 private:
  // Keeps an R object from the collector while the library holds it in a handle, in
  // place of the one kept for that handle before.
  static SEXP keep(int slot, SEXP value) {
    static SEXP kept[3] = {nullptr, nullptr, nullptr};
    R_PreserveObject(value);
    if (kept[slot] != nullptr) R_ReleaseObject(kept[slot]);
    kept[slot] = value;
    return value;
  }
  void reset_count() { r_eval(name_ + "$calls <- 0L"); }
  void count(DriverRun& run) { run.evaluations = Rf_asInteger(r_eval(name_ + "$calls")); }
  // Nothing with a destructor lives here: an R error leaves through this frame.
  void drive(DriverRun& run) {
    const int pru = 0;
    raduzo_(&n_, &run.relreq, &run.maxvls, &run.restar, &mn_, "generic", mu, covmod, &pru,
            &run.numtrn, &run.method, &run.nrmcon, run.means, run.errors, run.covrnc,
            &run.inform);
  }

  std::string name_;
  int n_ = 0, mn_ = 0;
};

}  // namespace velquad::test
