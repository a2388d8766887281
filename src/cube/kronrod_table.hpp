// The 15-point Gauss-Kronrod rule on [-1, 1]: the 7-point Gauss-Legendre rule and its Kronrod
// extension, exact for polynomials of degree 13 and 22.
#pragma once

#include <array>

namespace velquad::cube {

// Nodes and weights as published with QUADPACK's qk15 (Piessens et al., 1983), rounded to
// double precision. Outermost node first; the centre node 0 has its own weights.
constexpr std::array<double, 7> kKronrodNodes = {
    0.9914553711208126, 0.9491079123427585, 0.8648644233597691, 0.7415311855993945,
    0.5860872354676911, 0.4058451513773972, 0.20778495500789848};
constexpr std::array<double, 7> kKronrodWeights = {
    0.022935322010529224, 0.06309209262997856, 0.10479001032225019, 0.14065325971552592,
    0.1690047266392679,   0.19035057806478542, 0.20443294007529889};
constexpr std::array<double, 7> kGaussWeights = {
    0, 0.1294849661688697, 0, 0.27970539148927664, 0, 0.3818300505051189, 0};
constexpr double kKronrodCentre = 0.20948214108472782;
constexpr double kGaussCentre = 0.4179591836734694;

}  // namespace velquad::cube
