// The table of examples by name, for callers that choose one at run time.
#include <cstring>

#include "examples/examples.hpp"

namespace velquad::examples {

// An entry's position is the index find_example returns. The number is the length of x the density
// reads: pglpst, for example, takes 14 doubles.
const ExampleEntry kExamples[kExampleCount] = {
    {"nrlpst", 6, nrlpst},  {"lglpst", 5, lglpst}, {"exlpst", 5, exlpst}, {"pslpst", 1, pslpst},
    {"bxlpst", 2, bxlpst},  {"nllpst", 3, nllpst}, {"fllpst", 3, fllpst}, {"mtlpst", 3, mtlpst},
    {"rdlpst", 2, rdlpst},  {"ctlpst", 9, ctlpst}, {"hrlpst", 3, hrlpst}, {"lblpst", 10, lblpst},
    {"lmlpst", 10, lmlpst}, {"phlpst", 5, phlpst}, {"prlpst", 7, prlpst}, {"tnlpst", 11, tnlpst},
    {"bwlpst", 7, bwlpst},  {"k3lpst", 3, k3lpst}, {"k5lpst", 5, k5lpst}, {"k8lpst", 8, k8lpst},
    {"pglpst", 14, pglpst},
};

// Compares names exactly, case included, and gives -1 when none matches, so test the result before
// indexing kExamples.
int find_example(const char* name) {
  for (int i = 0; i < kExampleCount; ++i)
    if (std::strcmp(kExamples[i].name, name) == 0) return i;
  return -1;
}

}  // namespace velquad::examples
