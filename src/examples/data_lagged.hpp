// Data vector of k5lpst and k8lpst before their first-call division by 1000, as these test
// problems define it (k8lpst holds the first 33 values).
#pragma once

namespace velquad::examples::data {

// Lines of eleven: d(0..10), d(11..21), d(22..32), d(33..41).
// clang-format off
constexpr double kLagged[42] = {
    13895, 14377, 14843, 15307, 15360, 15951, 16680, 17237, 17547, 17788, 17699,
    10706, 10940, 11250, 11089, 11023, 11474, 12023, 12443, 12548, 12802, 13096,
    1024,  1078,  1123,  1052,  980,   1073,  1281,  1474,  1591,  1668,  1709,
    2165,  2359,  2470,  3166,  3357,  3404,  3376,  3320,  3408};
// clang-format on

}  // namespace velquad::examples::data
