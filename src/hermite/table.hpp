// Gauss-Hermite rules for the standard normal density, orders 1 to 49.
#pragma once

namespace velquad::hermite {

constexpr int kMaxOrder = 49;
constexpr int kSlots = 25;  // positive nodes of the largest order, plus its centre weight

// Row `order` holds the positive nodes in decreasing order with their weights in slots
// 0 .. order/2 - 1; for odd orders weight slot order/2 holds the centre weight (node 0).
// The weights sum to 1 over the whole rule. Unused slots are 0.
struct HermiteTable {
  double node[kMaxOrder + 1][kSlots];
  double weight[kMaxOrder + 1][kSlots];
};

// The table, computed on first use.
const HermiteTable& hermite_table();

// The whole one-dimensional rule of `order` (1..49) in increasing node order.
void one_dimensional_rule(int order, double* nodes, double* weights);

}  // namespace velquad::hermite
