// The small built-in data sets of the regression and latent-class examples, as these test
// problems define them (bxlpst, nllpst, fllpst, mtlpst, rdlpst, ctlpst).
#pragma once

namespace velquad::examples::data {

// bxlpst: (t, y).
constexpr double kBxlpst[6][2] = {{1, 8.3}, {2, 10.3}, {3, 19.0}, {4, 16.0}, {5, 15.6}, {7, 19.8}};

// nllpst: (t, y).
constexpr double kNllpst[6][2] = {{0, 4.11},  {1, 6.32},  {2, 8.21},
                                  {3, 10.43}, {4, 14.29}, {5, 16.78}};

// fllpst: (t, y).
constexpr double kFllpst[12][2] = {{0, 47.3}, {0.4, 87.0},  {0.8, 120.1}, {1.6, 130.4},
                                   {0, 58.8}, {1, 111.9},   {2, 136.5},   {4, 132.0},
                                   {0, 68.8}, {1.5, 138.1}, {3, 145.7},   {5.9, 143.0}};

// mtlpst: temperatures T and yields Y of the 40 observations.
constexpr double kMtlpstT[40] = {170, 170, 170, 170, 170, 170, 170, 190, 190, 190,
                                 190, 190, 220, 220, 220, 220, 220, 150, 150, 150,
                                 150, 150, 150, 150, 150, 150, 150, 170, 170, 170,
                                 190, 190, 190, 190, 190, 220, 220, 220, 220, 220};
constexpr double kMtlpstY[40] = {1764, 2772, 3444, 3542, 3780, 4860, 5196, 408,  408,  1344,
                                 1344, 1440, 408,  408,  504,  504,  504,  8064, 8064, 8064,
                                 8064, 8064, 8064, 8064, 8064, 8064, 8064, 5448, 5448, 5448,
                                 1680, 1680, 1680, 1680, 1680, 528,  528,  528,  528,  528};

// rdlpst: covariate x and response n (14 ones, then 10 zeros).
constexpr double kRdlpstX[24] = {21, 24, 25, 26, 28, 31, 33, 34, 35, 37, 43, 49,
                                 51, 55, 25, 29, 43, 44, 46, 46, 51, 55, 56, 58};
constexpr int kRdlpstN[24] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                              1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// ctlpst: the 3 x 3 table of counts n(i, j), row by row.
constexpr double kCtlpst[3][3] = {{43, 3, 16}, {9, 16, 18}, {6, 10, 11}};

}  // namespace velquad::examples::data
