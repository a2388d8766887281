// The widening that gives a standard error from few repetitions the coverage of a normal
// one: a mean of m randomised rules has a standard error with m - 1 degrees of freedom, and
// +- 1.96 of them covers 95 % only when m is large (77 % for the 4 shifts of a lattice stage,
// whose 3 degrees of freedom need 3.18). The widening is t(0.975, df) / z(0.975).
#pragma once

#include <array>

namespace velquad {

// t(0.975, df) for df = 1..30, as R's qt(0.975, df) gives them to 7 digits.
constexpr std::array<double, 30> kStudent975 = {
    12.706205, 4.302653, 3.182446, 2.776445, 2.570582, 2.446912, 2.364624, 2.306004,
    2.262157,  2.228139, 2.200985, 2.178813, 2.160369, 2.144787, 2.131450, 2.119905,
    2.109816,  2.100922, 2.093024, 2.085963, 2.079614, 2.073873, 2.068658, 2.063899,
    2.059539,  2.055529, 2.051831, 2.048407, 2.045230, 2.042272};
constexpr double kNormal975 = 1.959964;

// t(0.975, df) / z(0.975) for df >= 1; beyond the table the Cornish-Fisher series of the
// t quantile in 1/df, within 1e-6 of the quantile from df = 30 on.
constexpr double student_widening(int df) {
  if (df < 1) df = 1;
  if (df <= 30) return kStudent975[df - 1] / kNormal975;
  const double z = kNormal975, z3 = z * z * z, z5 = z3 * z * z, z7 = z5 * z * z;
  const double v = df;
  const double t = z + (z3 + z) / (4 * v) + (5 * z5 + 16 * z3 + 3 * z) / (96 * v * v) +
                   (3 * z7 + 19 * z5 + 17 * z3 - 15 * z) / (384 * v * v * v);
  return t / z;
}

}  // namespace velquad
