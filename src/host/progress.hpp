// The console progress line of long computations, and the checks for a user interrupt and
// for draws of the user's functions that go with it. All run every kCheckEvery
// evaluations, so an evaluation costs one addition and one comparison.
#pragma once

namespace velquad::host {

struct ProgressMeter {
  static constexpr long long kCheckEvery = 64;
  long long evaluations = 0;
  long long next_check = kCheckEvery;
};
extern ProgressMeter progress_meter;

// show: draw the line once the computation has taken more than a second and a half;
// budget: the integration's evaluation budget, shown beside the count.
void progress_begin(bool show, int budget);
// Called by the bridge after count evaluations of the log posterior.
void progress_check();
inline void progress_tick(int count) {
  progress_meter.evaluations += count;
  if (progress_meter.evaluations >= progress_meter.next_check) progress_check();
}
// Ends the line if one was drawn; safe to call when none was begun.
void progress_end();

}  // namespace velquad::host
