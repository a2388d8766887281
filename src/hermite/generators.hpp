// The nested one-dimensional generators for the normal weight and the level factors of the
// fully symmetric rules built on them.
#pragma once

#include <array>

namespace velquad::hermite {

constexpr int kGenerators = 18;  // generator indices 0..17 carry weight
constexpr int kMaxLevel = 25;    // levels 0..25; degree indices above 17 add nothing

// Genz and Keister's nested sequence for exp(-x^2/2) (J. Comput. Appl. Math. 71 (1996)
// 299-309), lambda(0..17) in the order the sequence adds them.
constexpr std::array<double, kGenerators> kLambda = {
    0.0,
    1.7320508075688772,
    4.184956017672732,
    0.7410953499945409,
    2.861279576057058,
    6.36339449433637,
    1.230423634027306,
    5.187016039913656,
    2.5960831150492023,
    3.2053337944991944,
    9.016939789890303,
    0.2489922975799606,
    7.980771798590561,
    2.233626061676942,
    7.122106700804617,
    3.6353185190372783,
    5.69817776848811,
    4.736433085952297,
};

// Their level factors c(1..17) from the same construction; entry 0 is not used.
constexpr std::array<double, kGenerators> kLevelFactor = {
    0.0,
    1.0,
    0.0,
    6.0,
    -48.37847512583245,
    0.0,
    0.0,
    0.0,
    34020.0,
    -986064.5317367748,
    0.0,
    0.0,
    0.0,
    0.0,
    0.0,
    1291205417370.6604,
    -112686645214561.69,
    2924852034879628.0,
};

}  // namespace velquad::hermite
