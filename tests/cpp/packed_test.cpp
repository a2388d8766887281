// Properties and edge cases of the packed triangular Cholesky kernels.
#include "transform/packed.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/types.hpp"
#include "velquad.h"

namespace {

using velquad::packed_at;
using velquad::packed_size;
using Packed = std::vector<double>;
using Dense = std::vector<std::vector<double>>;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Full matrix of a packed lower triangle; symmetric fills the upper half, else zeros.
Dense unpack(int n, const Packed& a, bool symmetric) {
  // Packed indices count rows and columns from 1, the dense matrix from 0, hence the shift by one
  // in each access.
  Dense d(n, std::vector<double>(n, 0.0));
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= i; ++j) {
      d[i - 1][j - 1] = a[packed_at(i, j)];
      if (symmetric) d[j - 1][i - 1] = a[packed_at(i, j)];
    }
  return d;
}

// Plain triple loop for two square matrices of equal order. The expected products come from here
// and not from the packed kernels, so a kernel is not checked against itself.
Dense multiply(const Dense& a, const Dense& b) {
  const size_t n = a.size();
  Dense c(n, std::vector<double>(n, 0.0));
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j)
      for (size_t k = 0; k < n; ++k) c[i][j] += a[i][k] * b[k][j];
  return c;
}

Dense transpose(const Dense& a) {
  const size_t n = a.size();
  Dense t(n, std::vector<double>(n));
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) t[i][j] = a[j][i];
  return t;
}

// Largest elementwise difference. The order is taken from the first argument, so both matrices
// must be square and of the same size.
double max_abs_diff(const Dense& a, const Dense& b) {
  double m = 0;
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t j = 0; j < a.size(); ++j) m = std::fmax(m, std::fabs(a[i][j] - b[i][j]));
  return m;
}

Dense identity(int n) {
  Dense d(n, std::vector<double>(n, 0.0));
  for (int i = 0; i < n; ++i) d[i][i] = 1.0;
  return d;
}

// A well-conditioned lower factor with irregular entries and a positive diagonal.
Packed test_factor(int n) {
  // Diagonal entries lie between 1.25 and 1.75 and the others are at most 0.4 in magnitude, so no
  // pivot comes near zero at the orders tested.
  Packed l(packed_size(n));
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= i; ++j)
      l[packed_at(i, j)] = (i == j) ? 1.5 + 0.25 * std::sin(3.0 * i) : 0.4 * std::cos(i + 2.0 * j);
  return l;
}

// The symmetric positive definite matrix F F^T of the test factor, formed densely.
Packed test_spd(int n) {
  Dense f = unpack(n, test_factor(n), false);
  Dense s = multiply(f, transpose(f));
  // The product is symmetric, so packing its lower triangle loses nothing.
  Packed a(packed_size(n));
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= i; ++j) a[packed_at(i, j)] = s[i - 1][j - 1];
  return a;
}

class PackedSizes : public ::testing::TestWithParam<int> {};

TEST_P(PackedSizes, CholskFactorIsLowerWithPositivePivotsAndReproducesInput) {
  const int n = GetParam();
  const Packed s = test_spd(n);
  Packed l = s;
  cholsk_(&n, l.data());
  for (int i = 1; i <= n; ++i) EXPECT_GT(l[packed_at(i, i)], 0.0) << "pivot " << i;
  Dense lf = unpack(n, l, false);
  EXPECT_LT(max_abs_diff(multiply(lf, transpose(lf)), unpack(n, s, true)), 1e-12);
}

// cholpd multiplies the factor out again as L L^T in place, undoing cholsk. The tolerance is
// relative to each entry, with a small absolute floor for entries close to zero.
TEST_P(PackedSizes, CholpdAfterCholskReturnsInput) {
  const int n = GetParam();
  const Packed s = test_spd(n);
  Packed a = s;
  cholsk_(&n, a.data());
  cholpd_(&n, a.data());
  for (size_t k = 0; k < s.size(); ++k) EXPECT_NEAR(a[k], s[k], 1e-12 * std::fabs(s[k]) + 1e-13);
}

