// pglpst: counts of the 21 bins [8 + b, 9 + b], b = 1..21 (13963 in all), as this test
// problem defines them.
#pragma once

namespace velquad::examples::data {

constexpr double kPglpstCounts[21] = {509, 2240, 2341, 623, 476, 1230, 1439, 921, 448, 512, 719,
                                      673, 445,  341,  310, 228, 168,  140,  114, 64,  22};
constexpr double kPglpstTotal = 13963;

}  // namespace velquad::examples::data
