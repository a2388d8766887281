// The console progress line and the interrupt check of long computations.
#include "host/progress.hpp"

#include <R.h>
#include <R_ext/Print.h>
#include <R_ext/Utils.h>

#include <chrono>

#include "host/bridge.hpp"

namespace velquad::host {
namespace {

using Clock = std::chrono::steady_clock;

struct ProgressLine {
  bool show = false;
  bool drawn = false;
  int budget = 0;
  Clock::time_point start{};
  Clock::time_point last_drawn{};
};
ProgressLine line;

constexpr double kFirstAfter = 1.5;  // seconds: short computations stay silent
constexpr double kRedrawAfter = 0.25;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

ProgressMeter progress_meter;

void progress_begin(bool show, int budget) {
  progress_meter = ProgressMeter{};
  line = ProgressLine{};
  line.show = show;
  line.budget = budget;
  line.start = Clock::now();
}

void progress_check() {
  progress_meter.next_check = progress_meter.evaluations + ProgressMeter::kCheckEvery;
  // Ctrl-C is honoured here even when the user's function is compiled code that never
  // reaches R's own checks. The unwind leaves by the entry's cleanup.
  R_CheckUserInterrupt();
  check_random_state();
  if (!line.show) return;
  const Clock::time_point now = Clock::now();
  const double elapsed = seconds(now - line.start);
  if (elapsed < kFirstAfter || (line.drawn && seconds(now - line.last_drawn) < kRedrawAfter))
    return;
  REprintf("\rvelquad: %lld log posterior evaluations (integration budget %d), %.1f s",
           progress_meter.evaluations, line.budget, elapsed);
  line.drawn = true;
  line.last_drawn = now;
}

void progress_end() {
  if (line.drawn) REprintf("\n");
  line = ProgressLine{};
}

}  // namespace velquad::host
