// The widening that gives a standard error from few repetitions the coverage of a normal
// one where users judge it, at three of them: a mean of m randomised rules has a standard
// error with m - 1 degrees of freedom, and the 4 shifts of a lattice stage leave
// 1.7 % of their errors beyond 3 standard errors widened only to a normal one's 95 % (by
// t(0.975, 3) / z(0.975) = 1.62), six times a normal error's 0.27 %. The widening is
// t(q, df) / 3 with q = Phi(3), so that 3 widened errors cover what 3 normal ones do.
#pragma once

#include <array>

namespace velquad {

// t(Phi(3), df) for df = 1..30, as R's qt(pnorm(3), df) gives them to 8 digits.
constexpr std::array<double, 30> kStudentThreeSd = {
    235.8014980, 19.2067442, 9.2189405, 6.6202060, 5.5070797, 4.9040647, 4.5299737,
    4.2766325,   4.0942553,  3.9569367, 3.8499364, 3.7642767, 3.6941884, 3.6358010,
    3.5864232,   3.5441276,  3.5074980, 3.4754710, 3.4472332, 3.4221513, 3.3997257,
    3.3795566,   3.3613204,  3.3447526, 3.3296346, 3.3157844, 3.3030492, 3.2912998,
    3.2804261,   3.2703339};
constexpr double kThreeSd = 3;

// t(Phi(3), df) / 3 for df >= 1; beyond the table the Cornish-Fisher series of the t
// quantile in 1/df to its fourth term, within 2e-6 of the quantile from df = 30 on.
constexpr double student_widening(int df) {
  if (df < 1) df = 1;
  if (df <= 30) return kStudentThreeSd[df - 1] / kThreeSd;
  const double z = kThreeSd, z3 = z * z * z, z5 = z3 * z * z, z7 = z5 * z * z, z9 = z7 * z * z;
  const double v = df;
  const double t = z + (z3 + z) / (4 * v) + (5 * z5 + 16 * z3 + 3 * z) / (96 * v * v) +
                   (3 * z7 + 19 * z5 + 17 * z3 - 15 * z) / (384 * v * v * v) +
                   (79 * z9 + 776 * z7 + 1482 * z5 - 1920 * z3 - 945 * z) /
                       (92160 * v * v * v * v);
  return t / z;
}

}  // namespace velquad