// The inverse of a lower triangular matrix is lower triangular too, so it fits in the same packed
// array and is unpacked with zeros above the diagonal.
TEST_P(PackedSizes, CholnvGivesLeftAndRightInverse) {
  const int n = GetParam();
  const Packed l = test_factor(n);
  Packed m = l;
  cholnv_(&n, m.data());
  Dense lf = unpack(n, l, false), mf = unpack(n, m, false);
  EXPECT_LT(max_abs_diff(multiply(lf, mf), identity(n)), 1e-12);
  EXPECT_LT(max_abs_diff(multiply(mf, lf), identity(n)), 1e-12);
}

// The order of the product is M^T M, the reverse of cholpd's L L^T. With M = L^{-1} it gives the
// inverse of L L^T. The result is symmetric, so it is unpacked with its upper half filled.
TEST_P(PackedSizes, CholpiGivesTransposeTimesFactor) {
  const int n = GetParam();
  const Packed m = test_factor(n);
  Packed q = m;
  cholpi_(&n, q.data());
  Dense mf = unpack(n, m, false);
  EXPECT_LT(max_abs_diff(unpack(n, q, true), multiply(transpose(mf), mf)), 1e-12);
}

TEST_P(PackedSizes, SyminvTimesInputIsIdentity) {
  const int n = GetParam();
  const Packed s = test_spd(n);
  Packed inv = s;
  syminv_(&n, inv.data());
  Dense prod = multiply(unpack(n, inv, true), unpack(n, s, true));
  EXPECT_LT(max_abs_diff(prod, identity(n)), 1e-11);
}

// Order 1 has no off-diagonal entries and order 2 has just one, the smallest cases for the
// kernels' inner loops.
INSTANTIATE_TEST_SUITE_P(PackedOrders, PackedSizes, ::testing::Values(1, 2, 3, 5, 8, 20));

TEST(PackedCholsk, ExactIntegerFactor) {
  // S = L L^T with L = [2; 1 3; -1 2 4]: every step is exact in binary.
  const int n = 3;
  // Rows of the lower triangle one after another: 4, then 2 10, then -2 5 21. The last pivot, for
  // example, is sqrt(21 - (-1)^2 - 2^2) = 4.
  Packed a = {4, 2, 10, -2, 5, 21};
  cholsk_(&n, a.data());
  EXPECT_EQ(a, (Packed{2, 1, 3, -1, 2, 4}));
}

// Input matrix and expected factor, both packed by rows. The factor is compared exactly, so its
// entries must be what the arithmetic yields without rounding differences.
struct FailedPivotCase {
  const char* name;
  int n;
  Packed input;
  Packed factor;
};

class PackedCholskPivots : public ::testing::TestWithParam<FailedPivotCase> {};

// cholsk has no status argument, so a zero on the diagonal is the sign that a pivot failed. Later
// columns are still computed.
TEST_P(PackedCholskPivots, FailedPivotZeroesItsColumnAndFactorisationContinues) {
  const FailedPivotCase& c = GetParam();
  Packed a = c.input;
  cholsk_(&c.n, a.data());
  // Stops the test before the loop could index past the end of a shorter expected factor.
  ASSERT_EQ(a.size(), c.factor.size());
  for (size_t k = 0; k < a.size(); ++k) EXPECT_EQ(a[k], c.factor[k]) << c.name << " entry " << k;
}

// In the NaN case the first pivot and the entry below it become 0, so the NaN does not spread: the
// second pivot is sqrt(4 - 0^2) = 2.
INSTANTIATE_TEST_SUITE_P(
    PackedPivots, PackedCholskPivots,
    ::testing::Values(
        // Radicand 1 - 2^2 = -3.
        FailedPivotCase{"negative", 2, {1, 2, 1}, {1, 2, 0}},
        // Radicand 0 gives a zero pivot; the column below is 0, not 0/0.
        FailedPivotCase{"zero", 3, {1, 1, 1, 1, 1, 2}, {1, 1, 0, 1, 0, 1}},
        // Column 3 uses the zeroed column 2 in its sums: 14 - 3^2 - 0^2 = 5.
        FailedPivotCase{"later column", 3, {1, 2, 1, 3, 4, 14}, {1, 2, 0, 3, 0, std::sqrt(5.0)}},
        FailedPivotCase{"nan", 2, {kNaN, 1, 4}, {0, 0, 2}}),
    [](const auto& info) {
      // GoogleTest does not accept spaces in parameter names, so "later column" becomes
      // "later_column".
      std::string s = info.param.name;
      for (char& ch : s)
        if (ch == ' ') ch = '_';
      return s;
    });

