// Survival and count models: the gamma-mixed hrlpst and the censored Weibull regressions
// phlpst and prlpst. Their tables are illustrative data, not published data sets (see the
// data headers and their generators).
#include <cmath>

#include "examples/data_hrlpst.hpp"
#include "examples/data_phlpst.hpp"
#include "examples/data_prlpst.hpp"
#include "examples/examples.hpp"
#include "examples/helpers.hpp"

namespace velquad::examples {

// The terms c ln a of the rows and -c ln(a + V + b U) are taken together, as
// -c ln(1 + (V + b U) / a), which is never positive and so cannot meet an infinite c with
// the opposite sign; every logarithm is formed from X, so that no exponential overflows.
double hrlpst(const double* x) {
  double events = 0, group_events = 0, logs = 0, shape_terms = 0;
  for (const auto& row : data::kHrlpst) {
    double v = row[0], m = row[1], u = row[2], n = row[3];
    events += n;
    group_events += n * m;
    double log_vu = log_sum_exp(std::log(v), u == 0 ? -HUGE_VAL : x[1] + std::log(u));
    logs += n * log_sum_exp(x[0], log_vu);                        // n ln(a + V + b U)
    shape_terms -= std::exp(x[2] + log_log1p_exp(log_vu - x[0]));  // -c ln(1 + (V + b U)/a)
  }
  return x[0] + x[1] * (1 + group_events) + x[2] * (1 + events) - logs + shape_terms;
}

namespace {
// Log times of phlpst, made once.
struct WeibullTimes {
  double log_t[data::kPhlpstRows];
};
Prepared<WeibullTimes> weibull_times;

void log_times(WeibullTimes& d) {
  for (int i = 0; i < data::kPhlpstRows; ++i) d.log_t[i] = std::log(double(data::kPhlpst[i][0]));
}
}  // namespace

double phlpst(const double* x) {
  const double* logs = weibull_times.get(log_times).log_t;
  double alpha = std::exp(x[0]);
  double events = 0, hazards = 0;
  for (int i = 0; i < data::kPhlpstRows; ++i) {
    const auto& row = data::kPhlpst[i];
    double eta = x[1] + x[2] * row[2] + x[3] * row[3] + x[4] * row[4];
    double log_t = logs[i];
    if (row[1] == 0) events += times(alpha - 1, log_t) + eta;  // d = 0 is an event
    hazards += std::exp(times(alpha, log_t) + eta);
  }
  // A cumulative hazard beyond the doubles outweighs every other term (each at most its
  // own log hazard): the density is zero to double precision.
  if (hazards == HUGE_VAL) return -HUGE_VAL;
  return 66 * x[0] + events - hazards;
}

double prlpst(const double* x) {
  constexpr int kEvents = 48;  // rows 1..48 are events, the rest censored
  double alpha = std::exp(x[0]);
  double events = 0, hazards = 0;
  for (int i = 0; i < data::kPrlpstRows; ++i) {
    const auto& row = data::kPrlpst[i];
    double eta = x[1];
    for (int k = 1; k <= 5; ++k) eta += x[k + 1] * row[k];
    double log_t = std::log(row[0]);
    if (i < kEvents) events += times(alpha - 1, log_t) + eta;
    // Terms below e^-100 are dropped, not summed as underflowing noise.
    double z = times(alpha, log_t) + eta;
    if (z > -100) hazards += std::exp(z);
  }
  if (hazards == HUGE_VAL) return -HUGE_VAL;  // as in phlpst
  return 49 * x[0] + events - hazards;
}

}  // namespace velquad::examples
