// The example log posteriors through their C entry points: flogit's edges, the values at
// the origin, the clip and fallback of the lagged family, the shared data blocks and the
// once-only preparations. Their formulas are checked against R transcriptions in testthat.
#include "examples/examples.hpp"
#include "velquad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

namespace ve = velquad::examples;

double call(void (*routine)(const double*, double*), const double* x) {
  double f = 0;
  routine(x, &f);
  return f;
}

TEST(ExamplesFlogit, CutsOffBeyondForty) {
  const double below = -41, above = 41, zero = 0, lo = -40, hi = 40;
  EXPECT_EQ(flogit_(&below), 2e-17);
  EXPECT_EQ(flogit_(&above), 1.0);
  EXPECT_EQ(flogit_(&zero), 0.5);
  // At exactly +-40 the logistic formula still applies.
  EXPECT_EQ(flogit_(&lo), std::exp(-40.0) / (std::exp(-40.0) + 1));
  EXPECT_NE(flogit_(&lo), 2e-17);
  EXPECT_EQ(flogit_(&hi), std::exp(40.0) / (std::exp(40.0) + 1));
}

TEST(ExamplesSimple, ValuesAtTheOrigin) {
  const double origin[6] = {0, 0, 0, 0, 0, 0};
  EXPECT_DOUBLE_EQ(call(nrlpst_, origin), -5.513631199228037);
  EXPECT_DOUBLE_EQ(call(lglpst_, origin), -10 * std::log(2.0));
  EXPECT_EQ(call(exlpst_, origin), -5.0);
}

// Each data block tells a caller that its example ran: written with its value by that example
// alone, whatever the others do.
TEST(ExamplesBlocks, EachIsWrittenByItsOwnExampleOnly) {
  struct Block {
    const char* example;
    int* block;
    int value;
  };
  const Block blocks[] = {{"lglpst", &lglblk, 5}, {"exlpst", &exblck, 5}, {"bwlpst", &stpblk, 1}};
  double x[14];
  for (const Block& b : blocks) {
    for (const Block& other : blocks) *other.block = 0;
    for (const ve::ExampleEntry& e : ve::kExamples) {
      if (std::strcmp(e.name, b.example) == 0) continue;
      for (int i = 0; i < e.dimension; ++i) x[i] = 0.1;
      e.logpost(x);
    }
    EXPECT_EQ(*b.block, 0) << b.example << "'s block, written by another example";
    const int k = ve::find_example(b.example);
    for (int i = 0; i < ve::kExamples[k].dimension; ++i) x[i] = 0.1;
    ve::kExamples[k].logpost(x);
    EXPECT_EQ(*b.block, b.value) << b.example;
  }
}

// A second preparation would scale, shift or recode the data again and change the value.
TEST(ExamplesPreparation, RepeatedCallsGiveTheSameValue) {
  double x[14];
  for (const ve::ExampleEntry& e : ve::kExamples) {
    for (int i = 0; i < e.dimension; ++i) x[i] = 0.05 * std::sin(i + 1.0);
    double first = e.logpost(x);
    double second = e.logpost(x);
    EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0) << e.name;
  }
}

TEST(ExamplesLagged, ClippedExponentsAndFallback) {
  // With A at the clip w3 = 1 - w1 - w2 is about e^-40 and w3^11 drives the prior product
  // far below 1e-40: the value is F0 - 100, and beyond the clip nothing changes.
  const double at_clip[3] = {40, 0, 0}, beyond[3] = {45, 0, 0};
  double f = call(k3lpst_, at_clip);
  EXPECT_TRUE(std::isfinite(f));
  EXPECT_EQ(f, call(k3lpst_, beyond));
  const double k5_at[5] = {4.09, -0.72, -40, -40, -40}, k5_beyond[5] = {4.09, -0.72, -50, -41, -90};
  EXPECT_EQ(call(k5lpst_, k5_at), call(k5lpst_, k5_beyond));
  const double k8_at[8] = {3.66, -0.86, 0.26, -1.32, -0.53, 40, 0.07, -40};
  const double k8_beyond[8] = {3.66, -0.86, 0.26, -1.32, -0.53, 43, 0.07, -47};
  EXPECT_EQ(call(k8lpst_, k8_at), call(k8lpst_, k8_beyond));
}

TEST(ExamplesOrderedLogistic, EmptiedIntervalIsNotAFailure) {
  double x[11] = {0.086, 0.031, 0.123, -0.104, 0.083, 6.18, 6.32, 6.83, 7.29, 8.14, 10.52};
  double ordered = call(tnlpst_, x);
  x[5] = 9;  // cut 1 above cuts 2..4: categories 1..3 get negative interval probabilities
  double emptied = call(tnlpst_, x);
  EXPECT_TRUE(std::isfinite(emptied));
  EXPECT_LT(emptied, ordered);
}

TEST(ExamplesRegistry, NamesAndDimensions) {
  EXPECT_EQ(ve::find_example("nrlpst"), 0);
  EXPECT_EQ(ve::find_example("pglpst"), ve::kExampleCount - 1);
  EXPECT_EQ(ve::find_example("nosuch"), -1);
  int total = 0;
  for (int i = 0; i < ve::kExampleCount; ++i) {
    EXPECT_EQ(ve::find_example(ve::kExamples[i].name), i);
    EXPECT_GE(ve::kExamples[i].dimension, 1);
    EXPECT_LE(ve::kExamples[i].dimension, 14);
    total += ve::kExamples[i].dimension;
  }
  EXPECT_EQ(total,
            6 + 5 + 5 + 1 + 2 + 3 + 3 + 3 + 2 + 9 + 3 + 10 + 10 + 5 + 7 + 11 + 7 + 3 + 5 + 8 + 14);
}

}  // namespace