// For L = [2; 1 4] the off-diagonal entry of the inverse is -1 / (2 * 4) = -0.125. All the values
// are exact in binary, which allows an exact comparison.
TEST(PackedCholnv, ExactSmallInverse) {
  const int n = 2;
  Packed a = {2, 1, 4};
  cholnv_(&n, a.data());
  EXPECT_EQ(a, (Packed{0.5, -0.125, 0.25}));
}

// Unlike cholsk, cholnv does not replace a bad pivot by zero: 1/0 becomes infinity and carries
// into the entry below. The second pivot does not depend on the first and still inverts to 1.
TEST(PackedCholnv, ZeroPivotPropagatesInfinities) {
  const int n = 2;
  Packed a = {0, 1, 1};
  cholnv_(&n, a.data());
  EXPECT_EQ(a[0], kInf);
  EXPECT_FALSE(std::isfinite(a[1]));
  EXPECT_EQ(a[2], 1.0);
}

// The matrix [1 2; 2 1] has second radicand 1 - 2^2 = -3. syminv reports no status, so callers
// have to look for non-finite entries, as the covariance of a convex log posterior also shows.
TEST(PackedSyminv, NotPositiveDefiniteGivesNonFiniteEntries) {
  const int n = 2;
  Packed a = {1, 2, 1};
  syminv_(&n, a.data());
  bool any_nonfinite = false;
  for (double v : a) any_nonfinite = any_nonfinite || !std::isfinite(v);
  EXPECT_TRUE(any_nonfinite);
}

// The kernels share one signature, the order by pointer and the array overwritten in place, so a
// plain function pointer can select among them.
struct ScalarCase {
  const char* name;
  void (*kernel)(const int*, double*);
  double input;
  double output;
};

class PackedOrderOne : public ::testing::TestWithParam<ScalarCase> {};

TEST_P(PackedOrderOne, Value) {
  const ScalarCase& c = GetParam();
  const int n = 1;
  double a = c.input;
  c.kernel(&n, &a);
  EXPECT_EQ(a, c.output) << c.name;
}

// At order 1 the kernels reduce to a square root, a reciprocal or a square. cholpd and cholpi
// therefore both turn -3 into 9, and a negative input to cholsk gives the failed pivot 0.
INSTANTIATE_TEST_SUITE_P(PackedScalars, PackedOrderOne,
                         ::testing::Values(ScalarCase{"cholsk", cholsk_, 6.25, 2.5},
                                           ScalarCase{"cholsk_negative", cholsk_, -4, 0},
                                           ScalarCase{"cholnv", cholnv_, 4, 0.25},
                                           ScalarCase{"cholpd", cholpd_, -3, 9},
                                           ScalarCase{"cholpi", cholpi_, -3, 9},
                                           ScalarCase{"syminv", syminv_, 0.25, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PackedKernels, NonPositiveOrderLeavesArrayUntouched) {
  void (*kernels[])(const int*, double*) = {cholsk_, cholnv_, cholpd_, cholpi_, syminv_};
  for (int n : {0, -1, -5}) {
    for (auto kernel : kernels) {
      // Refilled for each call. The NaN has to be checked with isnan because it never compares
      // equal to itself.
      Packed a = {-7.0, kNaN, 0.0, 3.0};
      kernel(&n, a.data());
      EXPECT_EQ(a[0], -7.0);
      EXPECT_TRUE(std::isnan(a[1]));
      EXPECT_EQ(a[2], 0.0);
      EXPECT_EQ(a[3], 3.0);
    }
  }
}

// The internal routine takes the order by value and the exported one by pointer. Their results
// must be equal exactly, not just within a tolerance.
TEST(PackedKernels, InternalAndExportedAgree) {
  const int n = 4;
  Packed a = test_spd(n), b = a;
  velquad::transform::syminv(n, a.data());
  syminv_(&n, b.data());
  EXPECT_EQ(a, b);
}

}  // namespace
