// The nonlinear regression with an exponential transient (lblpst) and the heavy-tailed
// group-location model (lmlpst). Their tables are illustrative data, not published data
// sets (see the data headers and their generators).
#include <cmath>

#include "examples/data_lblpst.hpp"
#include "examples/data_lmlpst.hpp"
#include "examples/examples.hpp"
#include "examples/helpers.hpp"

namespace velquad::examples {

double lblpst(const double* x) {
  double sigma = std::exp(x[9]);
  double s = 0;
  for (const auto& row : data::kLblpst) {
    // The table holds single-precision values; they are used as the doubles they equal.
    double t = double(row[0]) / 1000, v = row[1];
    // Where 10 X2 + V is zero the model's mean is infinite, unless X1 is zero too.
    double ratio = x[0] == 0 ? 0 : 100 * x[0] / (10 * x[1] + v);
    double r = double(row[2]) - ratio - ((x[4] * t + x[3]) * t + x[2]) * t;
    double w = x[8] * t * t + x[7];
    // The transient counts only while V/|W| < 100, so never with W = 0.
    if (v < 100 * std::fabs(w)) r -= t * (x[6] * t * t + x[5]) * std::exp(-v / w);
    s += r * r;
  }
  return -52 * x[9] + minus_ratio(s, 2 * sigma * sigma);
}

namespace {
// The observations with the first group's shift of +1.8 applied once.
struct GroupData {
  double y[data::kLmlpstRows];
};
Prepared<GroupData> groups;

void shift_first_group(GroupData& d) {
  for (int i = 0; i < data::kLmlpstRows; ++i) d.y[i] = data::kLmlpst[i];
  for (int i = 0; i < 5; ++i) d.y[i] += 1.8;
}
}  // namespace

double lmlpst(const double* x) {
  const double* y = groups.get(shift_first_group).y;
  double sigma = std::exp(x[9]);
  double s = 0;
  for (int g = 0; g < 9; ++g)
    for (int k = 0; k < 5; ++k) {
      // A residual of zero stays zero when sigma underflows.
      double d = y[5 * g + k] - x[g];
      double z = d == 0 ? 0 : d / sigma;
      s += std::log1p(z * z);
    }
  return 45 * (-0.451582705289499 - x[9]) - 2 * s;  // ln(2/pi) per observation
}

}  // namespace velquad::examples
