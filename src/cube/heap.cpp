// The heap of subregions: sinking after the top subregion is divided, rising for a new one.
#include "cube/heap.hpp"

namespace velquad::cube {

namespace {

// The subregion number at heap position pos (1-based), truncated as stored.
int at(const double* pontrs, int pos) { return static_cast<int>(pontrs[pos - 1]); }

}  // namespace

void heap_place(int pointr, int nsub, double* pontrs, const double* greate) {
  const double e = greate[pointr - 1];
  int hole;
  // The top is compared as a double: on a fresh start it holds whatever the store held.
  if (nsub >= 1 && pontrs[0] == static_cast<double>(pointr)) {
    hole = 1;
    for (int c = 2; c <= nsub;) {
      if (c < nsub && greate[at(pontrs, c) - 1] < greate[at(pontrs, c + 1) - 1]) ++c;
      if (!(greate[at(pontrs, c) - 1] > e)) break;
      pontrs[hole - 1] = pontrs[c - 1];
      hole = c;
      c = 2 * hole;
    }
  } else {
    hole = nsub >= 1 ? nsub : 1;
    for (int p = hole / 2; p >= 1 && e > greate[at(pontrs, p) - 1]; p = hole / 2) {
      pontrs[hole - 1] = pontrs[p - 1];
      hole = p;
    }
  }
  pontrs[hole - 1] = static_cast<double>(pointr);
}

}  // namespace velquad::cube
