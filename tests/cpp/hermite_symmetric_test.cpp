// Modified Gauss-Hermite rules: partitions, weights, generator sets, the degree of every
// level, point counts, the stopping rule, restarts, limits and block evaluation.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "common/block.hpp"
#include "common/types.hpp"
#include "harness.hpp"
#include "hermite/generators.hpp"
#include "hermite/symmetric.hpp"
#include "velquad.h"

namespace vh = velquad::hermite;

namespace {

using Vec = std::vector<double>;
using Part = std::vector<int>;

using ValueFn = void (*)(int n, const double* x, double* values);
ValueFn active = nullptr;
// Counts evaluations even while record_points is off, so tests with many points can still check
// their totals.
long long calls = 0;
std::vector<Vec> points;
// Tests with many or long points turn this off to save memory and must turn it on again, since
// reset leaves it alone and later tests read points.
bool record_points = true;

void counting(const int* n, const double* x, const int* /*numfun*/, double* values) {
  ++calls;
  if (record_points) points.emplace_back(x, x + *n);
  active(*n, x, values);
}

// Call this before each run that is measured: calls and points otherwise go on growing from the
// run before.
void reset(ValueFn values) {
  active = values;
  calls = 0;
  points.clear();
}

double double_factorial(int k) {
  double r = 1;
  for (; k > 1; k -= 2) r *= k;
  return r;
}
double normal_moment(int a) { return a % 2 ? 0.0 : double_factorial(a - 1); }

// Setting partno to 0 makes nxpart_ start with the zero partition; later calls step from the one
// in part. The loop relies on the moduli never decreasing, since it stops at the first partition
// above max_modulus.
std::vector<Part> enumerate(int n, int max_modulus) {
  std::vector<Part> parts;
  Part part(n, -1);
  int partno = 0, partsm = -1;
  nxpart_(&partno, &n, part.data(), &partsm);
  while (partsm <= max_modulus) {
    // The library numbers partitions from 1, so partno is one more than the index in parts.
    EXPECT_EQ(partno, static_cast<int>(parts.size()) + 1);
    parts.push_back(part);
    nxpart_(&partno, &n, part.data(), &partsm);
  }
  return parts;
}

TEST(HermitePartitions, ColexicographicWithinEachModulus) {
  std::vector<Part> parts = enumerate(3, 6);
  std::vector<Part> six;
  for (const Part& p : parts)
    if (p[0] + p[1] + p[2] == 6) six.push_back(p);
  // The last part is compared first, then the one before it: (4, 1, 1) follows (3, 3, 0) because
  // its last part is larger, although its first two parts sum to less.
  const std::vector<Part> expected = {{6, 0, 0}, {5, 1, 0}, {4, 2, 0}, {3, 3, 0},
                                      {4, 1, 1}, {3, 2, 1}, {2, 2, 2}};
  EXPECT_EQ(six, expected);
  EXPECT_EQ(parts.front(), Part({0, 0, 0}));
  std::vector<Part> line = enumerate(1, 4);
  EXPECT_EQ(line, std::vector<Part>({{0}, {1}, {2}, {3}, {4}}));
}

TEST(HermitePartitions, CountsUpToEachModulus) {
  // Running totals of the partition numbers 1, 1, 2, 3, 5, ...: up to level 4 that is 12. Twelve
  // variables leave room for each partition of a modulus up to 10, so n does not limit these
  // counts.
  const long long expected[] = {1, 2, 4, 7, 12, 19, 30, 45, 67, 97, 139};
  for (int level = 0; level <= 10; ++level)
    EXPECT_EQ(vh::partition_count(12, level), expected[level]) << level;
  for (int n : {1, 2, 3, 5, 8})
    for (int level : {0, 3, 9, 14})
      EXPECT_EQ(vh::partition_count(n, level), static_cast<long long>(enumerate(n, level).size()))
          << n << " " << level;
}

// Gives what level m alone adds to the weight of a partition; the weight in the rule of level L is
// the sum over m up to L. The partition is taken by value because weight_ gets a pointer through
// which it could write.
double weight_of(Part part, int m) {
  const int n = static_cast<int>(part.size());
  int partsm = 0;
  for (int p : part) partsm += p;
  Vec acc(n);
  std::vector<int> kvec(n);
  return weight_(&n, acc.data(), part.data(), kvec.data(), &partsm, &m);
}

TEST(HermiteWeights, LevelOneIsTheThreePointRule) {
  // One dimension: the weight of generator i at level L is the sum of its increments.
  EXPECT_DOUBLE_EQ(weight_of({0}, 0) + weight_of({0}, 1), 2.0 / 3);
  // Generator weights apply to the mean over the signs: 1/6 at each of +-sqrt(3).
  EXPECT_DOUBLE_EQ(weight_of({1}, 1), 2.0 / 6);
  EXPECT_EQ(weight_of({0}, 0), 1.0);
}

TEST(HermiteWeights, PointsOfTheOneDimensionalLevels) {
  // Generators with a nonzero accumulated weight, each +- lambda apart from lambda(0).
  const int expected[] = {1, 3, 3, 7, 9, 9, 9, 9, 17, 19, 19, 19, 19, 19, 19, 31, 33, 35};
  // Level 3 as an example: the centre and generators 1, 2 and 3 have nonzero sums, which makes 1 +
  // 3 * 2 = 7 points.
  for (int level = 0; level <= 17; ++level) {
    int count = 0;
    for (int i = 0; i <= level; ++i) {
      double w = 0;
      // The sum starts at m = i because a generator is no part of the levels below its own index.
      for (int m = i; m <= level; ++m) w += weight_of({i}, m);
      // Compared with exact zero, so the count also depends on increments that cancel doing so
      // without a rounding remainder.
      if (w != 0) count += i == 0 ? 1 : 2;
    }
    EXPECT_EQ(count, expected[level]) << level;
  }
}

// Generator 17 is the last with a weight: 1 + 2 * 17 gives the 35 points of level 17 above. Higher
// levels still list partitions with larger parts, and these must cost no evaluations.
TEST(HermiteWeights, PartsOfEighteenOrMoreHaveNoWeight) {
  for (int m = 18; m <= vh::kMaxLevel; ++m) {
    EXPECT_EQ(weight_of({18}, m), 0.0) << m;
    EXPECT_EQ(weight_of({18, 0, 0, 0, 0}, m), 0.0) << m;
    EXPECT_EQ(weight_of({m, 0, 0, 0, 0}, m), 0.0) << m;
    // At level 18 this partition has modulus 19 and does not belong to the level yet, hence the
    // condition.
    if (m > 18) EXPECT_EQ(weight_of({18, 1, 0, 0, 0}, m), 0.0) << m;
  }
}

// A partition can enter at its own level with weight zero and gain one later. The level code
// therefore puts off its evaluation, and the point counts below depend on that.
TEST(HermiteWeights, GeneratorTwoWaitsForLevelThree) {
  EXPECT_EQ(weight_of({2, 0, 0, 0, 0}, 2), 0.0);
  EXPECT_NE(weight_of({2, 0, 0, 0, 0}, 3), 0.0);
}

// The factor i + 1 makes the coordinates count differently, so a missed or doubled permutation
// would show. The second component is odd and must cancel over the signs.
void sum_squares(int n, const double* x, double* v) {
  double s = 0;
  for (int i = 0; i < n; ++i) s += x[i] * x[i] * (i + 1);
  v[0] = s;
  v[1] = x[0];
}

TEST(HermiteGeneratorSets, EverySignAndDistinctPermutationOnce) {
  Part part = {3, 1, 1, 0};
  const int n = 4, numfun = 2;
  // The extra slot after the sums receives the number of points. All slots start at -1, so the
  // checks also show that old contents are replaced.
  Vec symsum(numfun + 1, -1), x(n), funval(numfun);
  reset(sum_squares);
  fulsmh_(&n, part.data(), &numfun, counting, symsum.data(), x.data(), funval.data());
  EXPECT_EQ(part, Part({3, 1, 1, 0}));  // restored
  // 4! / 2! distinct orders times 2^3 signs.
  ASSERT_EQ(points.size(), 96u);
  EXPECT_EQ(symsum[numfun], 96.0);
  for (size_t a = 0; a < points.size(); ++a)
    for (size_t b = a + 1; b < points.size(); ++b) ASSERT_NE(points[a], points[b]) << a;
  // Signs start all negative and the first coordinate flips fastest. The zero part stays zero
  // under a flip and adds no sign patterns of its own.
  EXPECT_EQ(points[0], Vec({-vh::kLambda[3], -vh::kLambda[1], -vh::kLambda[1], -0.0}));
  EXPECT_EQ(points[1], Vec({vh::kLambda[3], -vh::kLambda[1], -vh::kLambda[1], -0.0}));
  // Sign weight 1/8; each coordinate carries lambda3^2 in 1/4 of the orders...
  const double l1 = vh::kLambda[1] * vh::kLambda[1], l3 = vh::kLambda[3] * vh::kLambda[3];
  // For one coordinate the 12 orders add up to 12 * (l3 + 2 * l1) / 4 = 3 * l3 + 6 * l1, and the
  // factors 1 to 4 from sum_squares multiply this by 10.
  EXPECT_NEAR(symsum[0], 12 * (l3 + 2 * l1) * (1 + 2 + 3 + 4) / 4, 1e-12);
  EXPECT_NEAR(symsum[1], 0, 1e-14);
}

// Monomials as components: each level's rule against the normal moments.
std::vector<Part> active_exponents;

void monomials(int n, const double* x, double* v) {
  for (size_t m = 0; m < active_exponents.size(); ++m) {
    double p = 1;
    for (int i = 0; i < n; ++i) p *= velquad::int_power(x[i], active_exponents[m][i]);
    v[m] = p;
  }
}

// Exponent vectors of total degree at most `degree` in n variables.
std::vector<Part> exponents_up_to(int n, int degree) {
  // Steps through all (degree + 1)^n vectors and keeps those of small enough total. The cost grows
  // fast: ten variables at degree 5 take about 60 million steps to keep 3003 vectors.
  std::vector<Part> all;
  Part e(n, 0);
  for (;;) {
    int total = 0;
    for (int a : e) total += a;
    if (total <= degree) all.push_back(e);
    int i = 0;
    while (i < n && ++e[i] > degree) e[i++] = 0;
    if (i == n) break;
  }
  return all;
}

struct DegreeCase {
  int n;
  int top_level;
};

class HermiteLevelDegree : public ::testing::TestWithParam<DegreeCase> {};

// Level L integrates every monomial of total degree up to 2L + 1 exactly.
TEST_P(HermiteLevelDegree, EveryMonomialUpToDegreeTwoLevelsPlusOne) {
  const auto [n, top] = GetParam();
  active_exponents = exponents_up_to(n, 2 * top + 1);
  const int numfun = static_cast<int>(active_exponents.size());
  Vec finest(numfun), funval(numfun);
  // Each partition keeps numfun sums and one point count, which is where numfun + 1 comes from
  // here and in the other stores.
  Vec store(vh::partition_count(n, top) * (numfun + 1));
  reset(monomials);
  record_points = false;
  // A lastlv of -1 says that no level is done. Each call moves it on by one and builds on finest
  // and store from the calls before, so the levels have to run in order with the same arrays.
  int lastlv = -1, newpts = 0, nparts = 0;
  for (int level = 0; level <= top; ++level) {
    hrmtrl_(&n, &numfun, counting, &lastlv, &level, finest.data(), &newpts, funval.data(),
            store.data(), &nparts);
    EXPECT_EQ(lastlv, level);
    EXPECT_EQ(nparts, vh::partition_count(n, level));
    for (int m = 0; m < numfun; ++m) {
      const Part& e = active_exponents[m];
      int degree = 0;
      double exact = 1, scale = 1;
      for (int a : e) {
        degree += a;
        exact *= normal_moment(a);
        scale *= normal_moment(a + a % 2);
      }
      // The components are chosen for the top level, so lower levels also compute monomials beyond
      // their degree; those are skipped. Level 0 is held only to degree 1.
      if (degree > 2 * level + 1) continue;
      ASSERT_NEAR(finest[m], exact, 1e-12 * scale)
          << "n " << n << " level " << level << " exponent " << m;
    }
  }
  record_points = true;
}

INSTANTIATE_TEST_SUITE_P(HermiteLevelDegrees, HermiteLevelDegree,
                         ::testing::Values(DegreeCase{1, 17}, DegreeCase{2, 9}, DegreeCase{3, 6},
                                           DegreeCase{4, 5}, DegreeCase{5, 4}, DegreeCase{7, 3},
                                           DegreeCase{10, 2}));

// The first three have total degree 6, within the degree 7 of level 3, and their exact means are
// 15, 1 * 3 = 3 and 1. The last has degree 8 and must miss its mean of 105.
void four_monomials(int, const double* x, double* v) {
  v[0] = std::pow(x[0], 6);
  v[1] = x[0] * x[0] * std::pow(x[1], 4);
  v[2] = x[0] * x[0] * x[1] * x[1] * x[2] * x[2];
  v[3] = std::pow(x[0], 8);
}

TEST(HermiteLevels, FiveVariablesToLevelThree) {
  const int n = 5, numfun = 4;
  Vec finest(numfun), funval(numfun), store(100 * (numfun + 1));
  reset(four_monomials);
  int lastlv = -1, newpts = 0, nparts = 0;
  const long long totals[] = {1, 11, 51, 151};
  for (int level = 0; level <= 3; ++level) {
    hrmtrl_(&n, &numfun, counting, &lastlv, &level, finest.data(), &newpts, funval.data(),
            store.data(), &nparts);
    EXPECT_EQ(calls, totals[level]) << level;
  }
  EXPECT_NEAR(finest[0], 15, 1e-12);
  EXPECT_NEAR(finest[1], 3, 1e-12);
  EXPECT_NEAR(finest[2], 1, 1e-12);
  EXPECT_GT(std::fabs(finest[3] - 105), 1);
}

void one(int, const double*, double* v) { v[0] = 1; }

struct CountCase {
  int n;
  std::vector<int> newpts;
};

class HermiteNewPoints : public ::testing::TestWithParam<CountCase> {};

// The count reported in newpts and the calls really made are checked separately. Integrating the
// constant 1 also shows that the weights of each level still sum to 1.
TEST_P(HermiteNewPoints, PerLevel) {
  const CountCase& c = GetParam();
  const int n = c.n, numfun = 1;
  Vec finest(1), funval(1), store(200 * 2);
  reset(one);
  record_points = false;
  int lastlv = -1, newpts = 0, nparts = 0;
  for (int level = 0; level < static_cast<int>(c.newpts.size()); ++level) {
    const long long before = calls;
    hrmtrl_(&n, &numfun, counting, &lastlv, &level, finest.data(), &newpts, funval.data(),
            store.data(), &nparts);
    EXPECT_EQ(newpts, c.newpts[level]) << level;
    EXPECT_EQ(calls - before, c.newpts[level]) << level;
    EXPECT_NEAR(finest[0], 1, 1e-12) << level;
  }
  record_points = true;
}

// In five variables level 2 adds 40 points: ten pairs of coordinates with four sign patterns each,
// and nothing for generator 2. Level 3 adds 100: 80 from triples, 10 from generator 3 and the 10
// put off from generator 2.
INSTANTIATE_TEST_SUITE_P(HermiteNewPointCounts, HermiteNewPoints,
                         ::testing::Values(CountCase{5, {1, 10, 40, 100, 250, 592}},
                                           CountCase{10, {1, 20, 180, 1000, 4100, 14184}},
                                           // Levels past 17 add no generator in one dimension.
                                           CountCase{1, {1, 2, 0,  4, 2, 0, 0, 0, 8, 2, 0, 0, 0,
                                                         0, 0, 12, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0}}));

TEST(HermiteLevels, GeneratorTwoIsFirstEvaluatedAtLevelThree) {
  const int n = 5, numfun = 1;
  Vec finest(1), funval(1), store(100 * 2);
  reset(one);
  int lastlv = -1, newpts = 0, nparts = 0;
  // The store entry of (2,0,0,0,0) holds its point count.
  std::vector<Part> parts = enumerate(n, 3);
  int index = -1;
  for (size_t p = 0; p < parts.size(); ++p)
    if (parts[p] == Part({2, 0, 0, 0, 0})) index = static_cast<int>(p);
  ASSERT_GE(index, 0);
  for (int level = 0; level <= 3; ++level) {
    hrmtrl_(&n, &numfun, counting, &lastlv, &level, finest.data(), &newpts, funval.data(),
            store.data(), &nparts);
    // Each entry has numfun sums and then its count. The ten points at level 3 are five positions
    // with two signs; before level 2 the entry does not belong to a level yet, so it is not
    // checked.
    const double count = store[index * (numfun + 1) + numfun];
    if (level == 2) EXPECT_EQ(count, 0.0);
    if (level == 3) EXPECT_EQ(count, 10.0);
  }
}

using Result = velquad::test::Outcome;

struct Request {
  int maxvls;
  double relreq = 0;
  int restar = 0;
  int minvls = 0;
};

// The 64 doubles past kWorkLength are a margin in which a test can detect writes beyond the store.
Vec work(vh::kWorkLength + 64, 0.0);

// A restart needs the results of the earlier run as start and the same store, which holds the sums
// per partition. Because reset runs first, calls counts only the evaluations of this call.
Result hrmsym(int n, int numfun, ValueFn values, const Request& req, Result start = {},
              Vec& store = work) {
  reset(values);
  Result r = start;
  if (r.finest.empty()) r.finest.assign(numfun, 99.0);
  if (r.abserr.empty()) r.abserr.assign(numfun, 99.0);
  const double absreq = 0;
  hrmsym_(&n, &numfun, &req.minvls, &req.maxvls, counting, &absreq, &req.relreq, &req.restar,
          r.finest.data(), r.abserr.data(), &r.neval, &r.inform, store.data());
  return r;
}

// Level 0 has only its own value as error, so it cannot pass. Level 1 repeats the value 1, the
// spread drops to rounding size, and the run ends after 1 + 10 points.
TEST(HermiteSymmetric, ConstantStopsAfterLevelOne) {
  Result r = hrmsym(5, 1, one, {100000, 1e-8});
  EXPECT_EQ(r.neval, 11);
  EXPECT_EQ(r.inform, 0);
  EXPECT_NEAR(r.finest[0], 1, 1e-14);
  EXPECT_LE(r.abserr[0], 1e-13);
}

// A level begins while the points so far do not exceed maxvls. Zero points against a budget of 0
// lets level 0 run, and its one point then stops level 1; a negative budget stops even level 0.
TEST(HermiteSymmetric, LevelZeroAloneReportsItsValueAsTheError) {
  Result r = hrmsym(5, 1, one, {0, 1e-8});
  EXPECT_EQ(r.neval, 1);
  EXPECT_EQ(r.inform, 1);
  EXPECT_EQ(r.finest[0], 1.0);
  EXPECT_EQ(r.abserr[0], 1.0);
}

TEST(HermiteSymmetric, NegativeBudgetComputesNothing) {
  Result r = hrmsym(5, 1, one, {-1, 1e-8}, {{5.0}, {6.0}, 0, 0});
  EXPECT_EQ(r.neval, 0);
  EXPECT_EQ(r.inform, 1);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(r.finest, Vec({5.0}));
  EXPECT_EQ(r.abserr, Vec({6.0}));
}

// Not a polynomial, so no level is exact and runs with zero tolerances go on until the budget ends
// them. The second component is odd in the first variable, which makes its mean zero.
void quartic(int n, const double* x, double* v) {
  double s = 0;
  for (int i = 0; i < n; ++i) s += std::cos(0.7 * x[i]) * (1 + 0.1 * i);
  v[0] = std::exp(0.3 * s);
  v[1] = x[0] * v[0];
}

TEST(HermiteSymmetric, ErrorIsTheSpreadOfTheLevelResultsOrTheirExtrapolatedChange) {
  // Levels 0 to 2 (1, 10 and 40 new points), then the spread by its definition.
  const int n = 5, numfun = 2;
  // After level 1 the 11 points do not exceed the budget of 11, so level 2 still begins, and a
  // level once begun is finished: 51 points.
  Result r = hrmsym(n, numfun, quartic, {11});
  ASSERT_EQ(r.neval, 51);
  Vec level_results[3];
  {
    Vec finest(numfun), funval(numfun), store(10 * (numfun + 1));
    int lastlv = -1, newpts = 0, nparts = 0;
    for (int level = 0; level <= 2; ++level) {
      hrmtrl_(&n, &numfun, counting, &lastlv, &level, finest.data(), &newpts, funval.data(),
              store.data(), &nparts);
      level_results[level] = finest;
    }
  }
  // Each level is weighted by its number of new points to the power 3/2, so the later and larger
  // levels dominate the mean and the variance.
  const double d[3] = {1, 10 * std::sqrt(10.0), 40 * std::sqrt(40.0)};
  for (int k = 0; k < numfun; ++k) {
    const double total = d[0] + d[1] + d[2];
    double mean = 0, var = 0;
    for (int l = 0; l < 3; ++l) mean += d[l] * level_results[l][k] / total;
    for (int l = 0; l < 3; ++l) var += d[l] * std::pow(level_results[l][k] - mean, 2);
    var /= total;
    // The last change extrapolated at the rate it fell from the one before, if larger.
    const double d1 = std::fabs(level_results[1][k] - level_results[0][k]);
    const double d2 = std::fabs(level_results[2][k] - level_results[1][k]);
    // The cap keeps 1 - rate at 0.03 or more, so the change is multiplied by at most about 32. At
    // a rate of 0.5 the factor is exactly 1; below that, d2 itself is the larger of the two.
    const double rate = std::min(d2 / d1, 0.97);
    const double expected = std::max({std::sqrt(var), d2, d2 * rate / (1 - rate)});
    EXPECT_EQ(r.finest[k], level_results[2][k]) << k;
    EXPECT_NEAR(r.abserr[k], expected, 1e-12 * expected) << k;
  }
}

TEST(HermiteSymmetric, ARestartContinuesWithoutEvaluatingAgain) {
  Result whole = hrmsym(5, 2, quartic, {160});  // levels 0..4: 401 points
  ASSERT_EQ(whole.neval, 401);
  Result first = hrmsym(5, 2, quartic, {10});  // levels 0 and 1
  ASSERT_EQ(first.neval, 11);
  // The restart counts from zero against its own budget: after levels 2 and 3 it has 140 points,
  // below 200, so level 4 runs too and makes 390.
  Result rest = hrmsym(5, 2, quartic, {200, 0, 1}, first);  // levels 2, 3, 4
  EXPECT_EQ(rest.neval, 390);
  EXPECT_EQ(calls, 390);
  EXPECT_EQ(rest.finest, whole.finest);
  EXPECT_EQ(rest.abserr, whole.abserr);
  EXPECT_EQ(rest.inform, 1);
}

TEST(HermiteSymmetric, FourOrFewerVariablesAreTheProductRules) {
  // A modified run in five variables is suspended by the product-rule call and then resumed.
  Vec other(vh::kWorkLength, 0.0);
  Result whole = hrmsym(5, 2, quartic, {160});
  Result first = hrmsym(5, 2, quartic, {10});
  for (int n = 1; n <= 4; ++n) {
    // These runs get a store of their own, so that work still holds the sums of first when it is
    // resumed after the loop. Both methods start afresh in other and must agree to the last bit.
    Result modified = hrmsym(n, 2, quartic, {500, 1e-6}, {}, other);
    const int minvls = 0, maxvls = 500, restar = 0;
    const double absreq = 0, relreq = 1e-6;
    Result product;
    product.finest.assign(2, 99.0);
    product.abserr.assign(2, 99.0);
    const int numfun = 2;
    hermit_(&n, &numfun, &minvls, &maxvls, counting, &absreq, &relreq, &restar,
            product.finest.data(), product.abserr.data(), &product.neval, &product.inform,
            other.data());
    EXPECT_EQ(modified.finest, product.finest) << n;
    EXPECT_EQ(modified.abserr, product.abserr) << n;
    EXPECT_EQ(modified.neval, product.neval) << n;
    EXPECT_EQ(modified.inform, product.inform) << n;
  }
  Result rest = hrmsym(5, 2, quartic, {200, 0, 1}, first);
  EXPECT_EQ(rest.finest, whole.finest);
  EXPECT_EQ(rest.neval, 390);
}

// Level 1 meets the tolerance with 11 points, but 40 are demanded, so level 2 is applied as well.
TEST(HermiteSymmetric, MinimumEvaluationsGoPastAnAccurateLevel) {
  Result r = hrmsym(5, 1, one, {100000, 1e-8, 0, 40});
  EXPECT_EQ(r.neval, 51);
  EXPECT_EQ(r.inform, 0);
}

// One point does not exceed the budget of 1, so level 1 runs with two points per variable. The
// generators get 1000 / 3 and the centre 1 - 1000 / 3, about -332; this cancellation costs digits,
// hence the wider tolerance.
TEST(HermiteSymmetric, ThousandVariablesAreAccepted) {
  record_points = false;
  Result r = hrmsym(1000, 1, one, {1, 1e-8});
  EXPECT_EQ(r.neval, 2001);
  EXPECT_NEAR(r.finest[0], 1, 1e-11);
  EXPECT_EQ(r.inform, 0);
  record_points = true;
}

// A refusal has to come before the first evaluation and before the results are touched: inform is
// 2, neval is 0, and the 5.0 passed in is still there.
TEST(HermiteSymmetric, DimensionsPastTheFixedArraysAreRefused) {
  Result big = hrmsym(1001, 1, one, {100000, 1e-8}, {{5.0}, {6.0}, 0, 0});
  EXPECT_EQ(big.inform, 2);
  EXPECT_EQ(big.neval, 0);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(big.finest, Vec({5.0}));
  // A point with its values must fit the block store.
  Result wide = hrmsym(5, velquad::kBlockStore, one, {100000, 1e-8});
  EXPECT_EQ(wide.inform, 2);
  EXPECT_EQ(calls, 0);
}

// Many values per point, so that few partitions fill the store.
constexpr int kWide = 100000;
// The means are known for both kinds: even components tend to exp(-1/2), the mean of cos(x), and
// odd ones to 5, the sum of five unit variances.
void wide_values(int n, const double* x, double* v) {
  double s = 0;
  for (int i = 0; i < n; ++i) s += x[i] * x[i];
  for (int k = 0; k < kWide; ++k) v[k] = k % 2 ? s : std::cos(x[0]);
}

TEST(HermiteSymmetric, ALevelWhosePartitionsWouldNotFitIsNotBegun) {
  // 3 * 100000 + 16 * 100001 doubles fit in the store, 19 partitions (level 5) do not.
  std::fill(work.begin(), work.end(), 0.0);
  // Marks the margin behind the store, so that a level begun without enough room would be seen to
  // overwrite it.
  for (size_t i = vh::kWorkLength; i < work.size(); ++i) work[i] = 4321.0;
  record_points = false;
  Result r = hrmsym(5, kWide, wide_values, {INT_MAX});
  EXPECT_EQ(r.neval, 401);
  EXPECT_EQ(r.inform, 1);
  EXPECT_NEAR(r.finest[1], 5, 1e-12);
  EXPECT_NEAR(r.finest[0], std::exp(-0.5), 1e-3);
  for (size_t i = vh::kWorkLength; i < work.size(); ++i) ASSERT_EQ(work[i], 4321.0) << i;
  // A restart cannot go on either: nothing evaluated, the results stand.
  Result again = hrmsym(5, kWide, wide_values, {INT_MAX, 0, 1}, r);
  EXPECT_EQ(again.neval, 0);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(again.inform, 1);
  EXPECT_EQ(again.finest, r.finest);
  EXPECT_EQ(again.abserr, r.abserr);
  record_points = true;
}

TEST(HermiteSymmetric, ASmallStoreStopsEarlierWithTheSameResults) {
  // Levels 0..4 need 3 * 2 + 12 * 3 doubles; the fifth level does not fit in 42.
  Vec store(42 + 16, 8765.0);
  const vh::Controls controls{0, INT_MAX, 0, 0, 0};
  const velquad::BlockIntegrand f = velquad::one_point(counting, 5, 2);
  Vec finest(2), abserr(2);
  vh::Outcome outcome{0, 0};
  reset(quartic);
  // Called below the C interface so that the store length can be given. The budget is INT_MAX and
  // the tolerances are zero, which leaves the length as the only limit; the run compared with it
  // ends at the same level by its budget.
  vh::hrmsym(5, 2, controls, f, finest.data(), abserr.data(), outcome,
             vh::WorkStore{store.data(), 42});
  for (size_t i = 42; i < store.size(); ++i) EXPECT_EQ(store[i], 8765.0) << i;
  EXPECT_EQ(outcome.neval, 401);
  EXPECT_EQ(outcome.inform, 1);
  Result whole = hrmsym(5, 2, quartic, {160});
  EXPECT_EQ(finest, whole.finest);
  EXPECT_EQ(abserr, whole.abserr);
}

// The generator set of part one point at a time: sign patterns with the first coordinate
// fastest, inside the distinct permutations in the order of the exchange rule.
void reference_set(int n, Part part, int numfun, double* entry) {
  double sgnwt = 1;
  // Each nonzero part halves the weight, so the sum over its two signs becomes a mean: (3, 1, 1,
  // 0) gives 1/8 for its eight patterns.
  for (int v : part) sgnwt *= v ? 0.5 : 1;
  Vec x(n), values(numfun);
  double count = 0;
  for (;;) {
    for (int i = 0; i < n; ++i) x[i] = -vh::kLambda[part[i]];
    for (;;) {
      ++count;
      quartic(n, x.data(), values.data());
      for (int k = 0; k < numfun; ++k) entry[k] += sgnwt * values[k];
      int i = 0;
      // Flips signs as a binary counter. A coordinate that turns positive ends the step, one that
      // turns negative carries on, and a zero coordinate always carries, so it never repeats a
      // point. When the carry leaves the last coordinate, all signs are negative again and the
      // patterns are done.
      for (; i < n; ++i) {
        x[i] = -x[i];
        if (x[i] > 0) break;
      }
      if (i == n) break;
    }
    // Looks for the first part smaller than the one before it. Reversing the parts in front puts
    // them in descending order, and j then finds the smallest one larger than part[first] to
    // exchange. From (1, 3, 0): first is 2, the reversal gives (3, 1, 0), and the exchange gives
    // (3, 0, 1). Ascending parts mean that no permutation is left.
    int first = 1;
    while (first < n && part[first] >= part[first - 1]) ++first;
    if (n == 1 || first == n) break;
    std::reverse(part.begin(), part.begin() + first);
    int j = first - 1;
    while (part[j] <= part[first]) --j;
    std::swap(part[j], part[first]);
  }
  // The count is assigned while the sums above are added to, so the caller has to clear the entry
  // first.
  entry[numfun] = count;
}

// The levels one point at a time, partition after partition, for the bits to compare with.
void reference_levels(int n, int numfun, int top, Vec& finest) {
  const int stride = numfun + 1;
  Vec store(vh::partition_count(n, top) * stride), values(numfun), x(n);
  finest.assign(numfun, 0.0);
  for (int m = 0; m <= top; ++m) {
    Part part(n);
    // Every level walks the partitions again from the first, as its increments also change the
    // weights of the old ones.
    int partno = 0, partsm = 0;
    nxpart_(&partno, &n, part.data(), &partsm);
    while (partsm <= m) {
      const double w = weight_of(part, m);
      double* entry = &store[(partno - 1) * stride];
      bool evaluate = false;
      if (partsm == m) {
        std::fill(entry, entry + stride, 0.0);
        evaluate = w != 0;
      } else {
        // An old partition is evaluated only if it was put off so far, which its zero count shows,
        // and now has a weight. Its sums are still zero from the level at which it entered; (2, 0,
        // 0, 0, 0, 0) takes this path at level 3.
        evaluate = entry[numfun] == 0 && w != 0;
      }
      if (evaluate) reference_set(n, part, numfun, entry);
      // finest is not cleared between levels, since w is only an increment. The order of these
      // additions fixes the rounding, so the library has to add in the same order to match.
      for (int k = 0; k < numfun; ++k) finest[k] += w * entry[k];
      nxpart_(&partno, &n, part.data(), &partsm);
    }
  }
}

std::vector<int> block_sizes;
void quartic_block(const velquad::BlockIntegrand& self, int count, const double* x,
                   double* values) {
  block_sizes.push_back(count);
  for (int p = 0; p < count; ++p) quartic(self.n, x + p * self.n, values + p * self.numfun);
}

// The reference works one point at a time and the library in blocks, over five levels in six
// variables. Equality to the last bit means that neither the block borders nor the sharing of
// blocks may change the order of addition.
TEST(HermiteBlocks, LevelsInBlocksGiveTheBitsOfOnePointEvaluation) {
  const int n = 6, numfun = 2, top = 4;
  reset(quartic);
  Vec expected;
  reference_levels(n, numfun, top, expected);
  Vec finest(numfun), store(vh::partition_count(n, top) * (numfun + 1));
  block_sizes.clear();
  const velquad::BlockIntegrand f{quartic_block, n, numfun};
  int lastlv = -1;
  for (int level = 0; level <= top; ++level) {
    vh::LevelRun run{};
    vh::hrmtrl(n, numfun, f, lastlv, level, finest.data(), store.data(), run);
  }
  EXPECT_EQ(finest, expected);
  int largest = 0;
  for (int size : block_sizes) largest = std::max(largest, size);
  EXPECT_GT(largest, 100);  // a level's generator sets share blocks
}

}  // namespace
