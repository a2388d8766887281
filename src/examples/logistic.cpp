// The ordered logistic regression tnlpst (illustrative data, not a published data set) and
// the logistic regression bwlpst on MASS::birthwt.
#include <cmath>

#include "examples/data_bwlpst.hpp"
#include "examples/data_tnlpst.hpp"
#include "examples/examples.hpp"
#include "examples/helpers.hpp"
#include "velquad.h"  // the data blocks lglblk, exblck, stpblk

namespace velquad::examples {

double tnlpst(const double* x) {
  constexpr double kLogFloor = -34.538776394910684;  // ln 1e-15
  const double* cut = x + 5;                         // X6..X11, order not enforced
  double f = 0;
  for (const auto& row : data::kTnlpst) {
    double a = row[0], c = row[1], e = row[2], b = row[3];
    int y = int(row[4]);
    double eta = x[0] * a + x[1] * c + x[2] * e + x[3] * a * a / 100 + x[4] * b;
    double p;
    if (y == 0)
      p = flogit(cut[0] - eta);
    else if (y == 6)
      p = flogit(eta - cut[5]);
    else
      p = flogit(cut[y] - eta) - flogit(cut[y - 1] - eta);
    // An interval emptied by unordered cut points counts as 1e-15, not as a failure.
    f += p > 1e-15 ? std::log(p) : kLogFloor;
  }
  return f;
}

namespace {
// The birth-weight covariates with ptl replaced once by the indicator ptl > 0.
struct BirthWeight {
  int g[data::kBwlpstRows][7];
};
Prepared<BirthWeight> birth_weight;

void indicate_ptl(BirthWeight& d) {
  for (int i = 0; i < data::kBwlpstRows; ++i)
    for (int k = 0; k < 7; ++k) d.g[i][k] = data::kBwlpst[i][k];
  for (auto& row : d.g) row[4] = row[4] > 0 ? 1 : 0;
}
}  // namespace

double bwlpst(const double* x) {
  stpblk = 1;
  double f = 0;
  for (const auto& row : birth_weight.get(indicate_ptl).g) {
    double eta = x[0];
    for (int k = 1; k <= 6; ++k) eta += x[k] * row[k];
    // ln(1 + e^eta) is eta from 50 on (eta = 50 itself included, where dropping the term
    // would be off by 50) and 0 below -50.
    double l = 0;
    if (std::fabs(eta) < 50)
      l = std::log(1 + std::exp(eta));
    else if (eta >= 50)
      l = eta;
    f += row[0] * eta - l;
  }
  return f;
}

}  // namespace velquad::examples
