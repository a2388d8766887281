// The max-heap of subregions ordered by their priority (estimated error).
#pragma once

namespace velquad::cube {

// Puts subregion pointr (1-based) into its place in the heap pontrs[0..nsub): when it is at
// the top (its priority just recomputed) it sinks, otherwise it rises from position nsub.
// A subregion passes another only on a strictly larger priority (the left child wins ties).
// Subregion numbers are stored as doubles; greate[r - 1] is the priority of subregion r.
void heap_place(int pointr, int nsub, double* pontrs, const double* greate);

}  // namespace velquad::cube
